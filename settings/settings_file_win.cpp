#include "settings_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::string ansiOf(const std::wstring &wide)
{
    if (wide.empty()) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

} // namespace

// The system's own profile reader: the rules it applies are the ones users know.
std::string ReadProfileString(const std::filesystem::path &filePath, const std::string &section,
                              const std::string &key, const std::string &defaultValue)
{
    char value[2048] = {};
    const DWORD length =
        ::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), value,
                                   sizeof value, ansiOf(filePath.wstring()).c_str());
    return std::string(value, length);
}
