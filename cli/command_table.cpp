/*
 * Holds the list of commands that both the parser and the help use, and completes the help texts.
 * The entries name their bytes and reply lengths by the placeholders {frame}, {code} and {reply};
 * CommandHelp fills these from the frame built for the command, so the figures are not written
 * down a second time.
 */
#include "command_table.h"

#include "render.h"

#include <algorithm>
#include <optional>

const std::vector<CommandEntry> &Commands()
{
    using Value = CommandEntry::Value;
    // Built on the first call and kept until the program ends, so the pointers FindCommand gives
    // out stay valid and are not the caller's to free. The order here is the order in the help.
    static const std::vector<CommandEntry> commands = {
        {"echo", Value::None, "", CommandAction::SendFrame, SwitchCommand::Echo,
         "send Echo ({frame}), expect {reply} bytes"},
        {"info", Value::None, "", CommandAction::SendFrame, SwitchCommand::Info,
         "send Info ({frame}), expect {reply} bytes"},
        {"get-input", Value::None, "", CommandAction::SendFrame, SwitchCommand::GetInput,
         "send Get Input ({frame}), expect {reply} bytes"},
        {"input", Value::Required, "N", CommandAction::SelectInput, SwitchCommand::Input0,
         "select input N, 0 to 7 ({code} N)"},
        {"ir-detect-enable", Value::None, "", CommandAction::SendFrame,
         SwitchCommand::IrDetectEnable, "send IR Detect Enable ({frame})"},
        {"ir-detect-disable", Value::None, "", CommandAction::SendFrame,
         SwitchCommand::IrDetectDisable, "send IR Detect Disable ({frame})"},
        {"ir-set", Value::Required, "V", CommandAction::SetIrValue, std::nullopt,
         "send IR Value Set ({code} V), V 0 to 255, e.g. 37 or 0x25"},
        {"ir-get", Value::None, "", CommandAction::SendFrame, SwitchCommand::IrValueGet,
         "send IR Value Get ({frame}), expect {reply} bytes"},
        {"table-read", Value::Required, "FILE", CommandAction::ReadTable, std::nullopt,
         "read the IR code table, save it as a .rem file"},
        {"table-write", Value::Required, "FILE", CommandAction::WriteTable, std::nullopt,
         "write a .rem file's 80 entries to the switch"},
        {"listen", Value::Optional, "SECONDS", CommandAction::Listen, std::nullopt,
         "print what the switch sends on its own, until SECONDS or Ctrl+C"},
    };
    return commands;
}

const CommandEntry *FindCommand(const std::string &name)
{
    const std::vector<CommandEntry> &commands = Commands();
    const auto found =
        std::find_if(commands.begin(), commands.end(),
                     [&name](const CommandEntry &entry) { return name == entry.name; });
    return found == commands.end() ? nullptr : &*found;
}

namespace {

// The frame whose bytes the help shows: for a command taking a value, the
// frame of any value, of which the help shows only the command byte.
std::optional<CommandFrame> shownFrame(const CommandEntry &entry)
{
    switch (entry.action) {
    case CommandAction::SendFrame:
    case CommandAction::SelectInput:
        // An entry with either action must carry a command, as it is dereferenced here; "input"
        // names Input0 to stand for all its values.
        return FrameOf(*entry.command);
    case CommandAction::SetIrValue:
        return IrValueSetFrame(0);
    default:
        return std::nullopt;
    }
}

// "00 01 02": bytes as the help writes them, without "0x".
std::string hexBytes(const Frame &frame)
{
    std::string text;
    for (const std::uint8_t byte : frame) {
        // HexByte's text starts with "0x", which substr drops; the space goes before every byte
        // but the first, so 0, 1, 2 give "00 01 02".
        text += (text.empty() ? "" : " ") + HexByte(byte).substr(2);
    }
    return text;
}

void replace(std::string &text, const std::string &placeholder, const std::string &value)
{
    // Changes the first occurrence only and leaves a text without the placeholder alone, so
    // CommandHelp can try all three on any entry.
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

} // namespace

std::string CommandHelp(const CommandEntry &entry)
{
    std::string help = entry.help;
    if (const std::optional<CommandFrame> frame = shownFrame(entry)) {
        replace(help, "{frame}", hexBytes(frame->frame));
        // Just the leading byte, since the rest depends on the value; this needs a frame of at
        // least one byte.
        replace(help, "{code}", hexBytes({frame->frame.front()}));
        replace(help, "{reply}", std::to_string(frame->expected));
    }
    return help;
}
