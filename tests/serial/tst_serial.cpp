/*
 * Drives the native serial backend through its CreateFile-style calls, mostly against a
 * pseudo-terminal, and checks both what the calls report and what happens on the line. A typical
 * test creates the terminal pair, opens its slave path as the port, sets the line and time-outs,
 * then sends or hangs up from the master side. The tests share one backend object, so its last
 * error is asked for before another call is made on it. Since a failed check returns from the test
 * at once, guard objects close ports and restore descriptors, and helper threads are joined before
 * the next check.
 */
#include "open_as_nobody.h"
#include "port_locks_posix.h"
#include "pty_pair.h"
#include "ser2net_server.h"
#include "serial.h"
#include "serial_posix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace serial;

namespace {

constexpr std::uint32_t MaxTimeout = 0xFFFFFFFF;

Backend &ports = nativeBackend();

bool isUsable(Handle h)
{
    return h != NoHandle && h != InvalidHandle;
}

// Closes a port the test opened, however the test ends.
struct PortGuard
{
    Handle h = InvalidHandle;
    explicit PortGuard(Handle handle)
        : h(handle)
    { }
    ~PortGuard()
    {
        // A test that closes its port itself sets h to InvalidHandle afterwards, so the handle is
        // not closed a second time here.
        if (isUsable(h)) {
            ports.CloseHandle(h);
        }
    }
    PortGuard(const PortGuard &) = delete;
    PortGuard &operator=(const PortGuard &) = delete;
};

// Puts a descriptor back as it was, however the test ends.
struct DescriptorGuard
{
    int fd;
    int saved;
    explicit DescriptorGuard(int descriptor)
        : fd(descriptor)
        , saved(::dup(descriptor))
    { }
    ~DescriptorGuard()
    {
        // A saved value of -1 means dup() found the descriptor closed at the start, so putting it
        // back means closing whatever has taken its number since.
        if (saved >= 0) {
            ::dup2(saved, fd);
            ::close(saved);
        } else {
            ::close(fd);
        }
    }
    DescriptorGuard(const DescriptorGuard &) = delete;
    DescriptorGuard &operator=(const DescriptorGuard &) = delete;
};

// The line settings the port connection asks for.
bool configureForSwitch(Handle h)
{
    Dcb dcb;
    dcb.DCBlength = DcbLength;
    // Reading the current settings first keeps the fields that are not set below. DCBlength has to
    // be filled in before, or GetCommState refuses with EINVAL.
    if (!ports.GetCommState(h, dcb)) {
        return false;
    }
    dcb.BaudRate = 9600;
    dcb.Parity = NoParity;
    dcb.ByteSize = 8;
    dcb.StopBits = TwoStopBits;
    return ports.SetCommState(h, dcb);
}

std::uint32_t waitingBytes(Handle h)
{
    std::uint32_t count = 0;
    // A failed call gives 0xFFFFFFFF, which cannot be mistaken for an empty port.
    return ports.ClearCommError(h, &count) ? count : 0xFFFFFFFF;
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // Starts 1, 8, 15 and wraps at 256: index 37 gives 260, stored as 4. As 7 is odd, 256
        // neighbouring bytes are all different, so a lost or shifted byte shows in a comparison.
        bytes[i] = char(i * 7 + 1);
    }
    return bytes;
}

} // namespace

class tst_Serial : public QObject
{
    Q_OBJECT

private slots:
    void configuresPtyAsSwitchLine();
    void openFailures_data();
    void openFailures();
    void heldPortRefusesSecondOpen();
    void portReleasedHoweverTheProcessEnds_data();
    void portReleasedHoweverTheProcessEnds();
    void notATerminal_data();
    void notATerminal();
    void handleNeverZero();
    void readTimeouts_data();
    void readTimeouts();
    void vanishedPort();
    void vanishedDuringRead();
    void unusableHandles_data();
    void unusableHandles();
    void portNames_data();
    void portNames();
    void vanishedPortCodes_data();
    void vanishedPortCodes();

private:
    QTemporaryDir tempDir;
};

