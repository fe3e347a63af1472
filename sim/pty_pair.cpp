/*
 * Opens both ends of a pseudo-terminal and makes the slave raw. openRawPty() works on a local pair
 * and hands it over only when the checked steps have all succeeded; a later failure goes through
 * closePty(), which closes just what was opened.
 */
#include "pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes errno as the failed call left it, so nothing may come between the two.
QString failure(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// ptsname() may return a static buffer, while ptsname_r() fills the caller's; an empty result
// means failure.
QString slaveName(int master)
{
#ifdef __linux__
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(name);
#else
    const char *name = ptsname(master);
    return name ? QString::fromLocal8Bit(name) : QString();
#endif
}

} // namespace

bool openRawPty(PtyPair *pair, QString *error)
{
    PtyPair opened;
    opened.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (opened.master < 0) {
        *error = failure("posix_openpt");
        return false;
    }
    fcntl(opened.master, F_SETFD, FD_CLOEXEC);

    // The slave can be opened only after grantpt() and unlockpt(). The chain stops at the first
    // failing step, whose text stays in *error.
    if (grantpt(opened.master) != 0) {
        *error = failure("grantpt");
    } else if (unlockpt(opened.master) != 0) {
        *error = failure("unlockpt");
    } else if ((opened.slavePath = slaveName(opened.master)).isEmpty()) {
        *error = failure("ptsname");
    } else if ((opened.slave =
                    open(opened.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
               < 0) {
        *error = failure("open slave");
    } else {
        // A fresh terminal echoes and collects lines: frames would bounce back
        // to the switch and wait for a newline. Make it raw before anyone reads.
        termios settings {};
        if (tcgetattr(opened.slave, &settings) != 0) {
            *error = failure("tcgetattr");
        } else {
            cfmakeraw(&settings);
            cfsetispeed(&settings, B9600);
            cfsetospeed(&settings, B9600);
            // CLOCAL ignores the modem control lines and CREAD enables receiving.
            settings.c_cflag |= CLOCAL | CREAD;
            if (tcsetattr(opened.slave, TCSANOW, &settings) != 0) {
                *error = failure("tcsetattr");
            } else {
                *pair = opened;
                return true;
            }
        }
    }
    closePty(&opened);
    return false;
}

void closePty(PtyPair *pair)
{
    // Descriptor 0 is valid, so -1 marks a closed side; a second call finds both at -1 and does
    // nothing.
    if (pair->slave >= 0) {
        close(pair->slave);
    }
    if (pair->master >= 0) {
        close(pair->master);
    }
    *pair = PtyPair();
}
