// The program ended from outside, as a logout, a shutdown, kill or the keys
// of its terminal end it, or by the loss of its display: it ends as "Exit"
// ends it and gives its port back, so that an ordinary user can open it right
// after. A closed pipe never ends it, and a signal ignored by whoever started
// it (nohup) stays ignored.

#include "open_as_nobody.h"
#include "pty_switch.h"
#include "wait_bounds.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <termios.h>

class tst_AppSignals : public QObject
{
    Q_OBJECT

private slots:
    void endedFromOutside_data();
    void endedFromOutside();
};

void tst_AppSignals::endedFromOutside_data()
{
    QTest::addColumn<int>("signal"); // 0: the X server goes away
    // Sent first; the program must live through it.
    QTest::addColumn<int>("survived");
    QTest::addColumn<bool>("startedIgnoringIt");
    QTest::newRow("SIGTERM") << SIGTERM << 0 << false;
    QTest::newRow("SIGHUP") << SIGHUP << 0 << false;
    QTest::newRow("SIGINT") << SIGINT << 0 << false;
    QTest::newRow("SIGQUIT") << SIGQUIT << 0 << false;
    QTest::newRow("SIGPIPE, then SIGTERM") << SIGTERM << SIGPIPE << false;
    QTest::newRow("SIGHUP under nohup, then SIGTERM") << SIGTERM << SIGHUP << true;
    QTest::newRow("display lost") << 0 << 0 << false;
}

namespace {
// 9600 baud and two stop bits: the line as Korvane sets it, not as the
// terminal came.
bool configuredByKorvane(int fd)
{
    termios line = {};
    return ::tcgetattr(fd, &line) == 0 && ::cfgetospeed(&line) == B9600
        && (line.c_cflag & CSTOPB) != 0;
}

// The signals a process ignores, from its status in /proc.
quint64 ignoredSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
    }
    return 0;
}
} // namespace

void tst_AppSignals::endedFromOutside()
{
    QFETCH(int, signal);
    QFETCH(int, survived);
    QFETCH(bool, startedIgnoringIt);
    if (::geteuid() != 0) {
        QSKIP("the exclusive flag stops only users other than root");
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (signal == 0 && xvfb.isEmpty()) {
        QSKIP("no Xvfb to take away");
    }
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QCOMPARE(::fchmod(pty.slaveFd(), 0666), 0);
    const std::string port = QFile::encodeName(pty.path()).toStdString();

    // The program reads its settings beside itself.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("korvane"));
    QVERIFY(QFile::copy(QStringLiteral(KORVANE_PROGRAM), program));
    QFile settings(dir.filePath(QStringLiteral("korvane.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[init]\nport=" + QByteArray::fromStdString(port) + "\n");
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess display;
    if (signal == 0) {
        // A display of its own, on a number the server picks and tells.
        display.start(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(display.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), StartTimeoutMs);
        const QString number = QString::fromLatin1(display.readLine()).trimmed();
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess korvane;
    korvane.setProcessEnvironment(environment);
    if (startedIgnoringIt) {
        korvane.setChildProcessModifier([survived] { ::signal(survived, SIG_IGN); });
    }
    korvane.start(program, {});
    QVERIFY(korvane.waitForStarted());
    // Its line settings on the terminal tell that the port is open, claimed
    // and configured, seen without touching the port: an open of our own
    // could take the claim first and fail the program's. Generous: a loaded
    // machine may take long to start a Qt program.
    QTRY_VERIFY_WITH_TIMEOUT(configuredByKorvane(pty.slaveFd()), 60000);
    QCOMPARE(openAsNobody(port), 1);

    if (startedIgnoringIt) {
        // Its handlers are in place once the port is open.
        QVERIFY(ignoredSignals(korvane.processId()) & (quint64(1) << (survived - 1)));
    }
    if (survived != 0) {
        ::kill(pid_t(korvane.processId()), survived);
    }
    if (signal == 0) {
        display.kill();
        display.waitForFinished();
    } else {
        ::kill(pid_t(korvane.processId()), signal);
    }
    QVERIFY(korvane.waitForFinished(30000));
    if (signal != 0) {
        QCOMPARE(korvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvane.exitCode(), 0);
    }
    QCOMPARE(openAsNobody(port), 0);
}

QTEST_GUILESS_MAIN(tst_AppSignals)
#include "tst_app_signals.moc"
