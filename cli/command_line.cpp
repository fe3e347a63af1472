#include "command_line.h"

#include <algorithm>

namespace {

struct CommandSyntax
{
    const char *name;
    enum { None, Required, Optional } value;
    const char *valueName;
    const char *help;
};

constexpr CommandSyntax Commands[] = {
    {"echo", CommandSyntax::None, "", "send Echo (00 01 02), expect 5 bytes"},
    {"info", CommandSyntax::None, "", "send Info (01), expect 2 bytes"},
    {"get-input", CommandSyntax::None, "", "send Get Input (02), expect 2 bytes"},
    {"input", CommandSyntax::Required, "N", "select input N, 0 to 7 (03 N)"},
    {"ir-detect-enable", CommandSyntax::None, "", "send IR Detect Enable (04)"},
    {"ir-detect-disable", CommandSyntax::None, "", "send IR Detect Disable (05)"},
    {"ir-set", CommandSyntax::Required, "V",
     "send IR Value Set (06 V), V 0 to 255, e.g. 37 or 0x25"},
    {"ir-get", CommandSyntax::None, "", "send IR Value Get (07), expect 3 bytes"},
    {"table-read", CommandSyntax::Required, "FILE",
     "read the IR code table, save it as a .rem file"},
    {"table-write", CommandSyntax::Required, "FILE",
     "write a .rem file's 80 entries to the switch"},
    {"listen", CommandSyntax::Optional, "SECONDS",
     "print what the switch sends on its own, until SECONDS or Ctrl+C"},
};

const CommandSyntax *findCommand(const std::string &name)
{
    const auto found =
        std::find_if(std::begin(Commands), std::end(Commands),
                     [&name](const CommandSyntax &syntax) { return name == syntax.name; });
    return found == std::end(Commands) ? nullptr : found;
}

} // namespace

std::string EscapeControlCharacters(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

namespace {

ParsedCommandLine usageError(const std::string &text)
{
    ParsedCommandLine parsed;
    parsed.error = text + " (see korvanectl --help)";
    return parsed;
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &arguments)
{
    ParsedCommandLine parsed;
    Invocation &invocation = parsed.invocation;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            invocation.action = Invocation::Action::Help;
            return parsed;
        }
        if (argument == "--version") {
            invocation.action = Invocation::Action::Version;
            return parsed;
        }
        if (argument == "--port") {
            if (i + 1 == arguments.size()) {
                return usageError("--port needs a port name");
            }
            invocation.port = arguments[++i];
        } else if (argument.rfind("--port=", 0) == 0) {
            invocation.port = argument.substr(7);
        } else if (argument.size() > 1 && argument[0] == '-' && positional.empty()) {
            return usageError("unknown option '" + EscapeControlCharacters(argument) + "'");
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        return usageError("no command given");
    }
    const CommandSyntax *syntax = findCommand(positional[0]);
    if (!syntax) {
        return usageError("unknown command '" + EscapeControlCharacters(positional[0]) + "'");
    }
    invocation.command = syntax->name;
    const std::size_t maxValues = syntax->value == CommandSyntax::None ? 0 : 1;
    if (positional.size() - 1 > maxValues) {
        return usageError("too many arguments for '" + invocation.command + "'");
    }
    if (positional.size() == 2) {
        invocation.value = positional[1];
    } else if (syntax->value == CommandSyntax::Required) {
        return usageError("'" + invocation.command + "' needs " + syntax->valueName);
    }
    return parsed;
}

std::string UsageText()
{
    std::string text = "Usage: korvanectl [--port NAME] COMMAND [VALUE]\n"
                       "Drives the audio input switch on a serial port from a shell.\n\n"
                       "Commands:\n";
    for (const CommandSyntax &syntax : Commands) {
        std::string left =
            std::string(syntax.name) + (syntax.value == CommandSyntax::None ? "" : " ");
        if (syntax.value == CommandSyntax::Optional) {
            left += std::string("[") + syntax.valueName + "]";
        } else if (syntax.value == CommandSyntax::Required) {
            left += syntax.valueName;
        }
        text += "  " + left + std::string(left.size() < 24 ? 24 - left.size() : 1, ' ')
            + syntax.help + "\n";
    }
    text += "\nOptions:\n"
            "  --port NAME             the serial port (/dev/ttyUSB0, COM3, \\\\.\\COM10), or one\n"
            "                          on the network (rfc2217://HOST:PORT, socket://HOST:PORT);\n"
            "                          without it, port= in section [init] of korvane.ini beside\n"
            "                          this program, else of korvane.ini in the user's\n"
            "                          configuration folder (~/.config/korvane/,\n"
            "                          %APPDATA%\\Korvane\\), else \\\\.\\COM1\n"
            "  --help                  this text\n"
            "  --version               the version\n\n"
            "The lines the window would log go to standard output, oldest first; errors go to\n"
            "standard error. Exit status: 0 every reply complete, 1 \"Receive error!\" (or a\n"
            "failed or stopped table transfer), 2 usage error, 3 the port could not be opened\n"
            "or configured or went away, 4 a .rem file could not be read or written or is not\n"
            "81 bytes long, 5 standard output could not be written.\n";
    return text;
}
