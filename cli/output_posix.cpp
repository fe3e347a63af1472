#include "output.h"

#include "stop_request.h"
#include "system_error_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace {
// How long a write waits for a reader that takes nothing once a stop is asked for.
constexpr auto StopGrace = std::chrono::seconds(1);
} // namespace

bool Output::WriteStandardOutput(const std::string &text, std::string &error)
{
    using Clock = std::chrono::steady_clock;
    const char *data = text.data();
    std::size_t left = text.size();
    Clock::time_point giveUp = Clock::time_point::max();
    while (left > 0) {
        if (StopRequested() && giveUp == Clock::time_point::max()) {
            giveUp = Clock::now() + StopGrace;
        }
        if (Clock::now() >= giveUp) {
            error = "nothing reads it";
            return false;
        }
        // Never blocked in write() itself: a pipe that polls writable takes
        // PIPE_BUF bytes at once, and the stop request is looked at between
        // the pieces.
        pollfd p {STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            error = serial::SystemErrorText(std::uint32_t(errno));
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = ::write(STDOUT_FILENO, data, std::min<std::size_t>(left, PIPE_BUF));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            error = serial::SystemErrorText(std::uint32_t(n < 0 ? errno : EIO));
            return false;
        }
        data += n;
        left -= std::size_t(n);
    }
    return true;
}
