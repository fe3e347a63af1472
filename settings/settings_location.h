#pragma once

// Where a settings file is looked for: beside the program file, where the
// program has always looked, and then in the user's configuration folder,
// since a user of an installed program cannot write beside it (/usr/bin).

#include "program_paths.h"

#include <filesystem>
#include <string>

// The user's configuration folder for Korvane: $XDG_CONFIG_HOME/korvane, or
// $HOME/.config/korvane when XDG_CONFIG_HOME is unset, empty or relative;
// %APPDATA%\Korvane on Windows. Empty when the environment names no folder.
std::filesystem::path UserSettingsFolder();

// The settings file to read: fileName beside the program when a regular file
// lies there, else fileName in the user's configuration folder when a regular
// file lies there, else the path beside the program, which then reads as
// missing and gives the defaults. Nothing else counts: a FIFO or a folder of
// that name is passed over.
std::filesystem::path FindSettingsFile(const ProgramPaths &paths, const std::string &fileName);
