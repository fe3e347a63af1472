#include "arguments.h"

#include "wide_text.h"

#include <windows.h>

#include <shellapi.h>

// main()'s own arguments are in the ANSI code page, which cannot name every
// file; the wide command line can.
std::vector<std::string> CommandLineArguments(int argc, char *argv[])
{
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(NarrowText(wide[i], CP_UTF8));
    }
    ::LocalFree(wide);
    return arguments;
}
