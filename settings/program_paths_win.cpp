/*
 * Finds the running program's path through the Win32 API and turns UTF-8 text into native paths.
 */
#include "program_paths.h"

#include "wide_text.h"

#include <windows.h>

ProgramPaths RunningProgramPaths()
{
    // The wide call: the ANSI one mangles names outside the code page.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) {
            return ProgramPaths();
        }
        // A result equal to the buffer size means the path was cut, so the buffer doubles, from
        // 260 to 520 at first, and the call is repeated.
        if (n < path.size()) {
            path.resize(n);
            return SplitProgramPath(NarrowText(path, CP_UTF8), "\\:");
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path NativePath(const std::string &text)
{
    return std::filesystem::u8path(text);
}
