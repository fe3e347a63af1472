// korvanectl against the switch on a pseudo-terminal: each command's frame and
// output, the exit statuses, the table round trip and listening.

#include "pty_switch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Result
{
    int status = -1;
    QStringList out;
    QString err;
    qint64 ms = 0;
};

// Runs korvanectl to its end, serving the pty switch's events meanwhile.
Result runCtl(const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(KORVANECTL_PATH), arguments);
    Result result;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.ms = clock.elapsed();
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.out = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QByteArray sampleTable()
{
    QByteArray table;
    for (int i = 0; i < 80; ++i) {
        table.append(char((i * 37 + 0x11) & 0xFF));
    }
    return table;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void commandSendsFrameAndPrintsLog_data();
    void commandSendsFrameAndPrintsLog();
    void usageErrors_data();
    void usageErrors();
    void silentSwitchIsReceiveError();
    void portErrors_data();
    void portErrors();
    void tableRoundTrip();
    void failedTableReadSavesNothing();
    void listenPrintsUnsolicitedBytes();
    void helpListsCommands();
};

void tst_Cli::commandSendsFrameAndPrintsLog_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("echo") << QStringList {"echo"} << QByteArray::fromHex("000102")
                          << QStringList {"S: 0x00 0x01 0x02 ", "R: Echo!"};
    QTest::newRow("info") << QStringList {"info"} << QByteArray::fromHex("010000")
                          << QStringList {"S: 0x01 0x00 0x00 ", "R: V1"};
    QTest::newRow("get-input") << QStringList {"get-input"} << QByteArray::fromHex("020000")
                               << QStringList {"S: 0x02 0x00 0x00 "};
    QTest::newRow("input 3") << QStringList {"input", "3"} << QByteArray::fromHex("030300")
                             << QStringList {"S: 0x03 0x03 0x00 "};
    QTest::newRow("ir-detect-enable")
        << QStringList {"ir-detect-enable"} << QByteArray::fromHex("040000")
        << QStringList {"S: 0x04 0x00 0x00 "};
    QTest::newRow("ir-detect-disable")
        << QStringList {"ir-detect-disable"} << QByteArray::fromHex("050000")
        << QStringList {"S: 0x05 0x00 0x00 "};
    QTest::newRow("ir-set hex") << QStringList {"ir-set", "0x25"} << QByteArray::fromHex("062500")
                                << QStringList {"S: 0x06 0x25 0x00 "};
    QTest::newRow("ir-get") << QStringList {"ir-get"} << QByteArray::fromHex("070000")
                            << QStringList {"S: 0x07 0x00 0x00 "};
}

void tst_Cli::commandSendsFrameAndPrintsLog()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, log);

    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    const Result result = runCtl(QStringList {"--port", pty.path()} + arguments);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QVERIFY(result.err.isEmpty());
    QCOMPARE(pty.endpoint().frames(), QList<QByteArray> {frame});
    // The send line first, then the reply: oldest first, as a pipeline reads.
    QCOMPARE(result.out.size(), 2);
    QCOMPARE(result.out.first(), log.first());
    QVERIFY(result.out.last().startsWith(QLatin1String("R: ")));
    if (log.size() > 1) {
        QCOMPARE(result.out.last(), log.last());
    }
}

void tst_Cli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList {};
    QTest::newRow("unknown command") << QStringList {"reboot"};
    QTest::newRow("input 8") << QStringList {"input", "8"};
    QTest::newRow("input missing") << QStringList {"input"};
    QTest::newRow("ir-set 256") << QStringList {"ir-set", "256"};
    QTest::newRow("ir-set -1") << QStringList {"ir-set", "-1"};
    QTest::newRow("ir-set x") << QStringList {"ir-set", "x"};
    QTest::newRow("info with a value") << QStringList {"info", "1"};
    QTest::newRow("listen forever-ish") << QStringList {"listen", "soon"};
    QTest::newRow("--port without name") << QStringList {"--port"};
}

