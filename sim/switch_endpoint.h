#ifndef SWITCH_ENDPOINT_H
#define SWITCH_ENDPOINT_H

#include "switch_model.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Serves a pseudo-terminal master as the switch would: on its own thread it
// reads what the host writes, feeds the model and writes the replies with the
// behaviour's timing. All public calls are thread-safe. The descriptor is not
// taken over: stop() (or the destructor) before closing it.
class SwitchEndpoint
{
public:
    explicit SwitchEndpoint(int masterFd);
    ~SwitchEndpoint();

    SwitchEndpoint(const SwitchEndpoint &) = delete;
    SwitchEndpoint &operator=(const SwitchEndpoint &) = delete;

    // Ends the serving thread; pending replies are dropped. Idempotent.
    void stop();

    // Bytes the switch sends on its own, queued behind any reply in progress.
    void sendUnsolicited(const QByteArray &bytes);
    // Sends the bytes every periodMs, the first time one period from now;
    // periodMs <= 0 or empty bytes stop the repetition.
    void sendEvery(const QByteArray &bytes, int periodMs);

    // Called on the serving thread for every frame, with the reply about to
    // be scheduled (empty when silent). Set it before bytes arrive.
    using FrameObserver = std::function<void(const QByteArray &frame, const QByteArray &reply)>;
    void setFrameObserver(FrameObserver observer);

    QList<QByteArray> frames() const;
    QByteArray received() const; // every byte the host wrote, frames or not
    QByteArray sent() const;     // every byte that went onto the line
    int hangUps() const;         // how often the host has closed the port
    void clearHistory();         // forgets frames(), received() and sent()

    QByteArray table() const;
    void setTable(const QByteArray &table);
    int input() const;
    bool irDetect() const;
    quint8 irValue() const;
    SwitchBehaviour behaviour() const;
    void setBehaviour(const SwitchBehaviour &behaviour);

private:
    using Clock = std::chrono::steady_clock;
    struct PendingByte
    {
        Clock::time_point due;
        char byte;
    };

    void serve();
    void readFromHost();
    void writeDueBytes(Clock::time_point now);
    void queueLocked(const QByteArray &bytes, Clock::time_point first, int gapMs);
    int pollTimeoutMs(Clock::time_point now) const;
    void wake();

    const int m_master;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_stopping {false};
    bool m_hostAttached = true; // serving thread only

    mutable std::mutex m_mutex;
    SwitchModel m_model;
    QByteArray m_received;
    QByteArray m_sent;
    int m_hangUps = 0;
    std::deque<PendingByte> m_outgoing;
    QByteArray m_periodicBytes;
    std::chrono::milliseconds m_period {0};
    Clock::time_point m_nextPeriodic;
    FrameObserver m_observer;

    std::thread m_thread;
};

#endif // SWITCH_ENDPOINT_H
