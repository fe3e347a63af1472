#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The platform's text-to-integer conversion: an optional sign and decimal
// digits within the signed 32-bit range, or a hexadecimal number after "$",
// "x", "X", "0x" or "0X" of at most 32 bits (from 80000000 on negative).
// No blanks, no sign before a hex prefix; callers trim.
std::optional<std::int32_t> StrToInt(const std::string &text);

// The text without the blanks and control characters (codes 0 to 32) at its ends.
std::string StripControlAndBlanks(const std::string &text);

// A value typed by a user: the text trimmed as above, then read by StrToInt,
// within [low, high]; nothing otherwise.
std::optional<std::int32_t> ValueInRange(const std::string &text, std::int32_t low,
                                         std::int32_t high);
