// korvanectl against the switch on a pseudo-terminal: each command's frame and
// output, the exit statuses, the table round trip and listening, and how it
// ends when signalled, when its output fails and when its port goes away.
// Commands, the table and a lost port are also tried with the terminal
// behind ser2net, over rfc2217:// and socket://.

#include "open_as_nobody.h"
#include "pty_switch.h"
#include "ser2net_server.h"
#include "wait_bounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

extern char **environ;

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

// korvanectl with its standard output where a test wants it (a pipe whose
// reader may go away or never read, /dev/full), to be signalled meanwhile.
class Child
{
public:
    Child() = default;
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        closeFd(m_out);
        closeFd(m_err);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // stdoutFd -1: a pipe read here (out()).
    bool start(const QStringList &arguments, int stdoutFd = -1)
    {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if ((stdoutFd < 0 && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(err, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd < 0 ? out[1] : stdoutFd, 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        QList<QByteArray> texts {QByteArrayLiteral(KORVANECTL_PATH)};
        for (const QString &argument : arguments) {
            texts << argument.toLocal8Bit();
        }
        std::vector<char *> argv;
        for (QByteArray &text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        closeFd(out[1]);
        closeFd(err[1]);
        m_out = out[0];
        m_err = err[0];
        m_clock.start();
        return spawned == 0;
    }
    int out() const { return m_out; }
    void closeOut() { closeFd(m_out); }
    void signal(int number) { ::kill(m_pid, number); }

    // The exit status; 128 + n when signal n ended it, -1 when it did not end in time.
    int wait(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_ms = m_clock.elapsed();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // waitpid() takes no time-out: it is asked again every 20 ms.
            ::usleep(20000);
        }
        return -1;
    }
    qint64 ms() const { return m_ms; }
    // What it has written to the pipe so far, without waiting for more.
    QByteArray readOutSoFar()
    {
        QByteArray some;
        pollfd ready {m_out, POLLIN, 0};
        while (m_out >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            some.append(buffer, int(n));
        }
        return some;
    }
    // What it wrote, once it has ended.
    QByteArray readOut() { return readAll(m_out); }
    QString readErr() { return QString::fromLocal8Bit(readAll(m_err)); }

private:
    static void closeFd(int &fd)
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    static QByteArray readAll(int fd)
    {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            all.append(buffer, int(n));
        }
        return all;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    QElapsedTimer m_clock;
    qint64 m_ms = -1;
};

// Starts with the bytes a Telnet layer or a flow control could take for
// its own: 0x00, 0x11 (XON), 0x13 (XOFF) and 0xFF (IAC).
QByteArray sampleTable()
{
    QByteArray table = QByteArray::fromHex("001113FF");
    for (int i = 4; i < 80; ++i) {
        table.append(char((i * 37 + 0x11) & 0xFF));
    }
    return table;
}

const QStringList PortKinds {QStringLiteral("local"), QStringLiteral("rfc2217"),
                             QStringLiteral("socket")};

// The port name a row's kind means: the pseudo-terminal itself, or ser2net
// serving it (started into server); empty when ser2net did not start.
QString portOfKind(PtySwitch &pty, const QString &kind, std::unique_ptr<Ser2NetServer> &server)
{
    if (kind == QLatin1String("local")) {
        return pty.path();
    }
    server = std::make_unique<Ser2NetServer>(pty.path());
    if (!server->start()) {
        qWarning("%s", qPrintable(server->errorString()));
        return QString();
    }
    return server->url(kind);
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
    void tableRoundTrip_data();
    void tableRoundTrip();
    void serverLostMidTransferThenBack();
    void failedTableReadSavesNothing();
    void listenPrintsUnsolicitedBytes();
    void helpListsCommands();
    void endsAsAskedWhenStopped_data();
    void endsAsAskedWhenStopped();
    void secondCtrlCStopsWriteBackBetweenEntries();
    void failedOutputIsAnError_data();
    void failedOutputIsAnError();
    void listenIntoAPipeNobodyReadsStops();
    void tableWriteChecksItsSource_data();
    void tableWriteChecksItsSource();
    void portLostInReplyWaitSaysWhy_data();
    void portLostInReplyWaitSaysWhy();
};

void tst_Cli::commandSendsFrameAndPrintsLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("log");

    const struct
    {
        const char *name;
        QStringList arguments;
        const char *frame;
        QStringList log;
    } commands[] = {
        {"echo", {"echo"}, "000102", {"S: 0x00 0x01 0x02 ", "R: Echo!"}},
        {"info", {"info"}, "010000", {"S: 0x01 0x00 0x00 ", "R: V1"}},
        {"get-input", {"get-input"}, "020000", {"S: 0x02 0x00 0x00 "}},
        {"input 3", {"input", "3"}, "030300", {"S: 0x03 0x03 0x00 "}},
        {"ir-detect-enable", {"ir-detect-enable"}, "040000", {"S: 0x04 0x00 0x00 "}},
        {"ir-detect-disable", {"ir-detect-disable"}, "050000", {"S: 0x05 0x00 0x00 "}},
        {"ir-set hex", {"ir-set", "0x25"}, "062500", {"S: 0x06 0x25 0x00 "}},
        {"ir-set 255", {"ir-set", "255"}, "06FF00", {"S: 0x06 0xFF 0x00 ", "R: =FF"}},
        {"ir-get", {"ir-get"}, "070000", {"S: 0x07 0x00 0x00 "}},
    };
    for (const QString &kind : PortKinds) {
        for (const auto &command : commands) {
            QTest::addRow("%s %s", command.name, qPrintable(kind))
                << kind << command.arguments << QByteArray::fromHex(command.frame) << command.log;
        }
    }
}

void tst_Cli::commandSendsFrameAndPrintsLog()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, log);

    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    std::unique_ptr<Ser2NetServer> server;
    const QString port = portOfKind(pty, kind, server);
    QVERIFY(!port.isEmpty());
    const Result result = runCtl(QStringList {"--port", port} + arguments);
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
    // A value with a line break or another control character stays on the hint's line.
    QTest::newRow("input with a line feed") << QStringList {"input", "1\nrm -rf"};
    QTest::newRow("command with a carriage return") << QStringList {"info\r"};
    QTest::newRow("option with an escape") << QStringList {"-\x1b[2J"};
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
    QVERIFY(result.err.endsWith(QLatin1Char('\n')));
    QVERIFY2(
        !result.err.chopped(1).contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))),
        qPrintable(result.err));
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

