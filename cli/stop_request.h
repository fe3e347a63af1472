#pragma once

// Ctrl+C, a polite kill and a hang-up ask korvanectl to stop; it then ends
// as at any other end (a write-back finishes, the port is released) instead
// of dying with a half-written table or DTR and RTS still raised. One source
// file per platform.
void InstallStopRequestHandler();
bool StopRequested();
// A Ctrl+C after a stop was already asked for: the user insists, and a
// write-back ends at the next entry.
bool StopInsisted();
