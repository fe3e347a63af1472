/*
 * The outermost call runs its command and then, before it returns, those that nested calls have
 * queued, in order. The state has no lock, so all calls belong on one thread.
 */
#include "command_queue.h"

#include <deque>
#include <utility>

namespace {
std::deque<std::function<void()>> waitingCommands;
bool commandRunning = false;
bool stopping = false;
} // namespace

void RunSwitchCommand(std::function<void()> command)
{
    // Running it inside the other's wait would mix the two replies in one buffer.
    if (commandRunning) {
        waitingCommands.push_back(std::move(command));
        return;
    }
    commandRunning = true;
    command();
    while (!stopping && !waitingCommands.empty()) {
        const std::function<void()> next = std::move(waitingCommands.front());
        waitingCommands.pop_front();
        next();
    }
    waitingCommands.clear();
    commandRunning = false;
    stopping = false;
}

bool SwitchCommandRunning()
{
    return commandRunning;
}

void StopSwitchCommands()
{
    // Stays false when nothing runs, since only the end of a run resets it.
    stopping = commandRunning;
    waitingCommands.clear();
}

bool SwitchCommandsStopping()
{
    return stopping;
}
