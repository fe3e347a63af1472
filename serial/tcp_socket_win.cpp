/*
 * Carries bytes over a non-blocking TCP connection on Winsock, with deadlines in place of blocking
 * calls. Connecting tries the host's addresses in turn; m_socket then holds the handle until
 * close() sets it back to -1. Sending waits by itself while the send buffer is full, but receiving
 * takes just what has arrived, so a caller waits first and reads after.
 */
#include "tcp_socket.h"

#include "host_lookup.h"
#include "network_error.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the process and left running to its end.
std::uint32_t startWinsock()
{
    // The initializer runs once even if threads race here, and its result is kept: a failed start
    // gives the same error at every later connect.
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return static_cast<std::uint32_t>(result);
}

int msUntil(Clock::time_point deadline)
{
    // Rounded up, so that 0.4 ms left waits 1 ms instead of polling in a busy loop at 0. A passed
    // deadline gives 0, because WSAPoll takes a negative timeout as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Gives a connected socket, which the caller then owns, or INVALID_SOCKET with the reason in
// error, where 0 means that the deadline passed.
SOCKET connectOne(const addrinfo &address, Clock::time_point deadline, int &error)
{
    SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Set before connect, which then returns with WSAEWOULDBLOCK and leaves the waiting to
    // WSAPoll. The mode stays on, and send and receive below depend on it.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0
        && ::WSAGetLastError() != WSAEWOULDBLOCK) {
        // Read before closesocket, which can replace the last error.
        error = ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    WSAPOLLFD p {s, POLLOUT, 0};
    const int ready = ::WSAPoll(&p, 1, msUntil(deadline));
    // Writable alone does not mean connected: SO_ERROR tells how the attempt ended, 0 for success.
    int length = sizeof error;
    if (ready <= 0) {
        error = ready == 0 ? 0 : ::WSAGetLastError();
    } else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length)
               != 0) {
        error = ::WSAGetLastError();
    }
    if (ready <= 0 || error != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    // A frame of three bytes must leave at once, not wait for the reply's ACK.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    return s;
}

SOCKET native(std::intptr_t s)
{
    return static_cast<SOCKET>(s);
}

} // namespace

bool TcpSocket::connect(const std::string &host, std::uint16_t port, Clock::time_point deadline)
{
    close();
    if (const std::uint32_t started = startWinsock()) {
        return fail(started);
    }
    std::uint32_t lookupError = 0;
    const AddressList addresses = LookUpHost(host, port, deadline, lookupError);
    if (!addresses) {
        return fail(lookupError);
    }
    int error = 0;
    SOCKET s = INVALID_SOCKET;
    // One deadline covers all addresses: a refused one leaves the remaining time to the next,
    // while one that never answers uses it up and ends the loop.
    for (const addrinfo *a = addresses.get(); a && s == INVALID_SOCKET; a = a->ai_next) {
        s = connectOne(*a, deadline, error);
        if (error == 0 && s == INVALID_SOCKET) {
            break; // out of time
        }
    }
    if (s == INVALID_SOCKET) {
        return fail(error != 0 ? static_cast<std::uint32_t>(error)
                               : NetworkErrorCode(NetworkFault::NoAnswer));
    }
    m_socket = static_cast<std::intptr_t>(s);
    return true;
}

// True means that Winsock has taken all count bytes, not that the peer has them. After a failure
// some may have gone out already, so sending the whole block again could repeat bytes.
bool TcpSocket::send(const std::uint8_t *data, std::size_t count, Clock::time_point deadline)
{
    if (m_socket == -1) {
        return fail(WSAENOTSOCK);
    }
    while (count > 0) {
        const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        const int n = ::send(native(m_socket), reinterpret_cast<const char *>(data), chunk, 0);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
        } else if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD p {native(m_socket), POLLOUT, 0};
            const int ready = ::WSAPoll(&p, 1, msUntil(deadline));
            if (ready == 0) {
                return fail(NetworkErrorCode(NetworkFault::NotReading));
            }
            if (ready == SOCKET_ERROR) {
                return fail(static_cast<std::uint32_t>(::WSAGetLastError()));
            }
        } else {
            return fail(static_cast<std::uint32_t>(::WSAGetLastError()));
        }
    }
    return true;
}

bool TcpSocket::wait(int timeoutMs, bool &ready)
{
    ready = false;
    if (m_socket == -1) {
        return fail(WSAENOTSOCK);
    }
    WSAPOLLFD p {native(m_socket), POLLRDNORM, 0};
    const int n = ::WSAPoll(&p, 1, timeoutMs);
    if (n == SOCKET_ERROR) {
        return fail(static_cast<std::uint32_t>(::WSAGetLastError()));
    }
    // Also true when the peer has closed or the connection failed; the next receive tells which.
    ready = n > 0;
    return true;
}

// Reads until most bytes are taken or nothing more is waiting, so true with nothing added is a
// normal result. Bytes appended before a close or an error stay in into.
bool TcpSocket::receive(std::vector<std::uint8_t> &into, std::size_t most, bool &closed)
{
    closed = false;
    if (m_socket == -1) {
        return fail(WSAENOTSOCK);
    }
    char chunk[4096];
    while (most > 0) {
        const int wanted = static_cast<int>(std::min(sizeof chunk, most));
        const int n = ::recv(native(m_socket), chunk, wanted, 0);
        if (n > 0) {
            into.insert(into.end(), chunk, chunk + n);
            most -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            closed = true;
            return true;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            return true;
        }
        return fail(static_cast<std::uint32_t>(error));
    }
    return true;
}

void TcpSocket::closePolitely(Clock::time_point deadline)
{
    if (m_socket == -1) {
        return;
    }
    // Ends our side first, then reads on until the peer ends its own: closing with unread bytes
    // would reset the connection, and the peer could lose the last data sent.
    if (::shutdown(native(m_socket), SD_SEND) == 0) {
        char discarded[4096];
        for (;;) {
            WSAPOLLFD p {native(m_socket), POLLRDNORM, 0};
            if (::WSAPoll(&p, 1, msUntil(deadline)) <= 0
                || ::recv(native(m_socket), discarded, sizeof discarded, 0) <= 0) {
                break;
            }
        }
    }
    close();
}

void TcpSocket::close()
{
    if (m_socket != -1) {
        ::closesocket(native(m_socket));
        m_socket = -1;
    }
}

bool IsConnectionLostError(std::uint32_t code)
{
    switch (code) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAESHUTDOWN:
        return true;
    default:
        return false;
    }
}

std::uint32_t InvalidParameterError()
{
    return ERROR_INVALID_PARAMETER;
}

} // namespace serial
