#pragma once

#include <cstdint>
#include <string>

namespace serial {

// The system's message for an error code, at most 255 characters, without
// trailing blanks, control characters and full stops; empty when the system
// has none.
std::string SystemErrorText(std::uint32_t code);

} // namespace serial
