// The port connection: opening by the settings file's name, the line
// settings, the drain, closing, and the error boxes of a failed open.

#include "form_parts.h"
#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "port_locks_posix.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "system_error_text.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Expected texts are built from the same function the program uses, so the tests do not depend on
// the system's language.
QString systemText(std::uint32_t code)
{
    return QString::fromLocal8Bit(serial::SystemErrorText(code));
}

// Bytes waiting in the terminal, as any descriptor of it tells.
int waitingAt(int fd)
{
    // FIONREAD counts without reading, so asking does not disturb the test. A failed call gives
    // -1, which matches no expected count.
    int waiting = -1;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// There are two values that are no port: NoHandle before an open and after a close, InvalidHandle
// after a failed open.
bool usable(serial::Handle handle)
{
    return handle != serial::NoHandle && handle != serial::InvalidHandle;
}

} // namespace

class tst_Port : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensPtyRawAtSwitchSettings();
    void reopenLogsSecondPortOpened();
    void closeLogsPortClosedEveryTime();
    void failedOpen_data();
    void failedOpen();
    void notATtyIsNotKept_data();
    void notATtyIsNotKept();
    void configurationFailureClosesHandle_data();
    void configurationFailureClosesHandle();
    void portNameFromSettings_data();
    void portNameFromSettings();
    void drainLeavesWhatIsBeyondThousandBytes();
    void endOfProgramDropsRtsThenDtrThenCloses();
    void callsWithoutPortTouchNothing();

private:
    LinkSession &link() { return fixture->link; }
    ConsoleLog &console() { return fixture->console; }

    QTemporaryDir dir;
    // Declared before the fixture, which is given a reference to it. Members are destroyed in
    // reverse order, so the backend outlives the session that calls it.
    std::unique_ptr<RecordingBackend> recording;
    std::unique_ptr<LinkFixture> fixture;
};

void tst_Port::init()
{
    // A new backend for each test drops the recorded calls and the planned failures of the last
    // one. The old fixture is already gone by then, through cleanup().
    recording = std::make_unique<RecordingBackend>();
    fixture = std::make_unique<LinkFixture>(*recording);
}

void tst_Port::cleanup()
{
    fixture.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Port::opensPtyRawAtSwitchSettings()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    // A terminal left cooked and at other settings, so that every check below
    // shows what the open changed.
    termios cooked {};
    // The settings belong to the terminal, not to a descriptor. What is set through the pty's own
    // descriptor is what the port finds, and the result can be read back the same way.
    QCOMPARE(tcgetattr(pty.slaveFd(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST;
    // Seven bits, parity and one stop bit: each differs from the 8 bits, no parity and two stop
    // bits expected after the open.
    cooked.c_cflag = (cooked.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB;
    cfsetspeed(&cooked, B38400);
    QCOMPARE(tcsetattr(pty.slaveFd(), TCSANOW, &cooked), 0);

    QVERIFY(link().OpenPort());

    QVERIFY(console().errors.isEmpty());
    QCOMPARE(console().lines, QStringList {"Port opened"});
    QCOMPARE(link().LastError().kind, LinkError::Kind::None);
    QVERIFY(link().PortOpen());
    QVERIFY(usable(link().ComHandle()));

    termios settings {};
    QCOMPARE(tcgetattr(pty.slaveFd(), &settings), 0);
    QCOMPARE(cfgetispeed(&settings), speed_t(B9600));
    QCOMPARE(cfgetospeed(&settings), speed_t(B9600));
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & PARENB, tcflag_t(0));
    // CSTOPB set means two stop bits.
    QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(CSTOPB));
    QCOMPARE(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t(0));
    // Any of the CR and LF flags would change or drop line ends on input, and XON/XOFF would take
    // two byte values out of the data.
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
}

void tst_Port::reopenLogsSecondPortOpened()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());

    link().OpenPort();
    link().OpenPort();

    QVERIFY(console().errors.isEmpty());
    // The second open closes the first handle silently: there is no "Port closed" between the two
    // lines.
    QCOMPARE(console().lines, (QStringList {"Port opened", "Port opened"}));
    QVERIFY(link().PortOpen());
    // The first handle was closed: the exclusive open would have failed otherwise.
    QVERIFY(usable(link().ComHandle()));
}

