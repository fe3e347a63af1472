#include "stop_request.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t stopInsisted = 0;

extern "C" void requestStop(int signal)
{
    if (signal == SIGINT && stopRequested) {
        stopInsisted = 1;
    }
    stopRequested = 1;
    // The C runtime resets a handler once it has run.
    std::signal(signal, requestStop);
}
} // namespace

void InstallStopRequestHandler()
{
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

bool StopRequested()
{
    return stopRequested != 0;
}

bool StopInsisted()
{
    return stopInsisted != 0;
}