void tst_Serial::configuresPtyAsSwitchLine()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    PortGuard port(ports.CreateFileA(pty.path));
    QVERIFY(isUsable(port.h));

    Dcb withoutLength;
    QVERIFY(!ports.GetCommState(port.h, withoutLength));
    QCOMPARE(ports.GetLastError(), std::uint32_t(EINVAL));

    QVERIFY(configureForSwitch(port.h));

    termios tio;
    // Asked through the pair's own slave descriptor: the settings belong to the terminal, so this
    // sees what the backend really set without relying on GetCommState.
    QCOMPARE(::tcgetattr(pty.slave, &tio), 0);
    QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(::cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(tio.c_cflag & PARENB));
    QVERIFY(tio.c_cflag & CSTOPB);
    QVERIFY(tio.c_cflag & CREAD);
    QVERIFY(tio.c_cflag & CLOCAL);
    // With ISIG the byte 0x03, which the frames in these tests begin with, could be taken as the
    // interrupt character; ICANON would hold input back until a line end.
    QVERIFY(!(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)));
    // Left on, these would alter or swallow bytes: ICRNL turns 0x0D into 0x0A, ISTRIP clears the
    // top bit, IXON eats 0x11 and 0x13.
    QVERIFY(!(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF)));
    QVERIFY(!(tio.c_oflag & OPOST));
    // VMIN and VTIME of 0 make the terminal's read() return at once with what is there, so waiting
    // is left to the backend's own time-outs.
    QCOMPARE(int(tio.c_cc[VMIN]), 0);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);

    Dcb dcb;
    dcb.DCBlength = DcbLength;
    QVERIFY(ports.GetCommState(port.h, dcb));
    QCOMPARE(dcb.BaudRate, 9600u);
    QCOMPARE(int(dcb.ByteSize), 8);
    QCOMPARE(int(dcb.Parity), int(NoParity));
    QCOMPARE(int(dcb.StopBits), int(TwoStopBits));

    CommTimeouts timeouts;
    QVERIFY(ports.GetCommTimeouts(port.h, timeouts));
    QCOMPARE(timeouts.ReadIntervalTimeout, MaxTimeout);
    QCOMPARE(timeouts.ReadTotalTimeoutMultiplier, 0u);
    QCOMPARE(timeouts.ReadTotalTimeoutConstant, 0u);
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    QVERIFY(ports.SetCommTimeouts(port.h, timeouts));
    CommTimeouts readBack;
    QVERIFY(ports.GetCommTimeouts(port.h, readBack));
    QCOMPARE(readBack.ReadIntervalTimeout, 100u);
    QCOMPARE(readBack.ReadTotalTimeoutMultiplier, 1u);

    // Every byte value crosses unchanged both ways, and nothing is echoed.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[i] = char(i);
    }
    QVERIFY(pty.send(all));
    QTRY_COMPARE(waitingBytes(port.h), 256u);
    QByteArray received(1000, '\0');
    std::uint32_t read = 0;
    // Asks for 1000 bytes with 256 waiting, so it is the 100 ms interval set above that ends the
    // read, not its count.
    QVERIFY(ports.ReadFile(port.h, received.data(), 1000, &read));
    QCOMPARE(received.left(read), all);

    std::uint32_t written = 0;
    QVERIFY(ports.WriteFile(port.h, all.constData(), 256, &written));
    QCOMPARE(written, 256u);
    QCOMPARE(pty.receive(256), all);
}

void tst_Serial::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");

    QTest::newRow("no such device") << "/dev/korvane-no-such-port" << ENOENT;
    QTest::newRow("empty name") << "" << ENOENT;
    QTest::newRow("directory") << "/" << EISDIR;
}

void tst_Serial::openFailures()
{
    QFETCH(QString, name);
    QFETCH(int, error);

    QCOMPARE(ports.CreateFileA(name.toStdString()), InvalidHandle);
    QCOMPARE(ports.GetLastError(), std::uint32_t(error));
    QVERIFY(!ports.LastErrorText().empty());
}