void tst_Port::closeLogsPortClosedEveryTime()
{
    // Nothing is open yet, and the line is logged all the same.
    link().ClosePort();
    QCOMPARE(console().lines, QStringList {"Port closed"});

    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    link().OpenPort();
    link().ClosePort();
    QVERIFY(!link().PortOpen());
    // A close leaves NoHandle, not the InvalidHandle of a failed open.
    QCOMPARE(link().ComHandle(), serial::NoHandle);
    link().ClosePort();
    // Newest first: read from the end, these are the close without a port, the open, its close and
    // one more close.
    QCOMPARE(console().lines,
             (QStringList {"Port closed", "Port closed", "Port opened", "Port closed"}));

    // The port is free again: another program can take it.
    const int other = ::open(QFile::encodeName(pty.path()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    // LOCK_NB makes a lock still held by the link fail at once instead of blocking the test.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

void tst_Port::failedOpen_data()
{
    // Any text here makes the test lock the pty before the open; an empty one leaves it free.
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<std::uint32_t>("error");
    QTest::addColumn<QString>("reason");
    // The system's table of locks names the holder of an flock().
    QTest::newRow("held by another program")
        << "lock" << true << serial::PortHeldCode(::getpid())
        << QString::fromLocal8Bit(serial::PortHeldMessage(::getpid()));
    // No lock is involved: the path does not exist, so the system's own error and text are
    // expected.
    QTest::newRow("no such port") << "" << false << std::uint32_t(ENOENT) << systemText(ENOENT);
}

void tst_Port::failedOpen()
{
    QFETCH(QString, holder);
    QFETCH(bool, exists);
    QFETCH(std::uint32_t, error);
    QFETCH(QString, reason);

    PtySwitch pty;
    VERIFY_PTY(pty);
    int held = -1;
    if (!holder.isEmpty()) {
        held = ::open(QFile::encodeName(pty.path()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        // An flock() belongs to the open file, not to the process, so this second descriptor keeps
        // the link out although both are in the same program. For the same reason the expected
        // holder is the test's own process number.
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    fixture->usePort(exists ? pty.path() : dir.path() + QStringLiteral("/no-such-port"));

    QVERIFY(!link().OpenPort());

    // Exactly one box, with the failed call, a carriage return and the reason.
    QCOMPARE(console().errors,
             QStringList {QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r") + reason});
    QCOMPARE(link().LastError().kind, LinkError::Kind::Open);
    QCOMPARE(link().LastError().systemError, error);
    QVERIFY(console().lines.isEmpty());
    QVERIFY(!link().PortOpen());
    QCOMPARE(link().ComHandle(), serial::InvalidHandle);
    // Released only now, because closing the descriptor drops the lock the open had to run into.
    if (held >= 0) {
        ::close(held);
    }
}

void tst_Port::notATtyIsNotKept_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("/dev/null") << "/dev/null";
    // An empty path tells the test to create a file of its own in the temporary directory.
    QTest::newRow("regular file") << "";
}

void tst_Port::notATtyIsNotKept()
{
    QFETCH(QString, path);
    if (path.isEmpty()) {
        path = dir.path() + QStringLiteral("/plain-file");
        // The file is closed again at the end of this block, before the port is opened on it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    fixture->usePort(path);

    link().OpenPort();

    // Both paths can be opened, so the failure comes one step later, when the terminal settings
    // are read: ENOTTY from GetCommState, not an error of CreateFile.
    QCOMPARE(console().errors,
             QStringList {QStringLiteral("ComHandle GetCommState ") + systemText(ENOTTY)});
    QVERIFY(console().lines.isEmpty());
    QVERIFY(!link().PortOpen());
    QCOMPARE(link().ComHandle(), serial::InvalidHandle);
}

void tst_Port::configurationFailureClosesHandle_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::newRow("SetCommState") << "SetCommState"
                                  << "ComHandle SetCommState ";
    // The text writes "TimeOuts" where the call's name has "Timeouts". It is compared letter by
    // letter.
    QTest::newRow("GetCommTimeouts") << "GetCommTimeouts"
                                     << "ComHandle GetCommTimeOuts ";
    QTest::newRow("SetCommTimeouts") << "SetCommTimeouts"
                                     << "ComHandle SetCommTimeOuts ";
}

void tst_Port::configurationFailureClosesHandle()
{
    QFETCH(QString, call);
    QFETCH(QString, text);
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    // The pty is real, so the steps before the chosen call succeed and only that one reports EIO.
    recording->failures[call] = EIO;

    link().OpenPort();

    QCOMPARE(console().errors, QStringList {text + systemText(EIO)});
    QVERIFY(console().lines.isEmpty());
    QVERIFY(!link().PortOpen());
    QCOMPARE(link().ComHandle(), serial::InvalidHandle);
    // The handle was already open when the step failed, so closing it has to be the last call
    // made. Otherwise the port would stay taken.
    QCOMPARE(recording->calls.last(), QStringLiteral("CloseHandle"));
}

void tst_Port::portNameFromSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no settings file") << QByteArray() << QByteArray("\\\\.\\COM1");
    QTest::newRow("port=COM3") << QByteArray("[init]\nport=COM3\n") << QByteArray("COM3");
    // An empty value is passed on as it is. The default name is for the case without a settings
    // file.
    QTest::newRow("empty port=") << QByteArray("[init]\nport=\n") << QByteArray();
}

// The window names the port from its settings file, read at the open.
void tst_Port::portNameFromSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, name);
    ProgramPaths paths;
    // The directory is given with its closing slash. The settings file's path is made from this
    // and the base name.
    paths.ProgramDir = QFile::encodeName(dir.path()).toStdString() + '/';
    paths.ProgramBaseName = "korvane";
    QFile file(QFile::decodeName(QByteArray::fromStdString(paths.SettingsFilePath().string())));
    if (settings.isEmpty()) {
        // The directory is shared by the rows, so a file left there earlier would turn this into a
        // different case.
        QVERIFY(!file.exists() || file.remove());
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings);
        // Closing writes out the buffered text, so the window finds the whole file when it opens
        // the port.
        file.close();
    }
    // Must exist before the open below, whose failure brings up the one box that is counted
    // afterwards.
    ModalWatcher boxes;
    // No real serial port of this machine is ever touched.
    recording->failures[QStringLiteral("CreateFileA")] = ENOENT;
    MainWindow form(paths, *recording);

    Choose(form, "Open1");

    // The name is recorded although the call was made to fail, so it can be checked without any
    // port.
    QCOMPARE(QByteArray::fromStdString(recording->lastPortName), name);
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY(!form.Link().PortOpen());
    QCOMPARE(form.Link().ComHandle(), serial::InvalidHandle);
}

void tst_Port::drainLeavesWhatIsBeyondThousandBytes()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    pty.endpoint().sendUnsolicited(QByteArray(1500, 'x'));
    // All 1500 bytes have to be there before the open. Any that came later would escape the drain
    // and change the count left over.
    QTRY_COMPARE(waitingAt(pty.slaveFd()), 1500);

    link().OpenPort();

    std::uint32_t waiting = 0;
    QVERIFY(serial::nativeBackend().ClearCommError(link().ComHandle(), &waiting));
    // The open takes at most 1000 bytes off the input: 1500 - 1000 = 500. The rest is not
    // discarded and would reach the first poll.
    QCOMPARE(waiting, 500u);
}

void tst_Port::endOfProgramDropsRtsThenDtrThenCloses()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    link().OpenPort();
    QVERIFY(link().PortOpen());
    // Forgets the calls made by the open, so the list below holds those of the release alone.
    recording->calls.clear();

    link().ReleasePort();

    // The order matters: both lines can only be dropped through a handle that is still open, so
    // the close comes last.
    QCOMPARE(
        recording->calls,
        (QStringList {"EscapeCommFunction(ClrRts)", "EscapeCommFunction(ClrDtr)", "CloseHandle"}));
    QCOMPARE(link().ComHandle(), serial::NoHandle);
}

// Never opened (no handle), and after a failed open (the invalid handle).
void tst_Port::callsWithoutPortTouchNothing()
{
    for (const bool failedOpen : {false, true}) {
        // Declared before the session that uses it, so it is destroyed after it.
        RecordingBackend calls;
        LinkFixture session(calls);
        if (failedOpen) {
            session.usePort(dir.path() + QStringLiteral("/no-such-port"));
            session.link.OpenPort();
            QCOMPARE(session.console.errors.size(), 1);
        }
        // Taken before the release, which may change it, so that the native calls below are tried
        // with both values that are no port.
        const serial::Handle handle = session.link.ComHandle();
        QCOMPARE(handle, failedOpen ? serial::InvalidHandle : serial::NoHandle);
        calls.calls.clear();
        session.link.ReleasePort();
        // With no port nothing is closed; the escapes are made and fail harmlessly.
        QCOMPARE(calls.calls.count(QStringLiteral("CloseHandle")), failedOpen ? 1 : 0);
        std::uint32_t waiting = 0;
        // The native backend itself has to refuse either value, by returning false, without
        // relying on its callers to check first.
        QVERIFY(!serial::nativeBackend().ClearCommError(handle, &waiting));
        QVERIFY(!serial::nativeBackend().WriteFile(handle, "x", 1, &waiting));
    }
}

QTEST_MAIN(tst_Port)
#include "tst_port.moc"
