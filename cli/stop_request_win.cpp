#include "stop_request.h"

#include <csignal>

namespace {
extern "C" void requestStop(int signal)
{
    NoteStopSignal(signal);
    // The C runtime resets a handler once it has run.
    std::signal(signal, requestStop);
}
} // namespace

void InstallStopRequestHandler()
{
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}
