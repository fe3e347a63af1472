#pragma once

#include <optional>
#include <string>
#include <vector>

// What korvanectl was asked to do.
struct Invocation
{
    enum class Action { Help, Version, Command };
    Action action = Action::Command;
    std::optional<std::string> port; // --port NAME
    std::string command;             // "info", "input", "table-read" ...
    std::optional<std::string> value;
};

// The arguments after the program name; an error text on a usage error.
struct ParsedCommandLine
{
    Invocation invocation;
    std::string error;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &arguments);

// The text with its control characters written out (\n, \r, \t, \xHH), so
// that a value echoed in a one-line hint stays on its line.
std::string EscapeControlCharacters(const std::string &text);

// What --help prints.
std::string UsageText();
