#pragma once

// How frames and replies read in the log.

#include "frame.h"

#include <cstdint>
#include <string>

// The hex form of a byte: "0x" and two upper-case hexadecimal digits.
std::string HexByte(std::uint8_t byte);

// The hex form and a blank for every byte: "0x03 0x03 0x00 ".
std::string HexList(const Frame &bytes);

// One received byte: <CR> and <LF> by name, printable ASCII as itself unless
// hexAll, anything else in hex form with a blank.
void RenderByte(std::string &text, std::uint8_t byte, bool hexAll);