void tst_Cli::tableRoundTrip_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : PortKinds) {
        QTest::newRow(qPrintable(kind)) << kind;
    }
}

void tst_Cli::tableRoundTrip()
{
    QFETCH(QString, kind);
    PtySwitch pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    std::unique_ptr<Ser2NetServer> server;
    const QString port = portOfKind(pty, kind, server);
    QVERIFY(!port.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.rem"));
    const QByteArray original = sampleTable();
    pty.endpoint().setTable(original);

    const Result read = runCtl({"--port", port, "table-read", file});
    QVERIFY2(read.status == 0, qPrintable(read.err));
    QCOMPARE(read.out.first(), QStringLiteral("S: 0x0A 0x00 0x00 "));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), original + QByteArray(1, '\0'));

    // Something else changes the switch's table; the backup, kept read-only,
    // puts it back.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    pty.endpoint().setTable(QByteArray(80, '\x5A'));
    pty.endpoint().clearHistory();
    const Result write = runCtl({"--port", port, "table-write", file});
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

namespace {
enum class Moment { ReplyWait, TableWrite, Listen };
// The reader of standard output going away stands beside the signals.
constexpr int ReaderGone = 0;

QString writeSource(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString file = dir.filePath(QStringLiteral("source.rem"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        return QString();
    }
    return file;
}

bool waitForSent(SwitchEndpoint &endpoint, const QByteArray &bytes)
{
    return QTest::qWaitFor([&] { return endpoint.sent().endsWith(bytes); }, 15000);
}

// Bytes waiting in the terminal's input, whoever holds it open.
int waitingInput(const PtySwitch &pty)
{
    int waiting = -1;
    return ::ioctl(pty.slaveFd(), FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Starts `korvanectl listen` and returns once its first poll is past with
// nothing left unread, so that what the switch sends next waits for the next
// poll. The open throws away one receive buffer's worth (1000 bytes) of what
// waits on the port: one byte more is left to the first poll, which prints it.
bool startListening(Child &child, PtySwitch &pty)
{
    const QByteArray ahead(1001, '?');
    pty.endpoint().sendUnsolicited(ahead);
    QByteArray printed;
    return QTest::qWaitFor([&] { return waitingInput(pty) == ahead.size(); }, 15000)
        && child.start({"--port", pty.path(), "listen"})
        && QTest::qWaitFor(
               [&] {
                   printed += child.readOutSoFar();
                   return printed.endsWith('\n');
               },
               StartTimeoutMs);
}
} // namespace

void tst_Cli::endsAsAskedWhenStopped_data()
{
    QTest::addColumn<int>("stop");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("status");

    const struct
    {
        const char *name;
        int stop;
        int status;
    } stops[] = {{"SIGINT", SIGINT, 0},
                 {"SIGTERM", SIGTERM, 0},
                 {"SIGHUP", SIGHUP, 0},
                 {"SIGQUIT", SIGQUIT, 0},
                 {"reader gone", ReaderGone, 5}};
    const struct
    {
        const char *name;
        Moment moment;
    } moments[] = {{"reply wait", Moment::ReplyWait},
                   {"table-write", Moment::TableWrite},
                   {"listen", Moment::Listen}};
    for (const auto &moment : moments) {
        for (const auto &stop : stops) {
            QTest::addRow("%s during %s", stop.name, moment.name)
                << stop.stop << moment.moment << stop.status;
        }
    }
}

// However it is asked to stop, it ends by itself with the switch whole: a
// reply awaited, every entry of a write-back written, listen's last bytes read.
void tst_Cli::endsAsAskedWhenStopped()
{
    QFETCH(int, stop);
    QFETCH(Moment, moment);
    QFETCH(int, status);

    PtySwitch pty;
    VERIFY_PTY(pty);
    QCOMPARE(::fchmod(pty.slaveFd(), 0666), 0);
    QTemporaryDir dir;
    const QByteArray original = sampleTable();
    const QByteArray marker("LAST");
    Child child;
    const QStringList port {"--port", pty.path()};
    if (moment == Moment::ReplyWait) {
        SwitchBehaviour slow;
        slow.replyDelayMs = 800;
        pty.endpoint().setBehaviour(slow);
        QVERIFY(child.start(port + QStringList {"info"}));
        QVERIFY(pty.waitForFrames(1, StartTimeoutMs));
    } else if (moment == Moment::TableWrite) {
        const QString file = writeSource(dir, original + QByteArray(1, '\0'));
        QVERIFY(!file.isEmpty());
        pty.endpoint().setTable(QByteArray(80, '\x5A'));
        QVERIFY(child.start(port + QStringList {"table-write", file}));
        QVERIFY(pty.waitForFrames(10, StartTimeoutMs));
    } else {
        QVERIFY(startListening(child, pty));
        // Bytes that the next poll would only read a second later.
        pty.endpoint().sendUnsolicited(marker);
        QVERIFY(waitForSent(pty.endpoint(), marker));
    }
    if (stop == ReaderGone) {
        child.closeOut();
    } else {
        child.signal(stop);
    }
    QCOMPARE(child.wait(), status);
    const QString err = child.readErr();
    const QByteArray out = child.readOut();

    if (moment == Moment::ReplyWait) {
        QCOMPARE(pty.endpoint().frames(), QList<QByteArray> {QByteArray::fromHex("010000")});
        if (stop != ReaderGone) {
            QVERIFY2(out.endsWith("R: V1\n"), out.constData());
        }
    } else if (moment == Moment::TableWrite) {
        QCOMPARE(pty.endpoint().frames().size(), 80);
        QCOMPARE(pty.endpoint().table(), original);
        if (stop != ReaderGone) {
            // Told at once, with what is left counted from the entry in flight.
            const QRegularExpressionMatch told =
                QRegularExpression(
                    QStringLiteral("finishing the write-back: (\\d+) of 80 entries left"))
                    .match(err);
            QVERIFY2(told.hasMatch(), qPrintable(err));
            QVERIFY2(told.captured(1).toInt() >= 60 && told.captured(1).toInt() <= 71,
                     qPrintable(err));
        }
    } else if (stop != ReaderGone) {
        QVERIFY2(out.endsWith("R: 0x4C 0x41 0x53 0x54 \n"), out.constData());
    }
    if (stop == ReaderGone) {
        QVERIFY2(err.contains(QLatin1String("standard output could not be written: Broken pipe")),
                 qPrintable(err));
    }
    // Given back: an ordinary user may open the port at once.
    if (::geteuid() == 0) {
        QCOMPARE(openAsNobody(QFile::encodeName(pty.path()).toStdString()), 0);
    }
}

void tst_Cli::secondCtrlCStopsWriteBackBetweenEntries()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    QTemporaryDir dir;
    const QString file = writeSource(dir, sampleTable() + QByteArray(1, '\0'));
    QVERIFY(!file.isEmpty());
    Child child;
    QVERIFY(child.start({"--port", pty.path(), "table-write", file}));
    QVERIFY(pty.waitForFrames(5, StartTimeoutMs));
    child.signal(SIGINT);
    QVERIFY(pty.waitForFrames(10, 20000));
    child.signal(SIGINT);
    QCOMPARE(child.wait(), 1);
    const QString err = child.readErr();
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("write-back stopped: (\\d+) of 80 entries written"))
            .match(err);
    QVERIFY2(stopped.hasMatch(), qPrintable(err));
    // The count told is what the switch heard, in whole frames.
    const int written = stopped.captured(1).toInt();
    QVERIFY(written >= 10 && written < 80);
    QCOMPARE(pty.endpoint().frames().size(), written);
    QCOMPARE(pty.endpoint().received().size(), 3 * written);
}

void tst_Cli::failedOutputIsAnError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("full"); // /dev/full, else a pipe already closed
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("reason");

