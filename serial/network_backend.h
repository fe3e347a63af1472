#pragma once

// Ports on the network behind the serial calls: rfc2217:// negotiates the
// line with the server as the local backends set it on the device;
// socket:// carries the bytes only, the line being the server's to set.

#include "serial.h"

namespace serial {

Backend &networkBackend();

// Handles of network ports have a range of their own (the top bit and the
// lowest bit set), never a descriptor or a Windows handle; the values are
// not given out twice, so a stale handle reaches nothing.
bool IsNetworkHandle(Handle h);

} // namespace serial
