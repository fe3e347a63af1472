// The port connection: opening by the settings file's name, the line
// settings, the drain, closing, and the error boxes of a failed open.

#include "console_log.h"
#include "link_fixture.h"
#include "modal_watcher.h"
#include "port_connection.h"
#include "program_paths.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "shell.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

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
    void writeSettings(const QByteArray &content);
    void usePort(const QString &path) { WriteSettingsForPort(dir.path(), path); }

    QTemporaryDir dir;
    ConsoleLog console;
};

void tst_Port::init()
{
    ProgramDir = dir.path() + QLatin1Char('/');
    ProgramBaseName = QStringLiteral("korvane");
    QFile::remove(SettingsFilePath());
    console = ConsoleLog();
}

void tst_Port::cleanup()
{
    if (ComHandle != serial::NoHandle && ComHandle != serial::InvalidHandle) {
        serial::CloseHandle(ComHandle);
    }
    ComHandle = serial::NoHandle;
    PortOpen = false;
    QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

void tst_Port::writeSettings(const QByteArray &content)
{
    QFile file(SettingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void tst_Port::opensPtyRawAtSwitchSettings()
{
    PtySwitch pty;
    usePort(pty.path());
    ModalWatcher boxes;
    // A terminal left cooked and at other settings, so that every check below
    // shows what the open changed.
    termios cooked {};
    QCOMPARE(tcgetattr(pty.slaveFd(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST;
    cooked.c_cflag = (cooked.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB;
    cfsetspeed(&cooked, B38400);
    QCOMPARE(tcsetattr(pty.slaveFd(), TCSANOW, &cooked), 0);

    OpenPort(console);

    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(console.lines, QStringList {"Port opened"});
    QVERIFY(PortOpen);
    QVERIFY(ComHandle != serial::NoHandle && ComHandle != serial::InvalidHandle);

    termios settings {};
    QCOMPARE(tcgetattr(pty.slaveFd(), &settings), 0);
    QCOMPARE(cfgetispeed(&settings), speed_t(B9600));
    QCOMPARE(cfgetospeed(&settings), speed_t(B9600));
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(CSTOPB));
    QCOMPARE(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
}

void tst_Port::reopenLogsSecondPortOpened()
{
    PtySwitch pty;
    usePort(pty.path());
    ModalWatcher boxes;

    OpenPort(console);
    const serial::Handle first = ComHandle;
    OpenPort(console);

    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(console.lines, (QStringList {"Port opened", "Port opened"}));
    QVERIFY(PortOpen);
    // The first handle was closed: the exclusive open would have failed otherwise.
    QVERIFY(ComHandle != serial::InvalidHandle);
    Q_UNUSED(first);
}

void tst_Port::closeLogsPortClosedEveryTime()
{
    ClosePort(console);
    QCOMPARE(console.lines, QStringList {"Port closed"});

    PtySwitch pty;
    usePort(pty.path());
    OpenPort(console);
    ClosePort(console);
    QVERIFY(!PortOpen);
    QCOMPARE(ComHandle, serial::NoHandle);
    ClosePort(console);
    QCOMPARE(console.lines,
             (QStringList {"Port closed", "Port closed", "Port opened", "Port closed"}));

    // The port is free again: another program can take it.
    const int other = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

void tst_Port::failedOpen_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("error");
    QTest::newRow("held by another program") << "lock" << true << EBUSY;
    QTest::newRow("no such port") << "" << false << ENOENT;
}

void tst_Port::failedOpen()
{
    QFETCH(QString, holder);
    QFETCH(bool, exists);
    QFETCH(int, error);

    PtySwitch pty;
    int held = -1;
    if (!holder.isEmpty()) {
        held = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    usePort(exists ? pty.path() : dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;

    OpenPort(console);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen()[0].text,
             QStringLiteral("CreateFile INVALID_HANDLE_VALUE\n") + SystemErrorText(error));
    QVERIFY(console.lines.isEmpty());
    QVERIFY(!PortOpen);
    QCOMPARE(ComHandle, serial::InvalidHandle);
    if (held >= 0) {
        ::close(held);
    }
}

void tst_Port::notATtyIsNotKept_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("regular file") << "";
}

void tst_Port::notATtyIsNotKept()
{
    QFETCH(QString, path);
    if (path.isEmpty()) {
        path = dir.path() + QStringLiteral("/plain-file");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    usePort(path);
    ModalWatcher boxes;

    OpenPort(console);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].text,
             QStringLiteral("ComHandle GetCommState ") + SystemErrorText(ENOTTY));
    QVERIFY(console.lines.isEmpty());
    QVERIFY(!PortOpen);
    QCOMPARE(ComHandle, serial::InvalidHandle);
}

void tst_Port::configurationFailureClosesHandle_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::newRow("SetCommState") << "SetCommState"
                                  << "ComHandle SetCommState ";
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
    usePort(pty.path());
    ModalWatcher boxes;
    RecordingBackend backend;
    backend.failures[call] = EIO;

    OpenPort(console);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].text, text + SystemErrorText(EIO));
    QVERIFY(console.lines.isEmpty());
    QVERIFY(!PortOpen);
    QCOMPARE(ComHandle, serial::InvalidHandle);
    QCOMPARE(backend.calls.last(), QStringLiteral("CloseHandle"));
}

void tst_Port::portNameFromSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no settings file") << QByteArray() << QByteArray("\\\\.\\COM1");
    QTest::newRow("port=COM3") << QByteArray("[init]\nport=COM3\n") << QByteArray("COM3");
    QTest::newRow("empty port=") << QByteArray("[init]\nport=\n") << QByteArray();
}

void tst_Port::portNameFromSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, name);
    if (!settings.isEmpty()) {
        writeSettings(settings);
    }
    ModalWatcher boxes;
    RecordingBackend backend;
    // No real serial port of this machine is ever touched.
    backend.failures[QStringLiteral("CreateFileA")] = ENOENT;

    OpenPort(console);

    QCOMPARE(QByteArray::fromStdString(backend.lastPortName), name);
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY(!PortOpen);
    QCOMPARE(ComHandle, serial::InvalidHandle);
}

