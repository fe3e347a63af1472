#pragma once

// Another program run on a terminal of its own, as a user at a console runs
// it (picocom, minicom and cu want one): its output is read as it comes.

#include <QByteArray>
#include <QStringList>

#include <sys/types.h>

class TerminalProgram
{
public:
    TerminalProgram() = default;
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram &) = delete;
    TerminalProgram &operator=(const TerminalProgram &) = delete;

    bool start(const QStringList &command);
    // Waits until the output holds text, or the program has ended, or the time is over.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000);
    // Waits for the program's end; false when it still runs after the time.
    bool waitForEnd(int timeoutMs = 10000);
    // Ends the program and whatever it started (SIGTERM, then SIGKILL) and
    // waits for it.
    void stop();

    pid_t pid() const { return m_pid; }
    QByteArray output() const { return m_output; }
    bool running() const { return m_pid > 0 && !m_ended; }

private:
    void readFor(int timeoutMs);
    bool reap(bool wait);

    pid_t m_pid = -1;
    int m_terminal = -1;
    bool m_ended = false;
    QByteArray m_output;
};
