#include "settings_file.h"

#include "profile_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file of a few lines; anything this big is no settings file.
constexpr std::size_t MaxFileSize = 16 * 1024 * 1024;

// The file's bytes, or nothing when it is missing, unreadable or no regular
// file: opening a FIFO or a terminal must not wait for a writer.
bool readRegularFile(const std::filesystem::path &path, std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok && bytes.size() < MaxFileSize) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string ReadProfileString(const std::filesystem::path &filePath, const std::string &section,
                              const std::string &key, const std::string &defaultValue)
{
    std::string bytes;
    if (!readRegularFile(filePath, bytes)) {
        return defaultValue;
    }
    return FindProfileValue(ProfileTextOf(bytes), section, key).value_or(defaultValue);
}
