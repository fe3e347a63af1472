#pragma once

// The Win32 read time-outs, kept alike by every backend: a read returns once
// its count is in, or the interval after the last byte without another, or
// when the total is over. An interval of all bits set with no total returns
// at once with what is there. Bytes already waiting count as received at the
// start of the read.

#include "serial.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace serial {

constexpr std::uint32_t MaxTimeout = 0xFFFFFFFF;

class ReadDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    ReadDeadline(const CommTimeouts &t, std::uint32_t count);

    // How long the next wait for input may last (-1: as long as it takes),
    // or nothing once the read is over. Every read waits at least once
    // unless its count is in.
    std::optional<int> nextWait();
    // What the last wait (or, before any, what was already there) brought.
    void received(std::uint32_t bytes);

    std::uint32_t got() const { return m_got; }
    std::uint32_t left() const { return m_count - m_got; }

private:
    using Ms = std::chrono::milliseconds;

    std::uint32_t m_count;
    std::uint32_t m_interval;
    bool m_useInterval = false;
    bool m_hasTotal = false;
    Clock::time_point m_start;
    Clock::time_point m_total;
    Clock::time_point m_lastByte;
    std::uint32_t m_got = 0;
    bool m_waited = false;
};

} // namespace serial
