#pragma once

#include "link_console.h"
#include "serial.h"

#include <string>

// The one port connection of the program.
extern serial::Handle ComHandle;
extern bool PortOpen;

// Closes what is held, opens the port named in the settings file, drains it
// and logs "Port opened"; a failure shows its error box and logs nothing.
void OpenPort(LinkConsole &console);
// Opens and configures the port; writes the handle variable first thing.
bool OpenComPort(serial::Handle &handle, const std::string &name);
// Discards up to 1000 bytes of waiting input.
void DrainPort();
// "Close COM port".
void ClosePort(LinkConsole &console);
// End of the program: RTS and DTR dropped, the handle closed.
void ReleasePort();
// After a failed call on the port: a port that has gone away (an adapter
// pulled) no longer counts as open, so the next command opens it again.
void NotePortFailure();