    const QString noSpace = QStringLiteral("No space left on device");
    const QString brokenPipe = QStringLiteral("Broken pipe");
    QTest::newRow("--help >/dev/full") << QStringList {"--help"} << true << 0 << noSpace;
    QTest::newRow("info >/dev/full") << QStringList {"info"} << true << 1 << noSpace;
    QTest::newRow("listen 1 >/dev/full") << QStringList {"listen", "1"} << true << 0 << noSpace;
    QTest::newRow("--version | head -c0") << QStringList {"--version"} << false << 0 << brokenPipe;
    // The frame goes out as after a signal: the transaction is finished.
    QTest::newRow("info | head -c0") << QStringList {"info"} << false << 1 << brokenPipe;
}

void tst_Cli::failedOutputIsAnError()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, full);
    QFETCH(int, frames);
    QFETCH(QString, reason);

    PtySwitch pty;
    VERIFY_PTY(pty);
    if (arguments.first() == QLatin1String("listen")) {
        pty.endpoint().sendEvery(QByteArray("IR"), 300);
    }
    int target = -1;
    int ends[2] = {-1, -1};
    if (full) {
        target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (::pipe2(ends, O_CLOEXEC) == 0) {
        ::close(ends[0]);
        target = ends[1];
    }
    QVERIFY(target >= 0);
    Child child;
    const bool started = child.start(QStringList {"--port", pty.path()} + arguments, target);
    ::close(target);
    QVERIFY(started);
    QCOMPARE(child.wait(), 5);
    const QString err = child.readErr();
    QVERIFY2(err.contains(QLatin1String("standard output could not be written: ") + reason),
             qPrintable(err));
    QCOMPARE(pty.endpoint().frames().size(), frames);
}

