#include "program_paths.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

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

ProgramPaths RunningProgramPaths()
{
    // The wide call: the ANSI one mangles names outside the code page.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) {
            return ProgramPaths();
        }
        if (n < path.size()) {
            path.resize(n);
            return SplitProgramPath(utf8Of(path), "\\:");
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path NativePath(const std::string &text)
{
    return std::filesystem::u8path(text);
}
