#pragma once

#include <filesystem>
#include <string>

// The directory of the running program file, with its trailing separator,
// and the file's name without its last extension. The text is the system's
// own bytes on POSIX and UTF-8 on Windows, so that a folder whose name is
// not valid in the locale still works.
struct ProgramPaths
{
    std::string ProgramDir;
    std::string ProgramBaseName;

    // Where the program's settings file lies: beside it, named like it with ".ini".
    std::filesystem::path SettingsFilePath() const;
    // A file of the given name in the program's folder.
    std::filesystem::path FileBesideProgram(const std::string &fileName) const;
};

// Splits an absolute program path at the last of the given separator
// characters ("/" on POSIX, "\\:" on Windows).
ProgramPaths SplitProgramPath(const std::string &path, const std::string &separators);

// The running program's paths, from the system as bytes whatever the locale
// (/proc/self/exe, GetModuleFileNameW); empty when the system cannot tell.
ProgramPaths RunningProgramPaths();

// A path of the program's own text (see ProgramPaths) as the file system's path.
std::filesystem::path NativePath(const std::string &text);