void tst_Cli::listenIntoAPipeNobodyReadsStops()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    Child child;
    QVERIFY(startListening(child, pty));
    QVERIFY(::fcntl(child.out(), F_SETPIPE_SZ, 4096) >= 0);
    // One poll's line is more than the pipe holds.
    pty.endpoint().sendUnsolicited(QByteArray(1000, 'x'));
    int waiting = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] { return ::ioctl(child.out(), FIONREAD, &waiting) == 0 && waiting == 4096; },
                 15000),
             qPrintable(QString::number(waiting)));
    QElapsedTimer clock;
    clock.start();
    child.signal(SIGTERM);
    // The line that did not fit is lost, which is an output error; a second's
    // grace for the reader, with room for a loaded machine.
    QCOMPARE(child.wait(10000), 5);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(child.readErr().contains(QLatin1String("standard output could not be written")),
             "no reason given");
}

void tst_Cli::tableWriteChecksItsSource_data()
{
    QTest::addColumn<int>("size"); // -1: a named pipe
    QTest::newRow("1 MB") << (1 << 20);
    QTest::newRow("80 bytes") << 80;
    QTest::newRow("82 bytes") << 82;
    QTest::newRow("empty") << 0;
    QTest::newRow("named pipe") << -1;
}

void tst_Cli::tableWriteChecksItsSource()
{
    QFETCH(int, size);
    PtySwitch pty;
    VERIFY_PTY(pty);
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("fifo.rem"));
    if (size >= 0) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) {
            bytes[i] = char(i * 131 + 7);
        }
        file = writeSource(dir, bytes);
        QVERIFY(!file.isEmpty());
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    }
    const Result result = runCtl({"--port", pty.path(), "table-write", file}, 10000);
    QCOMPARE(result.status, 4);
    if (size >= 0) {
        QVERIFY2(result.err.contains(QStringLiteral("is %1 bytes long").arg(size)),
                 qPrintable(result.err));
    }
    QVERIFY(pty.endpoint().received().isEmpty());
}

