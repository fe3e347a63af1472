#pragma once

// Ctrl+C (and a polite kill) ask `listen` to stop; it then releases the port
// as at any other end instead of dying with DTR and RTS still raised.
void InstallStopRequestHandler();
bool StopRequested();
