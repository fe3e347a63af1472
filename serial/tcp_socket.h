#pragma once

// A TCP connection as the network backend needs it: connect within a time,
// send everything within a time, wait for input, take what has come up to a
// limit, close politely. One source file per
// platform (BSD sockets, Winsock). A failure leaves its code in error(), a
// code NetworkFailureMessage renders.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace serial {

class TcpSocket
{
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    bool connect(const std::string &host, std::uint16_t port,
                 std::chrono::steady_clock::time_point deadline);
    // A peer that takes nothing until the deadline fails the send.
    bool send(const std::uint8_t *data, std::size_t count,
              std::chrono::steady_clock::time_point deadline);
    // Waits until input or the end of the connection is there, at most
    // timeoutMs (0: only looks, -1: no limit). False on failure; ready tells which.
    bool wait(int timeoutMs, bool &ready);
    // Appends what has come, at most `most` bytes, without waiting; closed
    // once the server has ended the connection and everything before the
    // end was taken.
    bool receive(std::vector<std::uint8_t> &into, std::size_t most, bool &closed);
    // Says we are done, reads what the server still owes until it closes or
    // the deadline, then closes: a close with unread input would reset the
    // connection and the server would see an error.
    void closePolitely(std::chrono::steady_clock::time_point deadline);
    void close();

    std::uint32_t error() const { return m_error; }

private:
    bool fail(std::uint32_t code);

    std::intptr_t m_socket = -1;
    std::uint32_t m_error = 0;
};

// True for the codes of a connection that broke after it was made (reset,
// aborted, the network gone): like an adapter pulled, not a port refused.
bool IsConnectionLostError(std::uint32_t code);

// The system's code for a call given a wrong argument.
std::uint32_t InvalidParameterError();

} // namespace serial
