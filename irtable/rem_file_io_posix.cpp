#include "rem_file_io.h"

#include <cerrno>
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
int openFile(const std::filesystem::path &path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why an open file must not be used, or 0. Reading or writing anything but a
// regular file would wait on a pipe or lose the table in a device. A file
// without any write permission bit is read-only also for root, as the
// read-only attribute holds for administrators on Windows.
int refusal(int fd, bool mayBeReadOnly)
{
    struct stat status;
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
    if (const int error = refusal(fd, true)) {
        return closeFile(fd, failure(error));
    }
    const RemFileResult result = moveRecord(size, ReadBeyondEndOfFile, [&](int done) {
        return ::read(fd, buffer + done, size_t(size - done));
    });
    return closeFile(fd, result);
}

RemFileResult WriteFileRecord(const std::filesystem::path &path, const std::uint8_t *data, int size)
{
    // Emptied only once it is known to be a regular file that may be written;
    // a file made just now is ours, whatever the umask gave it.
    int fd = openFile(path, O_RDWR | O_CREAT | O_EXCL);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        fd = openFile(path, O_RDWR | O_CREAT);
    }
    if (fd < 0) {
        return failure(errno);
    }
    if (const int error = refusal(fd, !created)) {
        return closeFile(fd, failure(error));
    }
    if (::ftruncate(fd, 0) != 0) {
        return closeFile(fd, failure(errno));
    }
    const RemFileResult result = moveRecord(
        size, DiskFull, [&](int done) { return ::write(fd, data + done, size_t(size - done)); });
    return closeFile(fd, result);
}
