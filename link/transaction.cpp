/*
 * Carries out one command: opens the port if needed, sends the frame, then polls until enough
 * bytes have come or the port stays silent too long. The session's receive count links the steps:
 * SendFrame clears it, PollPort updates it and WaitReply compares it with the expected number.
 */
#include "link_session.h"

#include "render.h"

namespace {

// Whatever ends the wait, even an error thrown through it, the timer may
// poll again afterwards and the status text no longer says "Sending data...".
class PollingPaused
{
public:
    PollingPaused(bool &pollEnabled, LinkConsole &console)
        : m_pollEnabled(pollEnabled)
        , m_console(console)
    {
        m_pollEnabled = false;
    }
    ~PollingPaused()
    {
        m_pollEnabled = true;
        m_console.SetStatusText(std::string());
    }
    PollingPaused(const PollingPaused &) = delete;
    PollingPaused &operator=(const PollingPaused &) = delete;

private:
    bool &m_pollEnabled;
    LinkConsole &m_console;
};

} // namespace

bool LinkSession::Transact(const Frame &frame, std::uint8_t expected)
{
    bool complete = false;
    m_console.SetStatusText(std::string());
    if (!m_portOpen) {
        OpenPort();
    }
    Frame padded = frame;
    // Zeros fill a short frame to three bytes: a lone 0x03 is sent and logged as 0x03 0x00 0x00.
    while (padded.size() < 3) {
        padded.push_back(0);
    }
    m_console.SetStatusText("Sending data...");
    m_console.LogLine("S: " + HexList(padded));
    // WaitReply lets the front end's events run; without the pause, PollUnsolicited could run
    // among them and take bytes of the reply.
    const PollingPaused paused(m_pollEnabled, m_console);
    const std::uint64_t droppedBefore = DroppedInput();
    if (SendFrame(padded)) {
        std::string reply;
        complete = WaitReply(expected, reply);
        const std::uint64_t dropped = DroppedInput() - droppedBefore;
        if (dropped > 0) {
            // With bytes lost, even a reply of the expected length counts as failed.
            complete = false;
            m_lastError = LinkError {LinkError::Kind::Overrun,
                                     "Receive overrun: " + std::to_string(dropped)
                                         + " bytes dropped, the port sent more than it can keep",
                                     0, ""};
        }
        if (complete || !reply.empty()) {
            m_console.LogLine("R: " + reply);
        }
        if (!complete) {
            m_console.LogLine("Receive error!");
            m_console.Beep();
        }
        if (dropped > 0) {
            m_console.ShowLinkError(m_lastError);
        }
    }
    return complete;
}

bool LinkSession::SendFrame(const Frame &frame)
{
    ClearRxState();
    std::uint32_t written = 0;
    if (!m_backend.WriteFile(m_comHandle, frame.data(), std::uint32_t(frame.size()), &written)) {
        // If the error says the port has vanished, NotePortFailure also marks it closed, so the
        // next Transact opens it again.
        m_console.ShowLinkError(NotePortFailure(LinkError::Kind::Write));
        return false;
    }
    return true;
}

bool LinkSession::WaitReply(std::uint8_t expected, std::string &rxText)
{
    using Clock = std::chrono::steady_clock;
    ClearRxState();
    auto deadline = Clock::now() + m_replyTimeout;
    std::uint32_t lastSeen = 0;
    bool expired = false;
    do {
        serial::Sleep(100);
        if (m_rxCount != lastSeen) {
            // New bytes since the last round restart the time-out, so it limits the silence
            // between bytes, not the whole reply.
            deadline = Clock::now() + m_replyTimeout;
            lastSeen = m_rxCount;
        }
        expired = Clock::now() > deadline;
        m_console.ProcessEvents();
        PollPort(rxText, false);
    } while (m_rxCount < expected && !expired);
    return !expired && m_rxCount >= expected;
}