void tst_Cli::portLostInReplyWaitSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("adapter pulled")
        << QStringLiteral("local") << QString::fromLocal8Bit(std::strerror(EIO));
    for (const char *kind : {"rfc2217", "socket"}) {
        QTest::addRow("%s server gone", kind)
            << QString::fromLatin1(kind) << QStringLiteral("The server closed the connection");
    }
}

void tst_Cli::portLostInReplyWaitSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    PtySwitch pty;
    VERIFY_PTY(pty);
    std::unique_ptr<Ser2NetServer> server;
    const QString port = portOfKind(pty, kind, server);
    QVERIFY(!port.isEmpty());
    SwitchBehaviour silent;
    silent.silent = true;
    pty.endpoint().setBehaviour(silent);
    Child child;
    QVERIFY(child.start({"--port", port, "info"}));
    QVERIFY(pty.waitForFrames(1, StartTimeoutMs));
    if (server) {
        server->kill();
    } else {
        pty.vanish();
    }
    QCOMPARE(child.wait(), 3);
    // The log lines as the window shows them; the reason on standard error.
    QCOMPARE(child.readOut(), QByteArray("S: 0x01 0x00 0x00 \nReceive error!\n"));
    const QString err = child.readErr();
    QVERIFY2(err == QStringLiteral("korvanectl: the port went away: %1\n").arg(reason),
             qPrintable(err));
}

// ser2net dies while the table is written back: the write-back stops, and
// once the server is back the next command reaches the switch.
void tst_Cli::serverLostMidTransferThenBack()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    Ser2NetServer server(pty.path());
    VERIFY_SER2NET(server);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("table.rem"));
    QFile rem(file);
    QVERIFY(rem.open(QIODevice::WriteOnly));
    rem.write(sampleTable() + QByteArray(1, '\0'));
    rem.close();

    Child child;
    QVERIFY(child.start({"--port", server.rfc2217Url(), "table-write", file}));
    QVERIFY(pty.waitForFrames(10, StartTimeoutMs));
    server.kill();
    QCOMPARE(child.wait(), 3);
    QVERIFY(pty.endpoint().frames().size() < 80);
    QVERIFY2(child.readErr().contains(QLatin1String("The server closed the connection")),
             qPrintable(child.readErr()));

    const Result refused = runCtl({"--port", server.rfc2217Url(), "echo"});
    QCOMPARE(refused.status, 3);
    QCOMPARE(refused.err, QStringLiteral("CreateFile INVALID_HANDLE_VALUE\nConnection refused\n"));
    VERIFY_SER2NET(server);
    const Result back = runCtl({"--port", server.rfc2217Url(), "echo"});
    QVERIFY2(back.status == 0, qPrintable(back.err));
    QCOMPARE(back.out.last(), QStringLiteral("R: Echo!"));
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
