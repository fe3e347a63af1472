#include "test_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace testfiles {

namespace {

std::wstring wideOf(const std::string &utf8Text)
{
    if (utf8Text.empty()) {
        return std::wstring();
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), int(utf8Text.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), int(utf8Text.size()), wide.data(), size);
    return wide;
}

std::string utf8Of(const std::wstring &wide)
{
    if (wide.empty()) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

} // namespace

TempDir::TempDir(const std::string &name)
{
    static std::atomic<int> serial {0};
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    m_path = std::filesystem::path(base)
        / fromUtf8(name + "-" + std::to_string(::GetCurrentProcessId()) + "-"
                   + std::to_string(serial++));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // Read-only files would stop the removal.
    std::error_code error;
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
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
        bytes.append(buffer, got);
    }
    return ::CloseHandle(file) && ok;
}

std::filesystem::path fromUtf8(const std::string &text)
{
    return std::filesystem::path(wideOf(text));
}

std::string utf8(const std::filesystem::path &path)
{
    return utf8Of(path.wstring());
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

} // namespace testfiles
