#pragma once

#include "command_queue.h"
#include "frame.h"
#include "link_console.h"
#include "serial.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The link to the switch: the port handle and its open flag, the receive
// buffer, the poll flag and the reply time-out, and the queue of commands.
// Whoever drives the switch (the window, the shell tool, a test) owns one.
class LinkSession
{
public:
    static constexpr std::uint32_t RxCapacity = 1000;
    static constexpr std::size_t RxBufferSize = RxCapacity + 1;

    // portName is asked at every opening of the port, so that an edited
    // settings file takes effect at the next open.
    LinkSession(LinkConsole &console, std::function<std::string()> portName,
                serial::Backend &backend = serial::nativeBackend());
    ~LinkSession();

    LinkSession(const LinkSession &) = delete;
    LinkSession &operator=(const LinkSession &) = delete;

    // The port connection. OpenPort closes what is held, opens the named
    // port, drains it and tells the console; a failure shows its error box.
    // True when the port is open.
    bool OpenPort();
    void ClosePort();
    // End of the program: RTS and DTR dropped, the handle closed.
    void ReleasePort();
    bool PortOpen() const { return m_portOpen; }
    serial::Handle ComHandle() const { return m_comHandle; }
    // The last failure on the port, recorded where it happened; an opening
    // of the port starts afresh.
    const LinkError &LastError() const { return m_lastError; }
    // Bytes the port received but could not keep, since it was opened.
    std::uint64_t DroppedInput() { return m_backend.DroppedInput(m_comHandle); }

    // Moves waiting bytes into the receive buffer and appends their rendering.
    void PollPort(std::string &rxText, bool hexAll);
    // The timer's poll outside transactions: what the switch sent on its
    // own, logged as an "R: " line in hex.
    void PollUnsolicited();
    bool PollEnabled() const { return m_pollEnabled; }
    const std::uint8_t *RxBuffer() const { return m_rxBuffer; }
    std::uint32_t RxCount() const { return m_rxCount; }

    // Sends one frame, padded to three bytes, and waits for a reply of
    // expected bytes, logging both; the reply is left in the receive buffer.
    // True when the whole reply came in time.
    bool Transact(const Frame &frame, std::uint8_t expected);
    // Silence on the line for this long ends a reply wait.
    std::chrono::milliseconds ReplyTimeout() const { return m_replyTimeout; }

    CommandQueue &Commands() { return m_commands; }

private:
    bool OpenComPort(const std::string &name);
    // CreateFileA with the front end's events running meanwhile; the error
    // is filled when it fails.
    serial::Handle CreatePortHandle(const std::string &name, LinkError &error);
    bool SendFrame(const Frame &frame);
    bool WaitReply(std::uint8_t expected, std::string &rxText);
    void DrainPort();
    void ClearRxState();
    // The failure of the last call on the port, on the calling thread.
    LinkError ErrorOfLastCall(LinkError::Kind kind, const char *step);
    // Keeps the failure of the last call on the port.
    const LinkError &RecordError(LinkError::Kind kind, const char *step = "");
    // The same after a failed read or write: a port that has gone away (an
    // adapter pulled) no longer counts as open, so the next command opens it
    // again.
    const LinkError &NotePortFailure(LinkError::Kind kind);

    LinkConsole &m_console;
    std::function<std::string()> m_portName;
    serial::Backend &m_backend;
    serial::Handle m_comHandle = serial::NoHandle;
    bool m_portOpen = false;
    LinkError m_lastError;
    std::uint8_t m_rxBuffer[RxBufferSize] = {};
    std::uint32_t m_rxCount = 0;
    bool m_pollEnabled = true;
    std::chrono::milliseconds m_replyTimeout = std::chrono::seconds(2);
    CommandQueue m_commands;
};
