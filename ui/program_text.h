#pragma once

#include <QString>

#include <string>

// A path of the program's own (see ProgramPaths) as Qt text.
QString ProgramText(const std::string &text);