void tst_Serial::heldPortRefusesSecondOpen()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    // Any user may open the terminal by its file mode, so a refusal for nobody comes from the hold
    // on the port and not from permissions.
    QCOMPARE(::fchmod(pty.slave, 0666), 0);

    {
        PortGuard first(ports.CreateFileA(pty.path));
        QVERIFY(isUsable(first.h));

        // Root passes the tty's own exclusive flag; the locks hold for it
        // too, and tell who holds them.
        QCOMPARE(ports.CreateFileA(pty.path), InvalidHandle);
        // The error code itself carries the holder's process number, here the test's own since
        // both opens come from one process.
        QCOMPARE(ports.GetLastError(), PortHeldCode(::getpid()));
        QCOMPARE(
            QString::fromStdString(ports.LastErrorText()),
            QStringLiteral("Device or resource busy: process %1 holds the port").arg(::getpid()));
        // Only root can act as another user. The helper's 1 is a refusal; once the port is closed
        // the same call has to give 0.
        if (::geteuid() == 0) {
            QCOMPARE(openAsNobody(pty.path), 1);
        }
    }

    // Closed, the port is free again, for an ordinary user as well: the
    // exclusive flag must not outlive the handle.
    if (::geteuid() == 0) {
        QCOMPARE(openAsNobody(pty.path), 0);
    }
    PortGuard again(ports.CreateFileA(pty.path));
    QVERIFY(isUsable(again.h));
}

void tst_Serial::portReleasedHoweverTheProcessEnds_data()
{
    QTest::addColumn<int>("end");
    // Ways out that no destructor sees: a library calling exit() (Qt does
    // when the display goes), quick_exit, std::terminate.
    QTest::newRow("exit") << 0;
    QTest::newRow("quick_exit") << 1;
    QTest::newRow("std::terminate") << 2;
}

// A program that ends without closing its port leaves it free, for an
// ordinary user too: the exclusive flag must not outlive the process.
void tst_Serial::portReleasedHoweverTheProcessEnds()
{
    QFETCH(int, end);
    if (::geteuid() != 0) {
        QSKIP("the exclusive flag stops only users other than root");
    }
    PtyPair pty;
    QVERIFY(pty.isOpen());
    QCOMPARE(::fchmod(pty.slave, 0666), 0);

    // The child opens the port and ends without closing it; the parent keeps its own master and
    // slave open, so the terminal, with any flag left on it, outlives the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!isUsable(ports.CreateFileA(pty.path))) {
            ::_exit(100);
        }
        // None of these unwinds the stack. exit() runs the atexit handlers, quick_exit() only
        // those of at_quick_exit, and std::terminate() by default ends in SIGABRT with neither.
        switch (end) {
        case 0:
            std::exit(0);
        case 1:
            std::quick_exit(0);
        default:
            std::signal(SIGABRT, SIG_DFL); // not the test framework's crash report
            std::terminate();
        }
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Death by signal is expected in the std::terminate row, so only exit status 100, the child's
    // sign that its open failed, is refused.
    QVERIFY(!WIFEXITED(status) || WEXITSTATUS(status) != 100);
    QCOMPARE(openAsNobody(pty.path), 0);
}

void tst_Serial::notATerminal_data()
{
    QTest::addColumn<bool>("regularFile");

    QTest::newRow("/dev/null") << false;
    QTest::newRow("regular file") << true;
}

