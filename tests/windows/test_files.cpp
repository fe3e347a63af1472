/*
 * Gives a test its own folder and moves whole files in and out through the wide Windows calls,
 * with UTF-8 names turned into wide paths on the way. Paths taken from a TempDir are good only
 * while it lives, since its destructor deletes the folder and its contents. The file functions
 * tell of a failed system call by returning false.
 */
#include "test_files.h"

#include "wide_text.h"

#include <windows.h>

#include <atomic>

namespace testfiles {

TempDir::TempDir(const std::string &name)
{
    static std::atomic<int> serial {0};
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    // The process id keeps programs apart and the serial keeps objects apart: in process 1234, "x"
    // gives x-1234-0, then x-1234-1.
    m_path = std::filesystem::path(base)
        / fromUtf8(name + "-" + std::to_string(::GetCurrentProcessId()) + "-"
                   + std::to_string(serial++));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // Read-only files would stop the removal.
    std::error_code error;
    // With the error code passed in, a file system error ends the walk instead of throwing out of
    // the destructor.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(m_path, error)) {
        ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TempDir::file(const std::string &utf8Name) const
{
    return m_path / fromUtf8(utf8Name);
}

bool writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr)
        && written == bytes.size();
    // CloseHandle stands first so that the handle is closed even when ok is false.
    return ::CloseHandle(file) && ok;
}

bool readFile(const std::filesystem::path &path, std::string &bytes)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bytes.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file; a failed one ends the loop with ok
    // false.
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
        bytes.append(buffer, got);
    }
    return ::CloseHandle(file) && ok;
}

std::filesystem::path fromUtf8(const std::string &text)
{
    return std::filesystem::path(WideText(text, CP_UTF8));
}

std::string utf8(const std::filesystem::path &path)
{
    return NarrowText(path.wstring(), CP_UTF8);
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would index outside digits.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

} // namespace testfiles