void tst_Cli::usageErrors()
{
    QFETCH(QStringList, arguments);
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    // The port option comes last so that a bad command is found without it.
    QStringList withPort = arguments;
    if (!arguments.contains(QLatin1String("--port"))) {
        withPort << "--port" << pty.path();
    }
    const Result result = runCtl(withPort);
    QCOMPARE(result.status, 2);
    QVERIFY(result.out.isEmpty());
    // One line with a hint; nothing reached the switch.
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY(result.err.contains(QLatin1String("--help")));
    QVERIFY(pty.endpoint().received().isEmpty());
}

void tst_Cli::silentSwitchIsReceiveError()
{
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    SwitchBehaviour silent;
    silent.silent = true;
    pty.endpoint().setBehaviour(silent);
    const Result result = runCtl({"--port", pty.path(), "info"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, (QStringList {"S: 0x01 0x00 0x00 ", "Receive error!"}));
    // The reply wait's 2 s of silence, and not much more.
    QVERIFY2(result.ms >= 2000 && result.ms < 6000, qPrintable(QString::number(result.ms)));
}

void tst_Cli::portErrors_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("missing port") << false;
    QTest::newRow("busy port") << true;
}

void tst_Cli::portErrors()
{
    QFETCH(bool, busy);
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QString port = QStringLiteral("/nonexistent/ttyKORVANE");
    int holder = -1;
    if (busy) {
        // Another program holds the port, as the window would.
        port = pty.path();
        holder = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    const Result result = runCtl({"--port", port, "info"});
    if (holder >= 0) {
        ::close(holder);
    }
    QCOMPARE(result.status, 3);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.startsWith(QLatin1String("CreateFile INVALID_HANDLE_VALUE\n")),
             qPrintable(result.err));
    QVERIFY(pty.endpoint().received().isEmpty());
}

void tst_Cli::tableRoundTrip()
{
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.rem"));
    const QByteArray original = sampleTable();
    pty.endpoint().setTable(original);

    const Result read = runCtl({"--port", pty.path(), "table-read", file});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QCOMPARE(read.out.first(), QStringLiteral("S: 0x0A 0x00 0x00 "));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), original + QByteArray(1, '\0'));

    // Something else changes the switch's table; the backup puts it back.
    pty.endpoint().setTable(QByteArray(80, '\x5A'));
    pty.endpoint().clearHistory();
    const Result write = runCtl({"--port", pty.path(), "table-write", file});
    QVERIFY2(write.status == 0, qPrintable(write.err));
    QCOMPARE(pty.endpoint().frames().size(), 80);
    QCOMPARE(pty.endpoint().frames().first(), QByteArray::fromHex("0908") + original.left(1));
    QCOMPARE(pty.endpoint().table(), original);
}

void tst_Cli::failedTableReadSavesNothing()
{
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    SwitchBehaviour shortReply;
    shortReply.dropBytes = 1;
    pty.endpoint().setBehaviour(shortReply);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.rem"));
    const Result result = runCtl({"--port", pty.path(), "table-read", file});
    QCOMPARE(result.status, 1);
    QVERIFY(result.err.contains(QLatin1String("Error on receive!")));
    QVERIFY(!QFile::exists(file));
}

void tst_Cli::listenPrintsUnsolicitedBytes()
{
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    // Sent after the open has drained the port, as a switch talking on its own.
    pty.endpoint().sendEvery(QByteArray("IR\x01\r\n"), 700);
    const Result result = runCtl({"--port", pty.path(), "listen", "2"});
    QCOMPARE(result.status, 0);
    QVERIFY(!result.out.isEmpty());
    for (const QString &line : result.out) {
        QVERIFY2(line.startsWith(QLatin1String("R: 0x49 0x52 0x01 <CR><LF>")), qPrintable(line));
    }
}

void tst_Cli::helpListsCommands()
{
    const Result result = runCtl({"--help"});
    QCOMPARE(result.status, 0);
    for (const char *command :
         {"echo", "info", "get-input", "input N", "ir-detect-enable", "ir-detect-disable",
          "ir-set V", "ir-get", "table-read FILE", "table-write FILE", "listen [SECONDS]"}) {
        QVERIFY2(result.out.join(QLatin1Char('\n')).contains(QLatin1String(command)), command);
    }
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
