#include "switch_command.h"

#include <map>

const CommandFrame &FrameOf(SwitchCommand command)
{
    static const std::map<SwitchCommand, CommandFrame> frames = {
        {SwitchCommand::Echo, {{0x00, 0x01, 0x02}, 5}},
        {SwitchCommand::Info, {{0x01}, 2}},
        {SwitchCommand::GetInput, {{0x02}, 2}},
        {SwitchCommand::Input0, {{0x03, 0x00}, 2}},
        {SwitchCommand::Input1, {{0x03, 0x01}, 2}},
        {SwitchCommand::Input2, {{0x03, 0x02}, 2}},
        {SwitchCommand::Input3, {{0x03, 0x03}, 2}},
        {SwitchCommand::Input4, {{0x03, 0x04}, 2}},
        {SwitchCommand::Input5, {{0x03, 0x05}, 2}},
        {SwitchCommand::Input6, {{0x03, 0x06}, 2}},
        {SwitchCommand::Input7, {{0x03, 0x07}, 2}},
        {SwitchCommand::IrDetectEnable, {{0x04}, 2}},
        {SwitchCommand::IrDetectDisable, {{0x05}, 2}},
        {SwitchCommand::IrValueGet, {{0x07}, 3}},
    };
    return frames.at(command);
}

SwitchCommand InputCommand(int n)
{
    return SwitchCommand(int(SwitchCommand::Input0) + n);
}

CommandFrame IrValueSetFrame(std::int32_t value)
{
    return {{0x06, std::uint8_t(std::uint32_t(value) & 0xFF)}, 3};
}
