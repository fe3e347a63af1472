// The port against the serial programs people use beside Korvane, started
// by the test on the same pseudo-terminal: picocom (flock), minicom and cu
// (UUCP lock files). Each is refused while Korvane holds the port, and
// Korvane, naming the holder, while one of them does; lock files of ended
// processes are taken over, a lock folder that cannot be written stops
// nothing, and no lock outlives the port. The lock folder is a private one,
// mounted for this test alone.

#include "link_fixture.h"
#include "port_locks_posix.h"
#include "private_mounts.h"
#include "pty_switch.h"
#include "terminal_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString OpenFailed = QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r");
const QString LockFolder = QString::fromLatin1(serial::UucpLockFolder);

QString heldBy(pid_t pid)
{
    return OpenFailed + QString::fromLocal8Bit(serial::PortHeldMessage(pid));
}

QStringList lockFiles()
{
    return QDir(LockFolder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray lockContent(pid_t pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// A process number nobody has: one of a child that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// How each program is run on a port, what it says once it has the port, and
// what it says when it is refused.
struct Program
{
    QStringList command;
    QByteArray ready;
    QByteArray refused;
};

Program programFor(const QString &name, const QString &port)
{
    if (name == QLatin1String("picocom")) {
        return {{name, port}, "Terminal ready", "cannot lock"};
    }
    if (name == QLatin1String("minicom")) {
        return {{name, QStringLiteral("-D"), port}, "Welcome to minicom", "is locked"};
    }
    return {{name, QStringLiteral("-l"), port, QStringLiteral("-s"), QStringLiteral("9600")},
            "Connected.",
            "Line in use"};
}

} // namespace

class tst_PortLocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void otherProgramRefusedWhileKorvaneHolds_data();
    void otherProgramRefusedWhileKorvaneHolds();
    void korvaneRefusedWhileOtherProgramHolds_data();
    void korvaneRefusedWhileOtherProgramHolds();
    void lockFilesOfEndedProcessesAreTaken_data();
    void lockFilesOfEndedProcessesAreTaken();
    void lockFolderThatCannotBeWrittenStopsNothing_data();
    void lockFolderThatCannotBeWrittenStopsNothing();
    void everyCloseReleasesTheLocks();
    void korvanectlLeavesNoLockBehind();

private:
    // The port under the name a row asks for: the terminal's own, or a
    // symbolic link to it, as the simulator makes one.
    QString portName(const QString &by) const
    {
        return by == QLatin1String("link") ? link : pty->path();
    }
    QString ptsNumber() const { return pty->path().section('/', -1); }
    QString mountLockFolder(const char *options);

    QTemporaryDir dir;
    std::unique_ptr<PtySwitch> pty;
    QString link;
    bool privateFolder = false;
};

QString tst_PortLocks::mountLockFolder(const char *options)
{
    ::umount2(serial::UucpLockFolder, MNT_DETACH);
    if (::mount("tmpfs", serial::UucpLockFolder, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        return MountFailure("tmpfs", LockFolder);
    }
    return {};
}

void tst_PortLocks::initTestCase()
{
    for (const char *program : {"picocom", "minicom", "cu"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/test.sh installs it)")
                                .arg(QLatin1String(program))));
    }
    const QString failure = EnterPrivateMounts();
    if (!failure.isEmpty()) {
        QSKIP(qPrintable(failure));
    }
    QVERIFY(dir.isValid());
    QCOMPARE(mountLockFolder("mode=1777"), QString());
    privateFolder = true;
}

void tst_PortLocks::init()
{
    QVERIFY(privateFolder);
    pty = std::make_unique<PtySwitch>();
    VERIFY_PTY(*pty);
    // cu opens the line as the uucp user.
    QCOMPARE(::chmod(QFile::encodeName(pty->path()).constData(), 0666), 0);
    link = dir.filePath(QStringLiteral("ttyKORVANE"));
    QFile::remove(link);
    QVERIFY(QFile::link(pty->path(), link));
}

void tst_PortLocks::cleanup()
{
    pty.reset();
    QCOMPARE(lockFiles(), QStringList());
}

