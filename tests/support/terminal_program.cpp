/*
 * Starts a program on a new pseudo-terminal and collects what it prints. Output is read only
 * inside the waiting methods, in slices of up to 50 ms between checks for the program's end, so
 * output() does not grow unless a test waits. stop(), which the destructor also calls, ends the
 * process group and closes the terminal.
 */
#include "terminal_program.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

TerminalProgram::~TerminalProgram()
{
    stop();
}

// True means that the fork worked: a command that cannot be run shows up as a program that ends at
// once. argv points into arguments, which must be complete before and stay unchanged after.
bool TerminalProgram::start(const QStringList &command)
{
    std::vector<QByteArray> arguments;
    for (const QString &argument : command) {
        arguments.push_back(QFile::encodeName(argument));
    }
    std::vector<char *> argv;
    for (QByteArray &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    m_pid = ::forkpty(&m_terminal, nullptr, nullptr, &size);
    if (m_pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return m_pid > 0;
}

void TerminalProgram::readFor(int timeoutMs)
{
    pollfd p {m_terminal, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) > 0) {
        char chunk[4096];
        const ssize_t n = ::read(m_terminal, chunk, sizeof chunk);
        if (n > 0) {
            m_output.append(chunk, n);
        }
    }
}

// Collects the child at most once; after that its pid may belong to another process, so m_ended
// blocks a second waitpid().
bool TerminalProgram::reap(bool wait)
{
    if (m_pid > 0 && !m_ended && ::waitpid(m_pid, nullptr, wait ? 0 : WNOHANG) == m_pid) {
        m_ended = true;
    }
    return m_ended;
}

bool TerminalProgram::waitForOutput(const QByteArray &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains(text) && !deadline.hasExpired()) {
        readFor(50);
        if (reap(false)) {
            readFor(0);
            break;
        }
    }
    return m_output.contains(text);
}

bool TerminalProgram::waitForEnd(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!reap(false) && !deadline.hasExpired()) {
        // Reading goes on because a program blocks once the terminal's buffer is full, and would
        // then not end.
        readFor(50);
    }
    return m_ended;
}

void TerminalProgram::stop()
{
    // The program leads a session and process group of its own (forkpty), and
    // the whole group goes: cu leaves a child behind otherwise, which spins on
    // the closed terminal for good.
    if (running()) {
        ::kill(-m_pid, SIGTERM);
        if (!waitForEnd(3000)) {
            ::kill(-m_pid, SIGKILL);
            reap(true);
        }
    }
    // Also reached when the program ended by itself, for children left in its group.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
    }
    if (m_terminal >= 0) {
        ::close(m_terminal);
        m_terminal = -1;
    }
}
