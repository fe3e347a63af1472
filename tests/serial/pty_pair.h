#pragma once

// A pseudo-terminal pair standing in for a COM port: the slave's path is the
// port name, the master is the device at the far end of the line.

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
            || ::ptsname_r(master, name, sizeof name) != 0) {
            return;
        }
        path = name;
        // Held for the whole test: it keeps the tty alive across the port's
        // own opens and closes and lets the test read back the settings.
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio;
        if (slave >= 0 && ::tcgetattr(slave, &tio) == 0) {
            // Raw at once, or the slave's echo sends the test's bytes back.
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
    }
    ~PtyPair()
    {
        closeMaster();
        if (slave >= 0) {
            ::close(slave);
        }
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return master >= 0 && slave >= 0; }

    // The device goes away: the slave hangs up.
    void closeMaster()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }

    bool send(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) {
                return false;
            }
            done += n > 0 ? n : 0;
        }
        return true;
    }

    // What the device received, up to `count` bytes or until `timeoutMs` of
    // silence.
    QByteArray receive(qsizetype count, int timeoutMs = 1000) const
    {
        QByteArray bytes;
        char chunk[512];
        while (bytes.size() < count) {
            pollfd p {master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, n);
        }
        return bytes;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};
