// The program ended from outside, as a logout, a shutdown or kill end it, or
// by the loss of its display: it ends as "Exit" ends it and gives its port
// back, so that an ordinary user can open it right after.

#include "open_as_nobody.h"
#include "pty_switch.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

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
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("display lost") << 0;
}

void tst_AppSignals::endedFromOutside()
{
    QFETCH(int, signal);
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
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 10000);
        const QString number = QString::fromLatin1(display.readLine()).trimmed();
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess korvane;
    korvane.setProcessEnvironment(environment);
    korvane.start(program, {});
    QVERIFY(korvane.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(openAsNobody(port), 1, 10000);

    if (signal == 0) {
        display.kill();
        display.waitForFinished();
    } else {
        ::kill(pid_t(korvane.processId()), signal);
    }
    QVERIFY(korvane.waitForFinished(10000));
    if (signal != 0) {
        QCOMPARE(korvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvane.exitCode(), 0);
    }
    QCOMPARE(openAsNobody(port), 0);
}

QTEST_GUILESS_MAIN(tst_AppSignals)
#include "tst_app_signals.moc"
