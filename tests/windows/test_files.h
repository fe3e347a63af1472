#pragma once

// Files and folders for the Windows test programs, by wide names so that
// names outside the code page work.

#include <filesystem>
#include <string>

namespace testfiles {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir
{
public:
    // `name` (UTF-8) becomes part of the folder's name.
    explicit TempDir(const std::string &name = "korvane");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path file(const std::string &utf8Name) const;

private:
    std::filesystem::path m_path;
};

// The whole file's bytes; false when it cannot be written or read.
bool writeFile(const std::filesystem::path &path, const std::string &bytes);
bool readFile(const std::filesystem::path &path, std::string &bytes);

std::filesystem::path fromUtf8(const std::string &text);
std::string utf8(const std::filesystem::path &path);

// Bytes as hexadecimal, for failure messages.
std::string hex(const std::string &bytes);

} // namespace testfiles
