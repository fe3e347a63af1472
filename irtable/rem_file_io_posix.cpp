#include "rem_file_io.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
        return DiskFull;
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

int openFile(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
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

} // namespace

RemFileResult ReadFileRecord(const QString &path, unsigned char *buffer, int size)
{
    // A named pipe chosen by mistake must fail, not block the program for good.
    const int fd = openFile(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return failure(errno);
    }
    RemFileResult result;
    int total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, buffer + total, size_t(size - total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = failure(errno);
            break;
        }
        if (n == 0) {
            // End of file: no call failed, so the system has no error to tell.
            result = RemFileResult {ReadBeyondEndOfFile, 0};
            break;
        }
        total += int(n);
    }
    return closeFile(fd, result);
}

RemFileResult WriteFileRecord(const QString &path, const unsigned char *data, int size)
{
    const int fd = openFile(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) {
        return failure(errno);
    }
    RemFileResult result;
    int total = 0;
    while (total < size) {
        const ssize_t n = ::write(fd, data + total, size_t(size - total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = failure(errno);
            break;
        }
        if (n == 0) {
            result = RemFileResult {DiskFull, 0};
            break;
        }
        total += int(n);
    }
    return closeFile(fd, result);
}
