/*
 * Turns the Win32 time-outs into the waits of one read. The caller alternates nextWait and
 * received until nextWait returns nothing, as ReadFile does in the POSIX backend.
 */
#include "read_deadline.h"

#include <algorithm>
#include <climits>

namespace serial {

ReadDeadline::ReadDeadline(const CommTimeouts &t, std::uint32_t count)
    : m_count(count)
    , m_interval(t.ReadIntervalTimeout)
    , m_start(Clock::now())
    , m_lastByte(m_start)
{
    const bool returnAtOnce = t.ReadIntervalTimeout == MaxTimeout
        && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    m_useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MaxTimeout;
    // Capped well inside the clock's range; the cap is decades.
    const std::uint64_t totalMs = std::min<std::uint64_t>(
        std::uint64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant,
        std::uint64_t(1) << 40);
    // A total of 0 means no limit, except when returning at once, where the deadline is the start
    // itself.
    m_hasTotal = returnAtOnce || totalMs > 0;
    m_total = returnAtOnce ? m_start : m_start + Ms(totalMs);
}

std::optional<int> ReadDeadline::nextWait()
{
    if (m_got >= m_count) {
        return std::nullopt;
    }
    Clock::time_point deadline = m_hasTotal ? m_total : Clock::time_point::max();
    bool limited = m_hasTotal;
    if (m_got > 0 && m_useInterval) {
        deadline = std::min(deadline, m_lastByte + Ms(m_interval));
        limited = true;
    }
    const bool waitedBefore = m_waited;
    m_waited = true;
    if (!limited) {
        return -1;
    }
    const auto now = Clock::now();
    // An overdue deadline ends the read only from the second call on; the first still gets a wait
    // of 0.
    if (waitedBefore && now >= deadline) {
        return std::nullopt;
    }
    // Rounded up, since 0.4 ms cut to 0 would make the caller poll in a busy loop.
    const auto left = std::chrono::ceil<Ms>(std::max(deadline - now, Clock::duration(0)));
    return static_cast<int>(std::min<Ms::rep>(left.count(), INT_MAX));
}

void ReadDeadline::received(std::uint32_t bytes)
{
    // Clamped so that left() cannot wrap below zero.
    m_got += std::min(bytes, m_count - m_got);
    if (bytes > 0 && m_waited) {
        m_lastByte = Clock::now();
    }
}

} // namespace serial