void tst_Port::drainLeavesWhatIsBeyondThousandBytes()
{
    PtySwitch pty;
    usePort(pty.path());
    pty.endpoint().sendUnsolicited(QByteArray(1500, 'x'));
    QTest::qWait(200);

    OpenPort(console);

    std::uint32_t waiting = 0;
    QVERIFY(serial::ClearCommError(ComHandle, &waiting));
    QCOMPARE(waiting, 500u);
}

void tst_Port::endOfProgramDropsRtsThenDtrThenCloses()
{
    PtySwitch pty;
    usePort(pty.path());
    OpenPort(console);
    RecordingBackend backend;

    ReleasePort();

    QCOMPARE(
        backend.calls,
        (QStringList {"EscapeCommFunction(ClrRts)", "EscapeCommFunction(ClrDtr)", "CloseHandle"}));
    ComHandle = serial::NoHandle;
}

void tst_Port::callsWithoutPortTouchNothing()
{
    for (const serial::Handle handle : {serial::NoHandle, serial::InvalidHandle}) {
        ComHandle = handle;
        RecordingBackend backend;
        ReleasePort();
        // With no port nothing is closed; the escapes are made and fail harmlessly.
        QCOMPARE(backend.calls.count(QStringLiteral("CloseHandle")),
                 handle == serial::NoHandle ? 0 : 1);
        std::uint32_t waiting = 0;
        QVERIFY(!serial::ClearCommError(handle, &waiting));
        QVERIFY(!serial::WriteFile(handle, "x", 1, &waiting));
    }
}

QTEST_MAIN(tst_Port)
#include "tst_port.moc"
