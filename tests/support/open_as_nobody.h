#pragma once

// Whether an ordinary user can open a port: the exclusive flag of a tty stops
// everyone but root, so a test running as root asks as the user "nobody".

#include "port_locks_posix.h"
#include "serial.h"

#include <cerrno>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a child process as "nobody" and gives back its exit code;
// -1 when the child could not run it.
inline int runAsNobody(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) == 100) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The child's view of an open: 0 opened (and closed again), 1 refused as
// busy, 2 refused for another reason.
inline int tryOpen(const std::string &path)
{
    serial::Backend &ports = serial::nativeBackend();
    const serial::Handle h = ports.CreateFileA(path);
    if (h == serial::NoHandle || h == serial::InvalidHandle) {
        const std::uint32_t error = ports.GetLastError();
        return error == EBUSY || serial::IsPortHeldCode(error) ? 1 : 2;
    }
    ports.CloseHandle(h);
    return 0;
}

// As an ordinary user: 0 opened, 1 busy, 2 refused otherwise, -1 not asked.
inline int openAsNobody(const std::string &path)
{
    return runAsNobody([&path] { return tryOpen(path); });
}
