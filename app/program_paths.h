#pragma once

#include <QString>

// The directory of the running program file, with its trailing separator,
// and the file's name without its last extension.
extern QString ProgramDir;
extern QString ProgramBaseName;

// Sets ProgramDir and ProgramBaseName from the running program's path.
void InitProgramPaths();

// Splits an absolute program path at the last of the given separator
// characters ("/" on POSIX, "\\:" on Windows).
void SplitProgramPath(const QString &path, const QString &separators, QString &dir,
                      QString &baseName);

// Where the settings file lies: beside the program, with its name and ".ini".
QString SettingsFilePath();
