#pragma once

#include "frame.h"

#include <cstdint>
#include <optional>
#include <string>

// The commands that send the switch one fixed frame. FrameOf keeps their
// frames in this order.
enum class SwitchCommand {
    Echo,
    Info,
    GetInput,
    Input0,
    Input1,
    Input2,
    Input3,
    Input4,
    Input5,
    Input6,
    Input7,
    IrDetectEnable,
    IrDetectDisable,
    IrValueGet,
};

struct CommandFrame
{
    Frame frame;           // as built; Transact pads it to three bytes
    std::uint8_t expected; // reply length
};

const CommandFrame &FrameOf(SwitchCommand command);

// "Input n" for n from 0 to 7; nothing for any other n.
std::optional<SwitchCommand> InputCommand(int n);

// "IR Value Set": 06 and the low eight bits of the value, three reply bytes.
CommandFrame IrValueSetFrame(std::int32_t value);
