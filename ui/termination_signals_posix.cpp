/*
 * Turns an ending signal into a window close: the handler writes a byte to a pipe, and a notifier
 * in the event loop drains it and closes the window.
 */
#include "termination_signals.h"

#include "ending_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void requestClose(int)
{
    // The interrupted code may still have to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void CloseOnTerminationSignals(QWidget *window)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char bytes[64];
        // Several signals may have left bytes; the non-blocking read ends the loop once the pipe
        // is empty.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) { }
        window->close();
    });
    CatchEndingSignals(requestClose);
}
