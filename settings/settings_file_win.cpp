#include "settings_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// What the ANSI call returns at most: its 2048-byte buffer less the zero.
constexpr int MaxValueLength = 2047;

std::wstring wideOf(const std::string &ansi)
{
    if (ansi.empty()) {
        return std::wstring();
    }
    const int size = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), size);
    return wide;
}

std::string ansiOf(const wchar_t *wide, int length)
{
    if (length <= 0) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

} // namespace

// The system's own profile reader: the rules it applies are the ones users
// know. The wide call gets the path whole (the ANSI one turns a folder named
// outside the code page into question marks and misses the file); its value
// comes back as the ANSI call would give it.
std::string ReadProfileString(const std::filesystem::path &filePath, const std::string &section,
                              const std::string &key, const std::string &defaultValue)
{
    wchar_t value[MaxValueLength + 1] = {};
    const DWORD length = ::GetPrivateProfileStringW(wideOf(section).c_str(), wideOf(key).c_str(),
                                                    wideOf(defaultValue).c_str(), value,
                                                    MaxValueLength + 1, filePath.c_str());
    std::string text = ansiOf(value, int(length));
    if (text.size() > std::size_t(MaxValueLength)) {
        text.resize(MaxValueLength);
    }
    return text;
}
