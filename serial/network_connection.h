#pragma once

// One connection to a serial server: the TCP socket, the Telnet layer for
// rfc2217://, the data received and not yet read, and the server's answers
// to port settings. A failure leaves its code in error() and its text in
// errorText().

#include "port_address.h"
#include "tcp_socket.h"
#include "telnet_client.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace serial {

class NetworkConnection
{
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = TelnetClient::Bytes;

    // Data kept for the reader at most (over a minute of the switch's line);
    // what comes beyond is dropped and counted, as a serial driver drops
    // what overruns its buffer.
    static constexpr std::size_t MaxInput = 64 * 1024;

    // Connects; for rfc2217:// also agrees on the Telnet options and makes
    // sure the port is ours. A server that refuses the client is told by
    // what it said before it closed the connection.
    bool open(const PortAddress &address);
    void close();
    bool telnetUsed() const { return m_scheme == PortScheme::Rfc2217; }

    // Takes what the server sent, waiting up to timeoutMs (-1: no limit) for
    // it. False once the connection has failed or ended: its end fails every
    // call from then on, and what came unread before it is not the switch's.
    bool pump(int timeoutMs);
    // Data received and not yet read, and of it what the reader may take
    // now (the first data of a socket:// connection are held back a while).
    std::size_t waiting() const { return m_closed ? 0 : m_input.size(); }
    std::size_t readable();
    // How long until held-back data may be read (0: none held).
    int heldForMs() const;
    std::size_t take(std::uint8_t *out, std::size_t most);
    void discardInput() { m_input.clear(); }
    // True once data of this connection has reached the reader.
    bool delivered() const { return m_delivered; }
    std::uint64_t dropped() const { return m_dropped; }

    // Data for the switch, 0xFF escaped where Telnet is used.
    bool sendData(const std::uint8_t *data, std::size_t count);
    // A COM-PORT-OPTION command; its earlier answer is forgotten.
    bool sendCommand(std::uint8_t command, const Bytes &value);
    // Waits until the server has answered every one of the commands.
    bool awaitAnswers(std::initializer_list<std::uint8_t> commands);
    // The answer's value as a big-endian number (0 when none came).
    std::uint32_t answered(std::uint8_t command) const;

    std::uint32_t error() const { return m_error; }
    const std::string &errorText() const { return m_errorText; }

private:
    bool greet(Clock::time_point deadline);
    template<typename Done> bool awaitServer(Clock::time_point deadline, Done done);
    bool send(const Bytes &bytes);
    void keep(const std::uint8_t *bytes, std::size_t count, Clock::time_point arrival);
    void noteFirstBytes(const Bytes &received);
    bool plainDataFirst() const;
    bool failPlainData();
    Clock::duration holdFor(Clock::time_point arrival) const;
    void end(std::uint32_t code);
    bool fail(std::uint32_t code);
    bool fail(std::uint32_t code, std::string text);
    bool failEnded();

    PortScheme m_scheme = PortScheme::Rfc2217;
    TcpSocket m_socket;
    TelnetClient m_telnet;
    Bytes m_input;
    std::uint64_t m_dropped = 0;
    bool m_closed = false;
    std::uint32_t m_endError = 0; // what ended the connection, 0 for the server's close
    bool m_speaking = false;      // Telnet answers are held back until the client has spoken
    Bytes m_owed;
    std::uint32_t m_error = 0;
    std::string m_errorText;

    // How the connection began, to tell a server's refusal from the switch.
    Clock::time_point m_connectStart;
    Clock::time_point m_connectedAt;
    std::optional<Clock::time_point> m_firstSend;
    std::optional<Clock::time_point> m_firstArrival;
    Clock::time_point m_lastLook; // when the socket was last looked at
    Bytes m_firstBytes;           // the first few bytes the server sent, as they came
    std::optional<Clock::time_point> m_heldUntil;
    bool m_delivered = false;
};

} // namespace serial
