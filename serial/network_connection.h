#pragma once

// One connection to a serial server: the TCP socket, the Telnet layer for
// rfc2217://, the data received and not yet read, and the server's answers
// to port settings. A failure leaves its code in error().

#include "port_address.h"
#include "tcp_socket.h"
#include "telnet_client.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace serial {

// How long an open waits for the server at each step, and any setting for
// its answer.
constexpr int NetworkAnswerTimeoutMs = 5000;

class NetworkConnection
{
public:
    using Bytes = TelnetClient::Bytes;

    // Connects; for rfc2217:// also agrees on the Telnet options and makes
    // sure the port is ours. A server that refuses the client is told by
    // what it said before it closed the connection.
    bool open(const PortAddress &address);
    void close() { m_socket.close(); }
    bool telnetUsed() const { return m_scheme == PortScheme::Rfc2217; }

    // Takes what the server sent, waiting up to timeoutMs (-1: no limit) for
    // it. False when the connection failed; its end is a failure only once
    // the data before it has been read.
    bool pump(int timeoutMs);
    Bytes &input() { return m_input; }

    // Data for the switch, 0xFF escaped where Telnet is used.
    bool sendData(const std::uint8_t *data, std::size_t count);
    // A COM-PORT-OPTION command; its earlier answer is forgotten.
    bool sendCommand(std::uint8_t command, const Bytes &value);
    // Waits until the server has answered every one of the commands.
    bool awaitAnswers(std::initializer_list<std::uint8_t> commands);
    // The answer's value as a big-endian number (0 when none came).
    std::uint32_t answered(std::uint8_t command) const;

    std::uint32_t error() const { return m_error; }

private:
    bool greet(std::chrono::steady_clock::time_point deadline);
    template<typename Done>
    bool awaitServer(std::chrono::steady_clock::time_point deadline, Done done);
    bool send(const Bytes &bytes);
    bool fail(std::uint32_t code);
    bool failEnded();

    PortScheme m_scheme = PortScheme::Rfc2217;
    TcpSocket m_socket;
    TelnetClient m_telnet;
    Bytes m_input;
    bool m_closed = false;
    std::uint32_t m_endError = 0; // what ended the connection, 0 for the server's close
    bool m_speaking = false;      // Telnet answers are held back until the client has spoken
    Bytes m_owed;
    std::uint32_t m_error = 0;
};

} // namespace serial
