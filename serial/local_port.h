#pragma once

// What each platform's backend of local ports provides (serial_posix.cpp,
// serial_win.cpp); serial.cpp puts the network backend beside it.

#include "serial.h"

namespace serial {

Backend &localPortBackend();
std::string LocalSystemMessage(std::uint32_t code);
bool IsVanishedLocalPortError(std::uint32_t code);

} // namespace serial
