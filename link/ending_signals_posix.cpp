/*
 * Asks for the current disposition of each ending signal, installs the handler for those not
 * ignored, and sets SIGPIPE to be ignored.
 */
#include "ending_signals.h"

#include <initializer_list>

#include <signal.h>

std::vector<int> EndingSignals()
{
    std::vector<int> signals;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction action = {};
        // With a null new action, sigaction only reports the current one and changes nothing; a
        // signal whose query fails is still listed.
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) {
            signals.push_back(signal);
        }
    }
    return signals;
}

void IgnoreClosedPipes()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void CatchEndingSignals(void (*handler)(int))
{
    for (const int signal : EndingSignals()) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Calls that can wait long (poll) come back with EINTR regardless.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    IgnoreClosedPipes();
}
