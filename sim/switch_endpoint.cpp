#include "switch_endpoint.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// While no slave is open the master reports a hang-up at once on every poll;
// looking again at this interval notices a reopened slave without spinning.
constexpr int DetachedPollMs = 50;

void setFlags(int fd, int statusFlags)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | statusFlags);
}

} // namespace

SwitchEndpoint::SwitchEndpoint(int masterFd)
    : m_master(masterFd)
{
    int wakePipe[2];
    if (pipe(wakePipe) == 0) {
        m_wakeRead = wakePipe[0];
        m_wakeWrite = wakePipe[1];
        setFlags(m_wakeRead, O_NONBLOCK);
        setFlags(m_wakeWrite, O_NONBLOCK);
    }
    // A host that reads nothing must not block the switch: like a serial
    // line without flow control, bytes its buffer cannot take are lost.
    setFlags(m_master, O_NONBLOCK);
    m_thread = std::thread([this] { serve(); });
}

SwitchEndpoint::~SwitchEndpoint()
{
    stop();
    if (m_wakeRead >= 0) {
        close(m_wakeRead);
        close(m_wakeWrite);
    }
}

void SwitchEndpoint::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_stopping = true;
    wake();
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outgoing.clear();
}

void SwitchEndpoint::sendUnsolicited(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueLocked(bytes, Clock::now(), 0);
    }
    wake();
}

void SwitchEndpoint::sendEvery(const QByteArray &bytes, int periodMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool repeat = periodMs > 0 && !bytes.isEmpty();
        m_periodicBytes = repeat ? bytes : QByteArray();
        m_period = std::chrono::milliseconds(repeat ? periodMs : 0);
        m_nextPeriodic = Clock::now() + m_period;
    }
    wake();
}

void SwitchEndpoint::setFrameObserver(FrameObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

QList<QByteArray> SwitchEndpoint::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.frames();
}

QByteArray SwitchEndpoint::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QByteArray SwitchEndpoint::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

int SwitchEndpoint::hangUps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hangUps;
}

void SwitchEndpoint::clearHistory()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.clearFrames();
    m_received.clear();
    m_sent.clear();
}

QByteArray SwitchEndpoint::table() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.table();
}

void SwitchEndpoint::setTable(const QByteArray &table)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.setTable(table);
}

int SwitchEndpoint::input() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.input();
}

bool SwitchEndpoint::irDetect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.irDetect();
}

quint8 SwitchEndpoint::irValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.irValue();
}

SwitchBehaviour SwitchEndpoint::behaviour() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.behaviour();
}

void SwitchEndpoint::setBehaviour(const SwitchBehaviour &behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.setBehaviour(behaviour);
}

void SwitchEndpoint::serve()
{
    while (!m_stopping) {
        const auto now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_period.count() > 0 && now >= m_nextPeriodic) {
                queueLocked(m_periodicBytes, now, 0);
                m_nextPeriodic += m_period;
                if (m_nextPeriodic <= now) {
                    m_nextPeriodic = now + m_period; // fell behind: no burst of repeats
                }
            }
        }
        writeDueBytes(now);

        int timeout = pollTimeoutMs(Clock::now());
        if (!m_hostAttached || m_wakeRead < 0) {
            timeout = timeout < 0 ? DetachedPollMs : std::min(timeout, DetachedPollMs);
        }
        // A detached master is left out: its hang-up would end every poll at once.
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {m_master, POLLIN, 0}};
        const nfds_t count = m_hostAttached ? 2 : 1;
        if (poll(fds, count, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wakeRead, drain, sizeof drain) > 0) { }
        }
        if (!m_hostAttached) {
            pollfd probe {m_master, POLLIN, 0};
            poll(&probe, 1, 0);
            m_hostAttached = (probe.revents & POLLIN) || !(probe.revents & POLLHUP);
        } else if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            readFromHost();
        }
    }
}

void SwitchEndpoint::readFromHost()
{
    char buffer[4096];
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        // The slave was closed (EIO on Linux): the host may come back, so wait
        // for it; a frame cut off by the hang-up is not finished by the next one.
        m_hostAttached = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_model.discardPartialFrame();
        ++m_hangUps;
        return;
    }

    QList<QPair<QByteArray, QByteArray>> exchanges;
    FrameObserver observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = Clock::now();
        const SwitchBehaviour behaviour = m_model.behaviour();
        m_received.append(buffer, n);
        // One byte at a time, so that each reply is timed from its own frame.
        for (ssize_t i = 0; i < n; ++i) {
            const qsizetype framesBefore = m_model.frames().size();
            const QByteArray reply = m_model.receive(QByteArray(1, buffer[i]));
            if (m_model.frames().size() == framesBefore) {
                continue;
            }
            queueLocked(reply, now + std::chrono::milliseconds(behaviour.replyDelayMs),
                        behaviour.byteGapMs);
            exchanges.append({m_model.frames().constLast(), reply});
        }
        observer = m_observer;
    }
    if (observer) {
        for (const auto &exchange : exchanges) {
            observer(exchange.first, exchange.second);
        }
    }
}

void SwitchEndpoint::writeDueBytes(Clock::time_point now)
{
    // Held across the write (it does not block), so that sent() never lags
    // behind what the host can already read.
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray due;
    while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
        due.append(m_outgoing.front().byte);
        m_outgoing.pop_front();
    }
    if (due.isEmpty()) {
        return;
    }
    // Whatever the host cannot take now (no slave open, buffer full) is lost.
    const ssize_t written = write(m_master, due.constData(), size_t(due.size()));
    if (written > 0) {
        m_sent.append(due.constData(), written);
    }
}

void SwitchEndpoint::queueLocked(const QByteArray &bytes, Clock::time_point first, int gapMs)
{
    // The line carries one byte after another: nothing overtakes what is queued.
    auto due = m_outgoing.empty() ? first : std::max(first, m_outgoing.back().due);
    for (char byte : bytes) {
        m_outgoing.push_back({due, byte});
        due += std::chrono::milliseconds(std::max(0, gapMs));
    }
}

int SwitchEndpoint::pollTimeoutMs(Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point next = Clock::time_point::max();
    if (!m_outgoing.empty()) {
        next = m_outgoing.front().due;
    }
    if (m_period.count() > 0) {
        next = std::min(next, m_nextPeriodic);
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    if (next <= now) {
        return 0;
    }
    // Round up so the loop does not wake just before the due time and spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    return int(std::min<std::chrono::milliseconds::rep>(wait.count(), 60 * 1000));
}

void SwitchEndpoint::wake()
{
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(m_wakeWrite, &byte, 1);
    }
}