void tst_Serial::notATerminal()
{
    QFETCH(bool, regularFile);

    std::string path = "/dev/null";
    if (regularFile) {
        QVERIFY(tempDir.isValid());
        path = tempDir.filePath("port").toStdString();
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Opening succeeds although the path is no terminal; it is the first request for line settings
    // that fails, with ENOTTY.
    PortGuard port(ports.CreateFileA(path));
    QVERIFY(isUsable(port.h));
    Dcb dcb;
    dcb.DCBlength = DcbLength;
    QVERIFY(!ports.GetCommState(port.h, dcb));
    QCOMPARE(ports.GetLastError(), std::uint32_t(ENOTTY));
    QVERIFY(ports.CloseHandle(port.h));
    port.h = InvalidHandle;
}

void tst_Serial::handleNeverZero()
{
    Handle h = InvalidHandle;
    bool zeroStayedFree = false;
    {
        DescriptorGuard stdinGuard(0);
        ::close(0);
        // open() hands out the lowest free number, so with descriptor 0 just closed a plain open
        // would land on it. The backend has to keep its port off that number.
        h = ports.CreateFileA("/dev/null");
        zeroStayedFree = ::fcntl(0, F_GETFD) == -1;
    }
    PortGuard port(h);
    QVERIFY(isUsable(h));
    QVERIFY(zeroStayedFree);
    // The handle names the device, not a stray descriptor.
    Dcb dcb;
    dcb.DCBlength = DcbLength;
    QVERIFY(!ports.GetCommState(h, dcb));
    QCOMPARE(ports.GetLastError(), std::uint32_t(ENOTTY));
}

void tst_Serial::readTimeouts_data()
{
    QTest::addColumn<bool>("throughSer2Net");
    QTest::addColumn<uint>("interval");
    QTest::addColumn<uint>("multiplier");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("trickled");
    QTest::addColumn<int>("expectedRead");
    QTest::addColumn<int>("expectedLeft");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // Every read asks for 1000 bytes. The long interval in the first row
    // would show if the read waited for anything once its count was in. The
    // same rules hold for the pty itself and for it behind ser2net (socket://).
    for (const bool throughSer2Net : {false, true}) {
        const auto row = [throughSer2Net](const char *name) -> QTestData & {
            return QTest::addRow("%s%s", throughSer2Net ? "socket: " : "", name) << throughSer2Net;
        };
        row("count reached at once") << 2000u << 1u << 1500 << 0 << 1000 << 500 << 0 << 500;
        row("interval after waiting bytes") << 100u << 1u << 10 << 0 << 10 << 0 << 80 << 600;
        // The total limit is 1 ms x 1000 bytes + 0 = 1000 ms. Ending no earlier than 900 shows
        // that the 100 ms interval does not start before a first byte.
        row("total with nothing") << 100u << 1u << 0 << 0 << 0 << 0 << 900 << 2000;
        // The bytes come at about 0, 50 and so on to 250 ms, and 250 ms of silence then end the
        // read near 500. An interval not restarted by each byte would end it at about 250, below
        // the 380 allowed.
        row("bytes 50 ms apart keep it going") << 250u << 1u << 0 << 6 << 6 << 0 << 380 << 1500;
        // MaxTimeout with a zero multiplier and constant means no waiting: the read takes what is
        // there, even nothing.
        row("defaults: at once with nothing") << MaxTimeout << 0u << 0 << 0 << 0 << 0 << 0 << 500;
        row("defaults: at once with bytes") << MaxTimeout << 0u << 3 << 0 << 3 << 0 << 0 << 500;
    }
}

void tst_Serial::readTimeouts()
{
    QFETCH(bool, throughSer2Net);
    QFETCH(uint, interval);
    QFETCH(uint, multiplier);
    QFETCH(int, waiting);
    QFETCH(int, trickled);
    QFETCH(int, expectedRead);
    QFETCH(int, expectedLeft);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    PtyPair pty;
    QVERIFY(pty.isOpen());
    Ser2NetServer server(QString::fromStdString(pty.path));
    if (throughSer2Net) {
        VERIFY_SER2NET(server);
    }
    PortGuard port(
        ports.CreateFileA((throughSer2Net ? server.socketUrl().toStdString() : pty.path)));
    QVERIFY(isUsable(port.h));
    QVERIFY(configureForSwitch(port.h));
    if (throughSer2Net) {
        // A first byte read, as the link's open drains the port: from then
        // on the connection's data are the switch's and nothing is held back.
        QVERIFY(pty.send("x"));
        QTRY_COMPARE(waitingBytes(port.h), 1u);
        char first = 0;
        std::uint32_t read = 0;
        QVERIFY(ports.ReadFile(port.h, &first, 1, &read) && read == 1);
    }
    // The "defaults" rows read with the time-outs the port was opened with.
    if (interval != MaxTimeout || multiplier != 0) {
        CommTimeouts timeouts;
        QVERIFY(ports.GetCommTimeouts(port.h, timeouts));
        timeouts.ReadIntervalTimeout = interval;
        timeouts.ReadTotalTimeoutMultiplier = multiplier;
        QVERIFY(ports.SetCommTimeouts(port.h, timeouts));
    }

    const QByteArray sent = pattern(waiting + trickled);
    QVERIFY(pty.send(sent.left(waiting)));
    // The waiting bytes must be in before the clock starts, or their travel, through ser2net as
    // well, would count as read time.
    QTRY_COMPARE(waitingBytes(port.h), std::uint32_t(waiting));

    std::thread sender([&] {
        for (int i = 0; i < trickled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 0 : 50));
            pty.send(sent.mid(waiting + i, 1));
        }
    });
    QByteArray received(1000, '\0');
    std::uint32_t read = 0;
    QElapsedTimer timer;
    timer.start();
    const bool ok = ports.ReadFile(port.h, received.data(), 1000, &read);
    const qint64 elapsed = timer.elapsed();
    // Joined before the checks: a failing one returns from the test, and destroying a thread still
    // joinable calls std::terminate.
    sender.join();

    QVERIFY(ok);
    QCOMPARE(int(read), expectedRead);
    QCOMPARE(received.left(read), sent.left(expectedRead));
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, QByteArray::number(elapsed) + " ms");
    QCOMPARE(waitingBytes(port.h), std::uint32_t(expectedLeft));
}

