#pragma once

#include <cstddef>
#include <string>

// The text in printable ASCII, for an error message that quotes what came
// in: control characters and bytes above 0x7E as \xHH (\n, \r and \t by
// name), a backslash doubled, and cut after maxBytes bytes of the original
// with "..." when longer.
std::string PrintableText(const std::string &text, std::size_t maxBytes = 64);
