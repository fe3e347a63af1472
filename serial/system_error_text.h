#pragma once

// Error texts as the error boxes show them.

#include <cstdint>
#include <string>

namespace serial {

// A message cut to 255 characters, without trailing blanks, control
// characters and full stops.
std::string ErrorBoxText(std::string message);

// The system's message for the code so cut; empty when the system has no
// text for it.
std::string SystemErrorText(std::uint32_t code);

} // namespace serial
