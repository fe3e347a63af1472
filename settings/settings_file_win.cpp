#include "settings_file.h"

#include "wide_text.h"

#include <windows.h>

namespace {

// What the ANSI call returns at most: its 2048-byte buffer less the zero.
constexpr int MaxValueLength = 2047;

} // namespace

// The system's own profile reader: the rules it applies are the ones users
// know. The wide call gets the path whole (the ANSI one turns a folder named
// outside the code page into question marks and misses the file); its value
// comes back as the ANSI call would give it.
std::string ReadProfileString(const std::filesystem::path &filePath, const std::string &section,
                              const std::string &key, const std::string &defaultValue)
{
    wchar_t value[MaxValueLength + 1] = {};
    const DWORD length = ::GetPrivateProfileStringW(
        WideText(section, CP_ACP).c_str(), WideText(key, CP_ACP).c_str(),
        WideText(defaultValue, CP_ACP).c_str(), value, MaxValueLength + 1, filePath.c_str());
    std::string text = NarrowText(std::wstring(value, length), CP_ACP);
    if (text.size() > std::size_t(MaxValueLength)) {
        text.resize(MaxValueLength);
    }
    return text;
}