void tst_Serial::vanishedPort()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    PortGuard port(ports.CreateFileA(pty.path));
    QVERIFY(isUsable(port.h));
    QVERIFY(configureForSwitch(port.h));
    // For 1000 bytes these allow a wait of 1 x 1000 + 0 = 1000 ms, so a ReadFile that is back in
    // under 500 was ended by the hang-up.
    CommTimeouts timeouts {100, 1, 0, 0, 0};
    QVERIFY(ports.SetCommTimeouts(port.h, timeouts));
    QCOMPARE(waitingBytes(port.h), 0u);

    pty.closeMaster();

    std::uint32_t count = 0;
    QVERIFY(!ports.ClearCommError(port.h, &count));
    QVERIFY(IsVanishedPortError(ports.GetLastError()));

    char buffer[1000];
    // Starts at 1 so that the check for 0 proves a failed read clears the count.
    std::uint32_t read = 1;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ports.ReadFile(port.h, buffer, sizeof buffer, &read));
    QVERIFY(IsVanishedPortError(ports.GetLastError()));
    QCOMPARE(read, 0u);
    QVERIFY(timer.elapsed() < 500);

    const char frame[] = {0x03, 0x03, 0x00};
    QVERIFY(!ports.WriteFile(port.h, frame, sizeof frame, nullptr));
    QVERIFY(ports.GetLastError() != 0);
    QVERIFY(!ports.LastErrorText().empty());

    QVERIFY(ports.CloseHandle(port.h));
    port.h = InvalidHandle;
}

void tst_Serial::vanishedDuringRead()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    PortGuard port(ports.CreateFileA(pty.path));
    QVERIFY(isUsable(port.h));
    QVERIFY(configureForSwitch(port.h));
    // Interval 100, multiplier 1, constant 5000: a silent read of 1000 bytes may take 6000 ms. The
    // master closes after about 100, so an end below 2000 shows the hang-up wakes a read that is
    // already waiting.
    CommTimeouts timeouts {100, 1, 5000, 0, 0};
    QVERIFY(ports.SetCommTimeouts(port.h, timeouts));

    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.closeMaster();
    });
    char buffer[1000];
    std::uint32_t read = 0;
    QElapsedTimer timer;
    timer.start();
    const bool ok = ports.ReadFile(port.h, buffer, sizeof buffer, &read);
    const qint64 elapsed = timer.elapsed();
    unplug.join();

    QVERIFY(!ok);
    QVERIFY(IsVanishedPortError(ports.GetLastError()));
    QVERIFY2(elapsed < 2000, QByteArray::number(elapsed) + " ms");
}

void tst_Serial::unusableHandles_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("no port") << "none";
    QTest::newRow("failed open") << "invalid";
    QTest::newRow("closed handle") << "closed";
}

