#pragma once

// What each platform's backend of local ports provides (serial_posix.cpp,
// serial_win.cpp), beside SystemMessage (serial.h); port_router.cpp puts
// the network backend beside it.

#include "serial.h"

namespace serial {

Backend &localPortBackend();
bool IsVanishedLocalPortError(std::uint32_t code);

} // namespace serial
