#pragma once

// The system's message for an error code, as the error boxes show it.

#include <cstdint>
#include <string>

namespace serial {

// SystemMessage cut to 255 characters, without trailing blanks, control
// characters and full stops; empty when the system has no text for the code.
std::string SystemErrorText(std::uint32_t code);

} // namespace serial
