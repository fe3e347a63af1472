#pragma once

// The locks other serial programs honour, beside the exclusive open itself:
// UUCP lock files, which minicom and cu take and check, and flock(), which
// picocom takes. A UUCP lock file is /var/lock/LCK..NAME holding its owner's
// process number in ten ASCII digits and a newline; the NAME of a device is
// what those programs make of the path they were given, so a device is
// locked under every name they could give it.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace serial {

// The folder of UUCP lock files, as minicom and cu use it.
constexpr const char *UucpLockFolder = "/var/lock";

// The lock file names of the device at path, without their folder:
// minicom's (below /dev/ the rest of the path, '/' made '_'; elsewhere the
// last part) and cu's (the last part), for the path as given and for the
// device a symbolic link leads to.
std::vector<std::string> UucpLockNames(const std::string &path);

// The UUCP lock files one open holds.
class UucpLock
{
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(const UucpLock &) = delete;
    UucpLock &operator=(const UucpLock &) = delete;

    // Takes every lock file of the device. False when a process that lives
    // holds one of them: holder is its number, or 0 when the file does not
    // tell. A lock file left by a process that has ended is removed and
    // taken. A folder where no file can be written (missing, read-only, not
    // the user's) takes nothing and refuses nothing but the files it holds.
    bool take(const std::string &path, pid_t &holder);
    // Removes the files taken; done once, whatever calls it again.
    void release();

private:
    std::vector<std::string> m_files;
};

// The process that holds an flock() on the file open at fd, as the system's
// table of locks tells it; 0 when it does not.
pid_t FlockHolder(int fd);

// The error code of a port held by another process, and back: a code of its
// own, in the range left to applications, that carries the process number.
std::uint32_t PortHeldCode(pid_t holder);
bool IsPortHeldCode(std::uint32_t code);
pid_t PortHolderOf(std::uint32_t code);
// The text of that code.
std::string PortHeldMessage(pid_t holder);

} // namespace serial
