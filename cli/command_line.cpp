/*
 * Turns korvanectl's arguments into an Invocation or an error text, and writes the help.
 * ParseCommandLine first separates options from positional words in one pass, then checks the
 * words against the command table, which settles whether a value is refused, optional or required.
 * UsageText lists its commands from the same table, so an entry added there is both parsed and
 * shown. What a value means is not checked here.
 */
#include "command_line.h"

#include "command_table.h"

std::string EscapeControlCharacters(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        // Without the cast a UTF-8 byte such as 0xC3 would be negative where char is signed, and
        // would count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // High half first: 0x1B becomes \x1B. Bytes from 0x80 up are copied as they are, which
            // keeps UTF-8 text readable.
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
        // Returns at once, so what follows is not looked at: "--help --port" prints the help,
        // while a mistake before --help is still an error.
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
            // Takes the next argument whatever it looks like, even one with a leading '-', and
            // steps over it. A repeated --port replaces the earlier one.
            invocation.port = arguments[++i];
        } else if (argument.rfind("--port=", 0) == 0) {
            invocation.port = argument.substr(7);
        } else if (argument.size() > 1 && argument[0] == '-' && positional.empty()) {
            // Only ahead of the command is an unfamiliar '-' word an error; behind it "-5" passes
            // as a value. A lone "-" is always positional.
            return usageError("unknown option '" + EscapeControlCharacters(argument) + "'");
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        return usageError("no command given");
    }
    const CommandEntry *entry = FindCommand(positional[0]);
    if (!entry) {
        return usageError("unknown command '" + EscapeControlCharacters(positional[0]) + "'");
    }
    invocation.command = entry->name;
    const std::size_t maxValues = entry->value == CommandEntry::Value::None ? 0 : 1;
    // The list is not empty here, so the subtraction cannot wrap. "input 3" has 1 value against a
    // limit of 1; "info 3" has 1 against 0 and is refused.
    if (positional.size() - 1 > maxValues) {
        return usageError("too many arguments for '" + invocation.command + "'");
    }
    if (positional.size() == 2) {
        invocation.value = positional[1];
    } else if (entry->value == CommandEntry::Value::Required) {
        return usageError("'" + invocation.command + "' needs " + entry->valueName);
    }
    return parsed;
}

std::string UsageText()
{
    std::string text = "Usage: korvanectl [--port NAME] COMMAND [VALUE]\n"
                       "Drives the audio input switch on a serial port from a shell.\n\n"
                       "Commands:\n";
    for (const CommandEntry &entry : Commands()) {
        std::string left = entry.name;
        if (entry.value == CommandEntry::Value::Optional) {
            left += std::string(" [") + entry.valueName + "]";
        } else if (entry.value == CommandEntry::Value::Required) {
            left += std::string(" ") + entry.valueName;
        }
        // Lines up the help texts: "input N" is 7 long and gets 17 spaces. From 24 characters on
        // it gets one space, since 24 minus a larger unsigned size would wrap to a huge count.
        text += "  " + left + std::string(left.size() < 24 ? 24 - left.size() : 1, ' ')
            + CommandHelp(entry) + "\n";
    }
    text += "\nOptions:\n"
            "  --port NAME             the serial port (/dev/ttyUSB0, COM3, \\\\.\\COM10), or one\n"
            "                          on the network (rfc2217://HOST:PORT, socket://HOST:PORT);\n"
            "                          without it, port= in section [init] of korvane.ini beside\n"
            "                          this program, else of korvane.ini in the user's\n"
            "                          configuration folder (~/.config/korvane/,\n"
            "                          %APPDATA%\\Korvane\\), else \\\\.\\COM1\n"
            "  --help                  this text\n"
            "  --version               the version and the licence\n\n"
            "The lines the window would log go to standard output, oldest first; errors go to\n"
            "standard error. Exit status: 0 every reply complete, 1 \"Receive error!\" (or a\n"
            "failed or stopped table transfer), 2 usage error, 3 the port could not be opened\n"
            "or configured or went away, 4 a .rem file could not be read or written or is not\n"
            "81 bytes long, 5 standard output could not be written.\n\n"
            "Ports on the network: a server's refusal (\"Port already in use\") fails the\n"
            "open, or with socket:// the first command, with status 3; Telnet on socket://\n"
            "and plain data on rfc2217:// are told with the other scheme's name. Answers to\n"
            "DTR and RTS are not waited for (ser2net on a pseudo-terminal never gives them).\n"
            "The 2 s reply time-out counts from the send. listen ends with 1 when bytes\n"
            "were dropped.\n";
    return text;
}