// A call on a handle that is no open port touches no descriptor, not even one
// that happens to carry the handle's number, and reports failure.
void tst_Serial::unusableHandles()
{
    QFETCH(QString, kind);

    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const int readEnd = pipeEnds[0];
    Handle h = InvalidHandle;
    int victim = -1;
    PtyPair pty;
    if (kind == "none") {
        h = NoHandle;
        victim = 0;
    } else if (kind == "closed") {
        QVERIFY(pty.isOpen());
        h = ports.CreateFileA(pty.path);
        QVERIFY(isUsable(h));
        QVERIFY(ports.CloseHandle(h));
        // The closed handle's value is taken as the descriptor number, now free for the pipe. The
        // failed-open row has no such number; it keeps victim at -1 and skips the descriptor
        // checks.
        victim = int(h);
    }
    std::unique_ptr<DescriptorGuard> victimGuard;
    if (victim >= 0) {
        victimGuard = std::make_unique<DescriptorGuard>(victim);
        // The pipe's write end now sits on the handle's number. The original is closed just below,
        // which leaves victim the only write end.
        QCOMPARE(::dup2(pipeEnds[1], victim), victim);
    }
    ::close(pipeEnds[1]);

    const auto failsWithBadHandle = [](bool result) {
        // The argument is evaluated before the lambda's body, so the last error read here belongs
        // to the call being checked.
        return !result && ports.GetLastError() == std::uint32_t(EBADF);
    };
    Dcb dcb;
    dcb.DCBlength = DcbLength;
    QVERIFY(failsWithBadHandle(ports.GetCommState(h, dcb)));
    QVERIFY(failsWithBadHandle(ports.SetCommState(h, dcb)));
    for (Escape e : {Escape::SetDtr, Escape::SetRts, Escape::ClrRts, Escape::ClrDtr}) {
        QVERIFY(failsWithBadHandle(ports.EscapeCommFunction(h, e)));
    }
    CommTimeouts timeouts;
    QVERIFY(failsWithBadHandle(ports.GetCommTimeouts(h, timeouts)));
    QVERIFY(failsWithBadHandle(ports.SetCommTimeouts(h, timeouts)));
    std::uint32_t count = 7;
    QVERIFY(failsWithBadHandle(ports.ClearCommError(h, &count)));
    QVERIFY(failsWithBadHandle(ports.ClearCommError(h, nullptr)));
    char buffer[16];
    std::uint32_t read = 7;
    QVERIFY(failsWithBadHandle(ports.ReadFile(h, buffer, sizeof buffer, &read)));
    QCOMPARE(read, 0u);
    QVERIFY(failsWithBadHandle(ports.WriteFile(h, "\x03\x03\x00", 3, nullptr)));
    QVERIFY(failsWithBadHandle(ports.CloseHandle(h)));

    if (victim >= 0) {
        QVERIFY(::fcntl(victim, F_GETFD) != -1);
        pollfd p {readEnd, POLLIN, 0};
        // Nothing to report on the read end means no call wrote into the pipe, and none closed its
        // last write end, which would show as POLLHUP.
        QCOMPARE(::poll(&p, 1, 0), 0);
    }
    victimGuard.reset();
    ::close(readEnd);
}

void tst_Serial::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1") << "COM1"
                          << "/dev/ttyS0";
    QTest::newRow("device form") << "\\\\.\\COM1"
                                 << "/dev/ttyS0";
    // COM numbers count from 1 and ttyS numbers from 0, so 12 becomes 11.
    QTest::newRow("two digits") << "\\\\.\\COM12"
                                << "/dev/ttyS11";
    QTest::newRow("lower case") << "com3"
                                << "/dev/ttyS2";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("relative path") << "./COM1"
                                   << "./COM1";
    QTest::newRow("no number") << "COM"
                               << "COM";
    // Counting down from 0 would give no valid ttyS number, so the name is passed through as it
    // is.
    QTest::newRow("number zero") << "COM0"
                                 << "COM0";
    QTest::newRow("trailing text") << "COM1x"
                                   << "COM1x";
    // Too many digits for a 64-bit integer; the name comes back unchanged instead of as an
    // overflowed device number.
    QTest::newRow("huge number") << "COM99999999999999999999"
                                 << "COM99999999999999999999";
    QTest::newRow("device prefix only") << "\\\\.\\"
                                        << "\\\\.\\";
}

void tst_Serial::portNames()
{
    QFETCH(QString, name);
    QFETCH(QString, path);

    QCOMPARE(QString::fromStdString(posixDevicePath(name.toStdString())), path);
}

void tst_Serial::vanishedPortCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("vanished");

    QTest::newRow("EIO") << EIO << true;
    QTest::newRow("ENXIO") << ENXIO << true;
    QTest::newRow("ENODEV") << ENODEV << true;
    // EBUSY and the codes below do not mean that an open port has gone: it may be held, not found,
    // no terminal or a bad handle.
    QTest::newRow("EBUSY") << EBUSY << false;
    QTest::newRow("ENOENT") << ENOENT << false;
    QTest::newRow("ENOTTY") << ENOTTY << false;
    QTest::newRow("EBADF") << EBADF << false;
}

void tst_Serial::vanishedPortCodes()
{
    QFETCH(int, code);
    QFETCH(bool, vanished);

    QCOMPARE(IsVanishedPortError(std::uint32_t(code)), vanished);
    QVERIFY(!SystemMessage(std::uint32_t(code)).empty());
}

QTEST_GUILESS_MAIN(tst_Serial)
#include "tst_serial.moc"