void tst_PortLocks::otherProgramRefusedWhileKorvaneHolds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("korvaneBy");
    QTest::addColumn<QString>("programBy");
    for (const char *program : {"picocom", "minicom", "cu"}) {
        for (const char *korvaneBy : {"device", "link"}) {
            for (const char *programBy : {"device", "link"}) {
                // A lock file names the device as the program was given it:
                // a link's name is known only to who uses it (picocom's
                // flock sees through links).
                if (qstrcmp(program, "picocom") != 0 && qstrcmp(korvaneBy, "device") == 0
                    && qstrcmp(programBy, "link") == 0) {
                    continue;
                }
                QTest::addRow("%s by %s, Korvane by %s", program, programBy, korvaneBy)
                    << program << korvaneBy << programBy;
            }
        }
    }
}

void tst_PortLocks::otherProgramRefusedWhileKorvaneHolds()
{
    QFETCH(QString, program);
    QFETCH(QString, korvaneBy);
    QFETCH(QString, programBy);

    LinkFixture fixture;
    fixture.usePort(portName(korvaneBy));
    QVERIFY2(fixture.link.OpenPort(), qPrintable(fixture.console.errors.join('|')));

    const Program other = programFor(program, portName(programBy));
    TerminalProgram run;
    QVERIFY(run.start(other.command));
    QVERIFY2(run.waitForOutput(other.refused), run.output().constData());
    QVERIFY(run.waitForEnd());
    QVERIFY(!run.output().contains(other.ready));

    // The switch is still Korvane's.
    QVERIFY(fixture.link.Transact(ToFrame(QByteArray::fromHex("0303")), 2));
    fixture.link.ClosePort();
}

void tst_PortLocks::korvaneRefusedWhileOtherProgramHolds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("korvaneBy");
    QTest::addColumn<QString>("programBy");
    for (const char *program : {"picocom", "minicom", "cu"}) {
        QTest::addRow("%s", program) << program << "device"
                                     << "device";
        QTest::addRow("%s by device, Korvane by link", program) << program << "link"
                                                                << "device";
    }
    // A lock file under a link's name is not seen from the device's.
    QTest::addRow("picocom by link, Korvane by device") << "picocom"
                                                        << "device"
                                                        << "link";
}

void tst_PortLocks::korvaneRefusedWhileOtherProgramHolds()
{
    QFETCH(QString, program);
    QFETCH(QString, korvaneBy);
    QFETCH(QString, programBy);

    const Program other = programFor(program, portName(programBy));
    TerminalProgram run;
    QVERIFY(run.start(other.command));
    QVERIFY2(run.waitForOutput(other.ready), run.output().constData());

    LinkFixture fixture;
    fixture.usePort(portName(korvaneBy));
    QVERIFY(!fixture.link.OpenPort());
    QCOMPARE(fixture.console.errors, QStringList {heldBy(run.pid())});
    QCOMPARE(fixture.link.LastError().systemError, serial::PortHeldCode(run.pid()));
    QVERIFY(fixture.console.lines.isEmpty());
    QVERIFY(pty->endpoint().frames().isEmpty());

    // Once the program has gone, the port opens.
    run.stop();
    QVERIFY2(fixture.link.OpenPort(), qPrintable(fixture.console.errors.join('|')));
    fixture.link.ClosePort();
}

void tst_PortLocks::lockFilesOfEndedProcessesAreTaken_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const pid_t ended = endedProcess();
    QTest::newRow("minicom's, ten digits") << "pts_" << lockContent(ended);
    QTest::newRow("cu's, ten digits") << "" << lockContent(ended);
    QTest::newRow("binary") << "pts_" << QByteArray(reinterpret_cast<const char *>(&ended), 4);
}

