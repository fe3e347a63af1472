#include "rem_file_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows' code for a full disk, so that it reads alike on both systems.
constexpr int ErrorDiskFull = 112;

// The system's error numbers as the file error codes the user is told about.
int errorCode(int error)
{
    switch (error) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;
    case ENOSPC:
        return ErrorDiskFull;
    case EIO:
        // Its number is that of "File access denied"; a failing medium is
        // no permission problem. Windows' own code for the same fault.
        return 1117;
    default:
        return error;
    }
}

RemFileResult failure(int error)
{
    return RemFileResult {errorCode(error), std::uint32_t(error)};
}

// Non-blocking, so that opening a named pipe or a device never waits; no
// terminal chosen by mistake becomes the program's controlling one.
int openFile(const std::filesystem::path &path, int flags, mode_t mode = 0666)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A name for the new file that no other file in the folder has yet, found
// with O_EXCL. Short, so that it fits wherever the saved file's name does.
std::string temporaryName()
{
    static std::atomic<std::uint64_t> counter {0};
    std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ (std::uint64_t(::getpid()) << 40) ^ (counter++ * 0x9E3779B97F4A7C15u);
    // splitmix64's finaliser, so that names made close together differ everywhere.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    char name[32];
    std::snprintf(name, sizeof name, ".korvane-%016llx.tmp", static_cast<unsigned long long>(x));
    return name;
}

// Why an open file must not be used, or 0. Reading or writing anything but a
// regular file would wait on a pipe or lose the table in a device. A file
// without any write permission bit is read-only also for root, as the
// read-only attribute holds for administrators on Windows.
int refusal(int fd, bool mayBeReadOnly, struct stat &status)
{
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return EINVAL;
    }
    if (mayBeReadOnly && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return EACCES;
    }
    return 0;
}

// Closes the file; its failure counts only when nothing failed before.
RemFileResult closeFile(int fd, RemFileResult result)
{
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR && result.ok()) {
        return failure(errno);
    }
    return result;
}

// Moves the whole record with one call of move after another, as a call may
// move less than asked or be interrupted; shortCode when a call moves nothing.
template<typename Move> RemFileResult moveRecord(int size, int shortCode, Move move)
{
    int total = 0;
    while (total < size) {
        const ssize_t n = move(total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure(errno);
        }
        if (n == 0) {
            // No call failed, so the system has no error to tell.
            return RemFileResult {shortCode, 0};
        }
        total += int(n);
    }
    return RemFileResult();
}

} // namespace

RemFileResult ReadFileRecord(const std::filesystem::path &path, std::uint8_t *buffer, int size)
{
    const int fd = openFile(path, O_RDWR);
    if (fd < 0) {
        return failure(errno);
    }
    struct stat status;
    if (const int error = refusal(fd, true, status)) {
        return closeFile(fd, failure(error));
    }
    const RemFileResult result = moveRecord(size, ReadBeyondEndOfFile, [&](int done) {
        return ::read(fd, buffer + done, size_t(size - done));
    });
    return closeFile(fd, result);
}

RemFileResult WriteFileRecord(const std::filesystem::path &path, const std::uint8_t *data, int size)
{
    // An existing file is opened as a save in place would open it, so that
    // what may not be written (no write permission, a pipe, a device, a
    // folder) is refused as before and never replaced by the rename.
    struct stat old;
    bool replacing = false;
    if (const int existing = openFile(path, O_RDWR); existing >= 0) {
        const RemFileResult checked = closeFile(existing, failure(refusal(existing, true, old)));
        if (!checked.ok()) {
            return checked;
        }
        replacing = true;
    } else if (errno != ENOENT) {
        return failure(errno);
    }

    // A file made new gets the usual 0666 less the umask; one that replaces
    // another is private until it has taken that one's owner and mode.
    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder / temporaryName();
        fd = openFile(temporary, O_RDWR | O_CREAT | O_EXCL, replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return failure(errno);
    }

    RemFileResult result = moveRecord(
        size, DiskFull, [&](int done) { return ::write(fd, data + done, size_t(size - done)); });
    if (result.ok() && replacing) {
        // Only root may give a file away; anyone else's copy stays their own,
        // as it would be had they made the file. The mode after the owner, as
        // a change of owner clears the set-id bits.
        [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            result = failure(errno);
        }
    }
    // On the disk before it takes the old file's name: a crash after the
    // rename must not leave an empty file behind it.
    while (result.ok() && ::fsync(fd) != 0) {
        if (errno != EINTR) {
            result = failure(errno);
        }
    }
    result = closeFile(fd, result);
    if (result.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        result = failure(errno);
    }
    if (!result.ok()) {
        ::unlink(temporary.c_str());
        return result;
    }

    // The rename itself is on the disk once the folder is; a file system that
    // cannot flush a folder has replaced the file all the same.
    if (const int dir = openFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return result;
}
