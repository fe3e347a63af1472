#include "port_locks_posix.h"

#include "serial.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

constexpr std::uint32_t PortHeldBase = 0x30000000;
constexpr std::uint32_t PidMask = 0x00FFFFFF;

std::string lastPart(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string minicomName(const std::string &path)
{
    const std::string dev = "/dev/";
    if (path.compare(0, dev.size(), dev) != 0) {
        return lastPart(path);
    }
    std::string name = path.substr(dev.size());
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

enum class Holder { Nobody, Living, Ended };

// Who a lock file names: ten ASCII digits (the usual form) or the four
// bytes of an int (the oldest), as either program may have written it.
Holder holderOf(const std::string &file, pid_t &pid)
{
    pid = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? Holder::Nobody : Holder::Living;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else if (n > 0) {
        char *end = nullptr;
        const long number = std::strtol(text, &end, 10);
        pid = end != text && number > 0 && number <= INT_MAX ? static_cast<pid_t>(number) : 0;
    }
    // A file that names no process may be one being written: it holds.
    if (pid <= 0) {
        pid = 0;
        return Holder::Living;
    }
    return ::kill(pid, 0) == 0 || errno != ESRCH ? Holder::Living : Holder::Ended;
}

// Writes the lock whole beside it and links it into place, so that nobody
// ever reads a lock file half written; false with errno set.
bool createLock(const std::string &file)
{
    static std::atomic<unsigned> counter {0};
    const std::string temporary = std::string(UucpLockFolder) + "/LTMP."
        + std::to_string(::getpid()) + "." + std::to_string(++counter);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return false;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, length) == length;
    int error = errno;
    ::close(fd);
    const bool linked = written && ::link(temporary.c_str(), file.c_str()) == 0;
    if (written && !linked) {
        error = errno;
    }
    ::unlink(temporary.c_str());
    errno = error;
    return linked;
}

} // namespace

std::vector<std::string> UucpLockNames(const std::string &path)
{
    std::vector<std::string> names;
    const auto add = [&names](const std::string &name) {
        if (!name.empty() && name != "." && name != ".."
            && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    std::vector<std::string> paths {path};
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        paths.emplace_back(real);
        std::free(real);
    }
    for (const std::string &p : paths) {
        add(minicomName(p));
        add(lastPart(p));
    }
    return names;
}

bool UucpLock::take(const std::string &path, pid_t &holder)
{
    holder = 0;
    for (const std::string &name : UucpLockNames(path)) {
        const std::string file = std::string(UucpLockFolder) + "/LCK.." + name;
        // A lock left by a process that has ended is removed once; whoever
        // takes it in between wins.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (createLock(file)) {
                m_files.push_back(file);
                break;
            }
            const bool mayWrite = errno == EEXIST;
            pid_t pid = 0;
            const Holder who = holderOf(file, pid);
            if (who == Holder::Living) {
                holder = pid;
                release();
                return false;
            }
            if (who == Holder::Nobody && mayWrite) {
                continue; // gone in between
            }
            if (who == Holder::Nobody || !mayWrite || ::unlink(file.c_str()) != 0) {
                break; // nothing we can take here, and nobody holds it
            }
        }
    }
    return true;
}

void UucpLock::release()
{
    for (const std::string &file : m_files) {
        pid_t pid = 0;
        // Only a file that is still ours: one removed as stale by a program
        // that misjudged us and taken again is theirs now.
        if (holderOf(file, pid) == Holder::Living && pid == ::getpid()) {
            ::unlink(file.c_str());
        }
    }
    m_files.clear();
}

pid_t FlockHolder(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        return 0;
    }
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:4 0 EOF"
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (fields >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK"
            && where == id && pid > 0) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

std::uint32_t PortHeldCode(pid_t holder)
{
    return PortHeldBase | (static_cast<std::uint32_t>(holder) & PidMask);
}

bool IsPortHeldCode(std::uint32_t code)
{
    return (code & ~PidMask) == PortHeldBase && (code & PidMask) != 0;
}

pid_t PortHolderOf(std::uint32_t code)
{
    return static_cast<pid_t>(code & PidMask);
}

std::string PortHeldMessage(pid_t holder)
{
    return SystemMessage(EBUSY) + ": process " + std::to_string(holder) + " holds the port";
}

} // namespace serial
