#pragma once

// Ctrl+C, Ctrl+\, a polite kill and a hang-up ask korvanectl to stop; it then ends
// as at any other end (a write-back finishes, the port is released) instead
// of dying with a half-written table or DTR and RTS still raised. The
// handler's installation is one source file per platform.
void InstallStopRequestHandler();
bool StopRequested();
// A Ctrl+C (or Ctrl+\) after a stop was already asked for: the user insists, and a
// write-back ends at the next entry.
bool StopInsisted();

// What the platform's signal handler does: safe inside a signal handler.
void NoteStopSignal(int signal);
