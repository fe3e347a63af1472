#pragma once

// The device end of the test's COM port, served by pty_peer.py on the Linux
// side and asked over the program's standard output and input.

#include <map>
#include <string>

namespace peer {

// Bytes as they cross the line.
using Bytes = std::string;

// The device sends these bytes.
void send(const Bytes &bytes);
// The device sends `count` bytes, one every `gapMs`, while the caller goes on.
void trickle(int count, int gapMs);
// What the device received: up to `count` bytes, or until `waitMs` pass
// without a byte.
Bytes receive(int count, int waitMs = 1000);
// Turns on XON/XOFF for the port both ways, as an earlier program may leave it.
void enableXonXoff();
// The port's settings as the tty holds them: ispeed, ospeed, bytesize, parenb,
// cstopb, cread, crtscts, ixon, ixoff, ixany, inputchanges, opost, icanon,
// echo, isig.
std::map<std::string, int> lineSettings();

} // namespace peer
