#include "stop_request.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t stopInsisted = 0;
} // namespace

void NoteStopSignal(int signal)
{
    if (signal == SIGINT && stopRequested) {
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
