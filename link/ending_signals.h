#pragma once

#include <vector>

// The signals that ask a front end to end as its own "Exit" does: a logout or
// a closed terminal (SIGHUP), a shutdown or kill (SIGTERM), Ctrl+C (SIGINT)
// and Ctrl+\ (SIGQUIT). Their default would end the program in the middle of
// a write-back, with the port still claimed. POSIX only: Windows ends its
// programs in other ways, which each front end handles itself.

// Those of them that whoever started the program has not ignored: one ignored
// there (nohup) stays ignored, as that was asked for.
std::vector<int> EndingSignals();

// Ignores SIGPIPE: a closed socket or a reader that went away is a failed
// write, reported like any other, never a death.
void IgnoreClosedPipes();

// Installs handler for every ending signal and ignores closed pipes. handler
// must be safe in a signal handler.
void CatchEndingSignals(void (*handler)(int));
