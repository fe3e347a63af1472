#pragma once

// Servers of the tests' own on 127.0.0.1: one that runs a script against
// each client it takes (hostile, refusing), and a relay that delays every
// chunk and the end of the connection by a one-way time, as a slow tunnel
// does (it accepts at once and reaches the server only after that time).

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket on 127.0.0.1 at a port the system picks; port stays 0
// when it could not be made.
inline int ListenOnLoopback(int backlog, quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::listen(fd, backlog) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    return fd;
}

class ScriptedServer
{
public:
    // Runs in a thread of its own for each client; returns to close it.
    using Script = std::function<void(int client, const std::atomic<bool> &stop)>;

    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        m_fd = ListenOnLoopback(8, m_port);
        m_acceptor = std::thread([this] { acceptClients(); });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread &t : m_clients) {
            t.join();
        }
        ::close(m_fd);
    }
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    quint16 port() const { return m_port; }

    // Writes all of bytes unless the client stops taking them or the test
    // ends; false then.
    static bool sendAll(int fd, const QByteArray &bytes, const std::atomic<bool> &stop)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            pollfd p {fd, POLLOUT, 0};
            if (stop || (n < 0 && errno != EAGAIN) || ::poll(&p, 1, 50) < 0) {
                return false;
            }
        }
        return true;
    }

    // Sleeps in steps, so that the test's end is not held up.
    static bool pause(int ms, const std::atomic<bool> &stop)
    {
        for (int slept = 0; slept < ms && !stop; slept += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stop;
    }

private:
    void acceptClients()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                m_clients.emplace_back([this, client] {
                    m_script(client, m_stop);
                    ::close(client);
                });
            }
        }
    }

    Script m_script;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::list<std::thread> m_clients;
    std::thread m_acceptor;
};

// Forwards each chunk, and the end of each direction, delayMs after it came,
// one after the other: the end can trail the last data by a whole delay.
inline ScriptedServer::Script DelayingRelay(quint16 serverPort, int delayMs)
{
    return [serverPort, delayMs](int client, const std::atomic<bool> &stop) {
        if (!ScriptedServer::pause(delayMs, stop)) {
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(serverPort);
        if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(server);
            return;
        }
        const auto pipe = [delayMs, &stop](int from, int to) {
            char chunk[4096];
            for (;;) {
                pollfd p {from, POLLIN, 0};
                if (stop) {
                    return;
                }
                if (::poll(&p, 1, 50) <= 0) {
                    continue;
                }
                const ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
                if (!ScriptedServer::pause(delayMs, stop)) {
                    return;
                }
                if (n <= 0 || !ScriptedServer::sendAll(to, QByteArray(chunk, int(n)), stop)) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
            }
        };
        std::thread up(pipe, client, server);
        pipe(server, client);
        up.join();
        ::close(server);
    };
}
