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

RemFileResult ReadFileRecord(const QString &path, unsigned char *buffer, int size)
{
    // A named pipe chosen by mistake must fail, not block the program for good.
    const int fd = openFile(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return failure(errno);
    }
    const RemFileResult result = moveRecord(size, ReadBeyondEndOfFile, [&](int done) {
        return ::read(fd, buffer + done, size_t(size - done));
    });
    return closeFile(fd, result);
}

RemFileResult WriteFileRecord(const QString &path, const unsigned char *data, int size)
{
    const int fd = openFile(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) {
        return failure(errno);
    }
    const RemFileResult result = moveRecord(
        size, DiskFull, [&](int done) { return ::write(fd, data + done, size_t(size - done)); });
    return closeFile(fd, result);
}
