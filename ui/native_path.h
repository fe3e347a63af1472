#pragma once

#include <QString>

#include <filesystem>
#include <string>

// Paths between the system's own form and Qt's text: bytes on POSIX, whatever
// the locale, UTF-8 (from UTF-16) on Windows.

// A path of the program's own (see ProgramPaths) as Qt text.
QString ProgramText(const std::string &text);

// A name the user chose in a file dialog as the system's own path.
std::filesystem::path SystemPath(const QString &name);
