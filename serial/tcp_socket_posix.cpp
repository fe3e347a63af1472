/*
 * Runs a TCP connection on a non-blocking socket, so that once the host is looked up the waiting
 * is done in poll. connect puts a descriptor into m_socket, which the other methods use until
 * close sets it back to -1. Without a connection, send, wait and receive fail with EBADF, while
 * both ways of closing do nothing. Failures pass through fail as errno values, or as
 * NetworkErrorCode values where connecting or sending runs out of time.
 */
#include "tcp_socket.h"

#include "host_lookup.h"
#include "network_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and poll does not give up just before the deadline. A past
// deadline gives 0, since a negative value would make poll wait without limit.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Above descriptor 2, as the serial backend keeps its own: handle 0 means
// "no port" there, and a closed standard stream must not become a socket.
int keptAboveStandardStreams(int fd)
{
    if (fd >= 3) {
        return fd;
    }
    // The duplicate shares the non-blocking mode but not the close-on-exec flag, which is why this
    // variant of the call sets it anew.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Returns a connected descriptor, or -1 with the reason in error; -1 with error 0 means the
// deadline passed.
int connectOne(const addrinfo &address, Clock::time_point deadline, int &error)
{
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      address.ai_protocol);
    if (fd < 0 || (fd = keptAboveStandardStreams(fd)) < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    // A connect in progress reports its end as writability, for success and failure alike;
    // SO_ERROR then tells which it was.
    pollfd p {fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, msUntil(deadline))) < 0 && errno == EINTR) { }
    socklen_t length = sizeof error;
    if (ready <= 0) {
        // The 0 also wipes an earlier address's error: if the first refuses and the second runs
        // out of time, the caller reports NoAnswer, not the refusal.
        error = ready == 0 ? 0 : errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (ready <= 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    // A frame of three bytes must leave at once, not wait for the reply's ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// A server that writes its answers in small pieces (ser2net) holds each
// piece back until the one before is acknowledged, and a receiver acknowledges
// late (up to 40 ms) when it has nothing to send: ask the kernel to
// acknowledge at once, which it forgets again by itself.
void ackAtOnce(int fd)
{
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)fd;
#endif
}

} // namespace

bool TcpSocket::connect(const std::string &host, std::uint16_t port, Clock::time_point deadline)
{
    close();
    std::uint32_t lookupError = 0;
    const AddressList addresses = LookUpHost(host, port, deadline, lookupError);
    if (!addresses) {
        return fail(lookupError);
    }
    // Every address the name has, in the resolver's order; the last reason
    // is the one told.
    int error = 0;
    for (const addrinfo *a = addresses.get(); a && m_socket < 0; a = a->ai_next) {
        m_socket = connectOne(*a, deadline, error);
        // The addresses share one deadline, so the rest would have no time left either.
        if (error == 0 && m_socket < 0) {
            break; // out of time
        }
    }
    if (m_socket < 0) {
        return fail(error != 0 ? static_cast<std::uint32_t>(error)
                               : NetworkErrorCode(NetworkFault::NoAnswer));
    }
    return true;
}

bool TcpSocket::send(const std::uint8_t *data, std::size_t count, Clock::time_point deadline)
{
    if (m_socket < 0) {
        return fail(EBADF);
    }
    const int fd = static_cast<int>(m_socket);
    while (count > 0) {
        // May take only a part: of 10 bytes it takes 4, and the loop goes on with the other 6.
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a signal that would end the
        // process.
        const ssize_t n = ::send(fd, data, count, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p {fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, msUntil(deadline));
            if (ready == 0) {
                return fail(NetworkErrorCode(NetworkFault::NotReading));
            }
            if (ready < 0 && errno != EINTR) {
                return fail(static_cast<std::uint32_t>(errno));
            }
        } else if (n < 0 && errno != EINTR) {
            return fail(static_cast<std::uint32_t>(errno));
        }
    }
    return true;
}

bool TcpSocket::wait(int timeoutMs, bool &ready)
{
    ready = false;
    if (m_socket < 0) {
        return fail(EBADF);
    }
    pollfd p {static_cast<int>(m_socket), POLLIN, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno != EINTR) {
        return fail(static_cast<std::uint32_t>(errno));
    }
    // An interrupted poll counts as success with ready false, so the wait can end early. The end
    // of the connection or a socket error also sets ready; receive then tells them apart.
    ready = n > 0;
    return true;
}

bool TcpSocket::receive(std::vector<std::uint8_t> &into, std::size_t most, bool &closed)
{
    closed = false;
    if (m_socket < 0) {
        return fail(EBADF);
    }
    std::uint8_t chunk[4096];
    // With most at 5000, the reads ask for at most 4096 and then 904 bytes. Once the limit is
    // reached closed stays false, even if the end comes next; a later call reports it. Bytes
    // appended before a failure stay in the vector.
    while (most > 0) {
        const ssize_t n =
            ::recv(static_cast<int>(m_socket), chunk, std::min(sizeof chunk, most), 0);
        if (n > 0) {
            into.insert(into.end(), chunk, chunk + n);
            most -= static_cast<std::size_t>(n);
            ackAtOnce(static_cast<int>(m_socket));
            continue;
        }
        if (n == 0) {
            closed = true;
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        }
        if (errno != EINTR) {
            return fail(static_cast<std::uint32_t>(errno));
        }
    }
    return true;
}

void TcpSocket::closePolitely(Clock::time_point deadline)
{
    if (m_socket < 0) {
        return;
    }
    const int fd = static_cast<int>(m_socket);
    if (::shutdown(fd, SHUT_WR) == 0) {
        std::uint8_t discarded[4096];
        for (;;) {
            pollfd p {fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, msUntil(deadline));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || ::recv(fd, discarded, sizeof discarded, 0) <= 0) {
                break;
            }
        }
    }
    close();
}

void TcpSocket::close()
{
    if (m_socket >= 0) {
        ::close(static_cast<int>(m_socket));
        // Makes a second close harmless: the system may already have given the old number to
        // another descriptor.
        m_socket = -1;
    }
}

bool IsConnectionLostError(std::uint32_t code)
{
    switch (code) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

std::uint32_t InvalidParameterError()
{
    return EINVAL;
}

} // namespace serial
