#include "stop_request.h"

#include <csignal>

#include <signal.h>

namespace {
void catchSignal(int signal)
{
    struct sigaction action = {};
    // Ignored by whoever started us (nohup, a shell's background job): that
    // was asked for, and stays.
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
        return;
    }
    action = {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls that can wait long (poll) come back with EINTR regardless.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}
} // namespace

void InstallStopRequestHandler()
{
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    catchSignal(SIGHUP);
    // A reader that went away is a failed write, told and handled like any
    // other, not a death in the middle of a write-back.
    std::signal(SIGPIPE, SIG_IGN);
}
