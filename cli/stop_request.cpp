#include "stop_request.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t stopInsisted = 0;

// Ctrl+C, or Ctrl+\ where there is one: the user at the terminal.
bool fromKeyboard(int signal)
{
#ifdef SIGQUIT
    if (signal == SIGQUIT) {
        return true;
    }
#endif
    return signal == SIGINT;
}
} // namespace

void NoteStopSignal(int signal)
{
    if (fromKeyboard(signal) && stopRequested) {
        stopInsisted = 1;
    }
    stopRequested = 1;
}

bool StopRequested()
{
    return stopRequested != 0;
}

bool StopInsisted()
{
    return stopInsisted != 0;
}
