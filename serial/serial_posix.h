#pragma once

// What the POSIX backend does beyond the neutral header, visible to its tests.

#include <string>

namespace serial {

// The device path behind a port name: "COMn" and "\\.\COMn" are the n-th
// serial port, /dev/ttyS(n-1); any other name is a path as it stands.
std::string posixDevicePath(const std::string &portName);

} // namespace serial
