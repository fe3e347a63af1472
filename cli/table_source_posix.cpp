/*
 * Reads the table file through POSIX calls and refuses anything but a regular file of the exact
 * size. The checks look at the open descriptor, not at the path again, so the file examined is the
 * file read. Bytes gather in a local buffer and reach the caller's table only when all are there;
 * a refusal fills in the error text instead.
 */
#include "table_source.h"

#include "rem_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's error as the file error boxes tell it.
std::string failure(int error)
{
    // EACCES and EPERM both become 5, while an error without a case, such as EINVAL, keeps its own
    // number. The original errno goes along as the second field either way.
    int code = error;
    switch (error) {
    case ENOENT:
        code = 2;
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
        code = 3;
        break;
    case EMFILE:
    case ENFILE:
        code = 4;
        break;
    case EACCES:
    case EPERM:
        code = 5;
        break;
    case EIO:
        code = 1117;
        break;
    default:
        break;
    }
    return RemFileErrorMessage(RemFileResult {code, std::uint32_t(error)});
}

// Closes the descriptor on every return path. A negative one, from a failed open, is left alone; a
// copy would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool ReadTableSource(const std::filesystem::path &path, IrTable &table, std::string &error)
{
    // Non-blocking, so that a named pipe or a device never makes the open wait.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const Descriptor file(fd);
    if (fd < 0) {
        error = failure(errno);
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error = failure(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        // No system call failed here, so errno says nothing and a fixed error is given.
        error = failure(EINVAL);
        return false;
    }
    if (status.st_size != IRTableSize) {
        error = WrongSizeText(path, static_cast<unsigned long long>(status.st_size));
        return false;
    }
    IrTable buffer;
    std::size_t got = 0;
    while (got < buffer.size()) {
        // A read may deliver less than asked for: after 50 bytes the next one asks for the
        // remaining 31.
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = failure(errno);
            return false;
        }
        if (n == 0) {
            // Cut short since it was looked at.
            error = WrongSizeText(path, got);
            return false;
        }
        got += std::size_t(n);
    }
    table = buffer;
    return true;
}