void tst_PortLocks::lockFilesOfEndedProcessesAreTaken()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFile stale(LockFolder + QStringLiteral("/LCK..") + name + ptsNumber());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(content);
    stale.close();

    LinkFixture fixture;
    fixture.usePort(pty->path());
    QVERIFY2(fixture.link.OpenPort(), qPrintable(fixture.console.errors.join('|')));
    QVERIFY(stale.open(QIODevice::ReadOnly));
    QCOMPARE(stale.readAll(), lockContent(::getpid()));
    stale.close();
    fixture.link.ClosePort();
    QVERIFY(!stale.exists());
}

void tst_PortLocks::lockFolderThatCannotBeWrittenStopsNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("missing") << "missing";
}

void tst_PortLocks::lockFolderThatCannotBeWrittenStopsNothing()
{
    QFETCH(QString, folder);
    const bool readOnly = folder == QLatin1String("read-only");
    // A lock folder that is not there: the folder below it, empty, in its place.
    const QString under = QFileInfo(QFileInfo(LockFolder).canonicalFilePath()).path();
    QCOMPARE(readOnly ? mountLockFolder("mode=1777") : BindOver(dir.path(), under), QString());
    if (readOnly) {
        QCOMPARE(::mount("tmpfs", serial::UucpLockFolder, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
                 0);
    }

    LinkFixture fixture;
    fixture.usePort(pty->path());
    const bool opened = fixture.link.OpenPort();
    const QStringList errors = fixture.console.errors;
    const bool transacted =
        opened && fixture.link.Transact(ToFrame(QByteArray::fromHex("0303")), 2);
    fixture.link.ClosePort();

    QCOMPARE(::umount2(readOnly ? serial::UucpLockFolder : QFile::encodeName(under).constData(),
                       MNT_DETACH),
             0);
    QCOMPARE(mountLockFolder("mode=1777"), QString());
    QVERIFY2(opened, qPrintable(errors.join('|')));
    QVERIFY(transacted);
}

void tst_PortLocks::everyCloseReleasesTheLocks()
{
    const QStringList held = {QStringLiteral("LCK..") + ptsNumber(),
                              QStringLiteral("LCK..pts_") + ptsNumber(),
                              QStringLiteral("LCK..ttyKORVANE")};
    LinkFixture fixture;
    fixture.usePort(link);
    const struct
    {
        const char *how;
        std::function<void()> close;
    } closes[] = {
        {"Close COM port", [&] { fixture.link.ClosePort(); }},
        {"the end of the program", [&] { fixture.link.ReleasePort(); }},
        {"an open of another port",
         [&] {
             fixture.usePort(dir.filePath(QStringLiteral("no-such-port")));
             fixture.link.OpenPort();
             fixture.usePort(link);
         }},
    };
    for (const auto &c : closes) {
        QVERIFY2(fixture.link.OpenPort(), qPrintable(fixture.console.errors.join('|')));
        QCOMPARE(lockFiles(), held);
        for (const QString &file : held) {
            QFile lock(LockFolder + '/' + file);
            QVERIFY(lock.open(QIODevice::ReadOnly));
            QCOMPARE(lock.readAll(), lockContent(::getpid()));
        }
        c.close();
        QVERIFY2(lockFiles().isEmpty(), c.how);

        // And the port is free for the others.
        TerminalProgram run;
        QVERIFY(run.start(programFor(QStringLiteral("picocom"), pty->path()).command));
        QVERIFY2(run.waitForOutput("Terminal ready"), c.how);
    }
}

void tst_PortLocks::korvanectlLeavesNoLockBehind()
{
    // Ended by a signal in the middle of its work: the locks go with it.
    QProcess korvanectl;
    korvanectl.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/korvanectl"),
        {QStringLiteral("--port"), link, QStringLiteral("listen"), QStringLiteral("30")});
    QVERIFY(korvanectl.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lockFiles().size(), 3, 10000);
    QFile lock(LockFolder + QStringLiteral("/LCK..ttyKORVANE"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readAll(), lockContent(pid_t(korvanectl.processId())));
    korvanectl.terminate();
    QVERIFY(korvanectl.waitForFinished(10000));
    QCOMPARE(lockFiles(), QStringList());
}

QTEST_GUILESS_MAIN(tst_PortLocks)
#include "tst_port_locks.moc"
