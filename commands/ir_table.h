#pragma once

#include <array>
#include <cstdint>

// The program's copy of the switch's IR code table. Entries 0 to 79 are the
// switch's table; entry 80 only travels through code table files.
constexpr int IRTableEntries = 80;
constexpr int IRTableSize = 81;

using IrTable = std::array<std::uint8_t, IRTableSize>;
