#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool Output::WriteStandardOutput(const std::string &text, std::string &error)
{
    // Through the C runtime, so that line ends are those of a text stream.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()
        || std::fflush(stdout) != 0) {
        const char *reason = errno != 0 ? std::strerror(errno) : "write failed";
        error = reason;
        return false;
    }
    return true;
}
