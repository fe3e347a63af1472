#include "ending_signals.h"

#include <initializer_list>

#include <signal.h>

void CatchEndingSignals(void (*handler)(int))
{
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Calls that can wait long (poll) come back with EINTR regardless.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
