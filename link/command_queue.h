#pragma once

#include <deque>
#include <functional>

// Commands for the switch run one at a time: one chosen while another runs
// (inside a reply wait, or a dialog of its own) waits its turn. Running it
// inside the other's wait would mix the two replies in one buffer.
class CommandQueue
{
public:
    enum class Kind {
        Plain,    // needs nothing more from the user
        AsksUser, // opens a prompt or a dialog
    };

    // Runs the command now, or after the running one and those chosen before it.
    // Whatever a command throws, the ones after it still run and the queue is
    // usable again; the first error is thrown on once the queue is empty.
    void Run(std::function<void()> command, Kind kind);
    bool Running() const { return m_running; }

    // The front end is closing: waiting commands that would ask the user
    // something are dropped, the others still run; a running one that asks
    // the user later (the table transfer) looks at Stopping() first.
    void Stop();
    bool Stopping() const { return m_stopping; }

private:
    struct Waiting
    {
        std::function<void()> command;
        Kind kind;
    };
    std::deque<Waiting> m_waiting;
    bool m_running = false;
    bool m_stopping = false;
};
