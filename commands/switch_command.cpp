/*
 * Pairs each command for the switch with the reply length to wait for: fixed frames are looked up
 * by enum value, the IR value frame is built per call.
 */
#include "switch_command.h"

const CommandFrame &FrameOf(SwitchCommand command)
{
    // In the order of SwitchCommand.
    static const CommandFrame frames[] = {
        {{0x00, 0x01, 0x02}, 5}, // Echo
        {{0x01}, 2},             // Info
        {{0x02}, 2},             // GetInput
        {{0x03, 0x00}, 2},       // Input0
        {{0x03, 0x01}, 2},
        {{0x03, 0x02}, 2},
        {{0x03, 0x03}, 2},
        {{0x03, 0x04}, 2},
        {{0x03, 0x05}, 2},
        {{0x03, 0x06}, 2},
        {{0x03, 0x07}, 2}, // Input7
        {{0x04}, 2},       // IrDetectEnable
        {{0x05}, 2},       // IrDetectDisable
        {{0x07}, 3},       // IrValueGet
    };
    // Checks the number of rows only, with IrValueGet as the last enumerator; rows in the wrong
    // order still compile.
    static_assert(sizeof frames / sizeof frames[0] == std::size_t(SwitchCommand::IrValueGet) + 1,
                  "one frame for each command");
    return frames[std::size_t(command)];
}

std::optional<SwitchCommand> InputCommand(int n)
{
    if (n < 0 || n > 7) {
        return std::nullopt;
    }
    // Needs Input0 to Input7 consecutive in the enum: 3 gives Input3, frame 03 03.
    return SwitchCommand(int(SwitchCommand::Input0) + n);
}

CommandFrame IrValueSetFrame(std::int32_t value)
{
    // Out-of-range values wrap: 256 sends 00, -1 sends FF.
    return {{0x06, std::uint8_t(std::uint32_t(value) & 0xFF)}, 3};
}
