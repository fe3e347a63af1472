// The link through ser2net, rfc2217:// and socket://, against the switch on a
// pseudo-terminal: the same frames and lines as a local port, the line the
// server is made to set, failed opens with their reasons, a server that never
// answers, a second client, and a server that dies during a reply wait; with
// a scripted server, a line setting refused, control settings never
// answered, and a close that reads the server's last answers; a server's words (a refusal, however
// late, a Telnet greeting where raw data was due, or the reverse) never taken for the switch's
// reply; and korvanectl against hostile servers: bounded in time and memory,
// ended by SIGTERM, exit 3 with the reason.

#include "child_memory.h"
#include "link_fixture.h"
#include "pty_switch.h"
#include "scripted_server.h"
#include "ser2net_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Start of the message of a failed open; tests append the reason and compare the whole string, so
// the carriage return is part of what must match.
const QString OpenFailed = QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r");

// What a run of commands leaves: the log and the frames the switch heard.
struct Run
{
    QStringList lines;
    QList<QByteArray> frames;
    // Stays true while each Transact so far has succeeded; one failure turns it false for good.
    bool allComplete = true;
};

// Commands whose frames and replies hold 0x00, 0x11, 0x13 and 0xFF, the
// bytes a Telnet layer or a flow control could take for its own.
Run runCommands(LinkFixture &fixture, PtySwitch &pty)
{
    // 4 + 76 = 80 bytes of table. The 0A command below expects 82 back, two more than the table,
    // so the four awkward bytes travel in a reply as well as in frames.
    pty.endpoint().setTable(QByteArray::fromHex("001113FF") + QByteArray(76, '\xFF'));
    const struct
    {
        const char *frame;
        std::uint8_t expected;
    } commands[] = {{"000102", 5}, {"0303", 2},   {"06FF", 3},
                    {"0A", 82},    {"0908FF", 2}, {"090913", 2}};
    Run run;
    for (const auto &command : commands) {
        // Transact stands left of the && on purpose: the other way round, one failure would
        // short-circuit the remaining commands and the recorded frames would stop there.
        run.allComplete =
            fixture.link.Transact(ToFrame(QByteArray::fromHex(command.frame)), command.expected)
            && run.allComplete;
    }
    run.lines = fixture.console.lines;
    run.frames = pty.endpoint().frames();
    return run;
}

// Shared by the _data slots of the tests that must hold for both schemes. The scheme ends up in
// the URL that Ser2NetServer builds, so a test body needs no branch of its own.
void addSchemeRows()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217");
    QTest::newRow("socket") << QStringLiteral("socket");
}

// A listener that takes connections (the kernel does, from its backlog)
// and never says a word.
class SilentListener
{
public:
    // Nothing here calls accept: a client's connect completes against the backlog of 4, after
    // which it waits for bytes that do not come. A caller that wants to talk accepts on fd()
    // itself, as ScriptedRfc2217Server does.
    SilentListener() { m_fd = ListenOnLoopback(4, m_port); }
    ~SilentListener() { ::close(m_fd); }
    // The destructor closes m_fd, so a copy would close the same descriptor twice.
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    quint16 port() const { return m_port; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// An RFC 2217 server of the test's own, for answers ser2net does not give on
// a pseudo-terminal: it agrees to port control, answers each line setting,
// keeping its own baud rate when it has one, and answers control settings
// (flow control, DTR, RTS) only when told to, as pyserial's server does. It
// notes how the client ended the connection.
class ScriptedRfc2217Server
{
public:
    // Closed is an orderly end, a read of 0 bytes. Reset is a read or a send that failed, as
    // happens when the client closes with answers still unread. NotYet holds until one of them is
    // seen.
    enum class End { NotYet, Closed, Reset };

    // A keptBaudRate of 0 means the server has no rate of its own and echoes the one asked for.
    // The thread starts here, so a client can connect as soon as the constructor returns.
    explicit ScriptedRfc2217Server(quint32 keptBaudRate, bool answersControl = false)
        : m_keptBaudRate(keptBaudRate)
        , m_answersControl(answersControl)
        , m_thread([this] { serve(); })
    { }
    ~ScriptedRfc2217Server()
    {
        // The flag must be set before the join. serve() looks at it after each poll of at most 50
        // ms, so the join is short; the listener is closed after that, once no thread uses it.
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_listener.port(); }
    End end() const { return m_end; }

private:
    // Runs in m_thread for a single client: accept, greet, then collect bytes and answer each
    // complete command until the client goes or the test ends.
    void serve()
    {
        int client = -1;
        while (!m_stop && client < 0) {
            pollfd p {m_listener.fd(), POLLIN, 0};
            // A bounded poll rather than a blocking accept, so that a test whose client never
            // connects can still end the thread.
            if (::poll(&p, 1, 50) > 0) {
                client = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        // Three Telnet negotiations of three bytes each, beginning with FF: DO option 2C (44, port
        // control), WILL option 0 (binary) and WILL option 3 (suppress go-ahead). The first is the
        // consent an RFC 2217 client needs before it sends line settings.
        const QByteArray greeting = QByteArray::fromHex("FFFD2CFFFB00FFFB03");
        if (client < 0 || ::write(client, greeting.constData(), size_t(greeting.size())) < 0) {
            return;
        }
        // Kept across reads, since TCP may split a command between two chunks or deliver several
        // in one.
        QByteArray pending;
        while (!m_stop) {
            pollfd p {client, POLLIN, 0};
            char chunk[512];
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(client, chunk, sizeof chunk);
            if (n <= 0) {
                // A send that failed earlier has already recorded Reset; the read that follows
                // must not overwrite it with Closed.
                if (m_end == End::NotYet) {
                    m_end = n == 0 ? End::Closed : End::Reset;
                }
                break;
            }
            pending.append(chunk, int(n));
            // FF F0 ends a sub-negotiation, and the nearest FF FA 2C before it starts it, which
            // skips plain negotiations in front. With FF FA 2C 01 00 00 25 80 FF F0, end is 8 and
            // start 0, so the command is the 5 bytes from offset 3: code 1 and the value 2580 hex,
            // 9600 baud.
            for (qsizetype end; (end = pending.indexOf("\xFF\xF0")) >= 0;) {
                const qsizetype start = pending.lastIndexOf("\xFF\xFA\x2C", end);
                const QByteArray command = pending.mid(start + 3, end - start - 3);
                // Removed before the checks below: their continue would otherwise find the same
                // end marker again and loop forever.
                pending.remove(0, end + 2);
                const QByteArray answer = answerTo(command);
                // A start of -1 means the marker closed something other than a port control
                // command. An empty answer means the command is deliberately left unanswered.
                if (start < 0 || answer.isEmpty()) {
                    continue;
                }
                // Each answer once the setting is made, as pyserial's server
                // does: a client gone meanwhile makes the next one fail.
                if (m_answersControl) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // MSG_NOSIGNAL turns a send to a vanished client into an error return; without it
                // SIGPIPE would kill the whole test process.
                if (::send(client, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) < 0) {
                    m_end = End::Reset;
                }
            }
        }
        ::close(client);
    }

    // Builds the complete reply to one command, or an empty array for one that gets none. The
    // command is taken by value because it is unescaped in place.
    QByteArray answerTo(QByteArray command) const
    {
        // Inside a sub-negotiation a data byte FF is sent doubled. It is undone here and redone on
        // the way out, so the value in between has its true length.
        command.replace("\xFF\xFF", "\xFF");
        const int code = command.isEmpty() ? 0 : quint8(command[0]);
        QByteArray value = command.mid(1);
        // Code 1 sets the baud rate, a four-byte big-endian value. A kept rate of 19200 is 4b00 in
        // hex, padded to 00004b00, giving the bytes 00 00 4B 00 whatever the client asked for.
        if (code == 1 && m_keptBaudRate != 0) {
            value =
                QByteArray::fromHex(QByteArray::number(m_keptBaudRate, 16).rightJustified(8, '0'));
        }
        // Codes 1 to 4 are the line settings and 5 the control settings, answered on request. An
        // empty command has code 0 and falls out here too.
        if (code < 1 || code > (m_answersControl ? 5 : 4)) {
            return QByteArray();
        }
        // An answer carries the command's code plus 100: code 1 comes back as 101, 65 hex, so a
        // kept 19200 gives FF FA 2C 65 00 00 4B 00 FF F0.
        return QByteArray::fromHex("FFFA2C") + char(code + 100) + value.replace("\xFF", "\xFF\xFF")
            + QByteArray::fromHex("FFF0");
    }

    SilentListener m_listener;
    const quint32 m_keptBaudRate;
    const bool m_answersControl;
    // Written by the server thread and read by the test through end(), hence atomic.
    std::atomic<End> m_end {End::NotYet};
    std::atomic<bool> m_stop {false};
    // Must stay the last member: members are initialised in order of declaration, and serve() uses
    // the listener, both settings and both atomics as soon as the thread starts.
    std::thread m_thread;
};

enum class Hostile { EndlessSubNegotiation, NopFlood, EndlessData, DoFloodNeverReading };

// Gives a script that sends an opening once and then one block over and over, until the client
// goes or the test ends. The script never reads, and it holds its own copies of both arrays, so it
// may outlive this call.
ScriptedServer::Script hostileScript(Hostile kind)
{
    QByteArray opening;
    QByteArray flood;
    switch (kind) {
    case Hostile::EndlessSubNegotiation:
        // Agrees to port control, then begins an answer to the baud rate command (65 hex is 1 +
        // 100). The FF F0 that would end it never follows.
        opening = QByteArray::fromHex("FFFD2CFFFA2C65");
        flood = QByteArray(65536, 'A');
        break;
    case Hostile::NopFlood:
        // FF F1 is Telnet's no-operation: 65536 bytes a round that keep the connection busy yet
        // answer nothing.
        flood = QByteArray::fromHex("FFF1").repeated(32768);
        break;
    case Hostile::EndlessData:
        flood = QByteArray(65536, '\x55');
        break;
    case Hostile::DoFloodNeverReading:
        // FF FD 18 asks the client to enable option 24, 20000 times a round. Whatever the client
        // answers stays unread and fills the socket buffers until its own sends stall.
        flood = QByteArray::fromHex("FFFD18").repeated(20000);
        break;
    }
    // An empty opening counts as sent, since sendAll has nothing to loop over, so such kinds go
    // straight to the flood.
    return [opening, flood](int client, const std::atomic<bool> &stop) {
        if (ScriptedServer::sendAll(client, opening, stop)) {
            while (ScriptedServer::sendAll(client, flood, stop)) { }
        }
    };
}

// A server that takes the client, thinks it over and refuses it.
void refuseLate(int client, const std::atomic<bool> &stop)
{
    if (ScriptedServer::pause(150, stop)) {
        ScriptedServer::sendAll(client, "Port already in use\r\n", stop);
    }
}

quint16 portOf(const QString &url)
{
    return quint16(url.section(QLatin1Char(':'), -1).toUInt());
}

// Resident memory in kB, from a line such as "VmRSS: 12345 kB", which gives 12345. A process that
// is gone, or has no such line, gives 0, which leaves the caller's maximum as it was.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

struct CtlRun
{
    // Stays -1 when the program did not start, had to be killed or was ended by a signal; no row
    // expects that value.
    int exitCode = -1;
    QString err;
    qint64 ms = 0;
    // The highest of samples taken about 50 ms apart, so a shorter peak can be missed.
    long peakKb = 0;
};

// korvanectl to its end (SIGTERM after terminateAfterMs when that is set),
// its resident memory sampled as it runs.
CtlRun runKorvanectl(const QStringList &arguments, int terminateAfterMs)
{
    QProcess process;
    process.setProcessEnvironment(
        MeasuredChildEnvironment(QProcessEnvironment::systemEnvironment()));
    process.start(QStringLiteral(KORVANECTL_PATH), arguments);
    CtlRun run;
    if (!process.waitForStarted(5000)) {
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    bool terminated = false;
    // The 50 ms wait is also the sampling interval. The 30 s limit lies above the 15 s the test
    // accepts, so a hanging program becomes a failed check and not a stuck test.
    while (!process.waitForFinished(50) && clock.elapsed() < 30000) {
        run.peakKb = std::max(run.peakKb, residentKb(process.processId()));
        // Sent once, and not at all when terminateAfterMs is 0.
        if (terminateAfterMs > 0 && !terminated && clock.elapsed() >= terminateAfterMs) {
            ::kill(pid_t(process.processId()), SIGTERM);
            terminated = true;
        }
    }
    run.ms = clock.elapsed();
    // Still running after the limit: it is killed, and the run goes back with exit code -1 and ms
    // at 30000 or more.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // A plain death by SIGTERM is not a NormalExit and gives -1. The listen row, which expects 1,
    // thus requires the program to catch the signal and exit by itself.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// Qt Test runs a slot once for each row its _data slot adds. Each test builds its own servers and
// links, so rows share no state.
class tst_Network : public QObject
{
    Q_OBJECT

private slots:
    void commandsAsOnALocalPort_data() { addSchemeRows(); }
    void commandsAsOnALocalPort();
    void lineIsSetByNegotiation_data();
    void lineIsSetByNegotiation();
    void failedOpens_data();
    void failedOpens();
    void silentServerEndsTheOpen();
    void serverAnswersToLineSettings_data();
    void serverAnswersToLineSettings();
    void closeLetsTheServerFinish();
    void secondClientIsRefused_data() { addSchemeRows(); }
    void secondClientIsRefused();
    void serverDyingInReplyWaitIsAVanishedPort_data() { addSchemeRows(); }
    void serverDyingInReplyWaitIsAVanishedPort();
    void serversWordsAreNeverAReply_data();
    void serversWordsAreNeverAReply();
    void hostileServerEndsTheRun_data();
    void hostileServerEndsTheRun();
};

// The run over a local pseudo-terminal is the yardstick: the same commands through ser2net must
// give the same frames and log lines, with no expected text written down here.
void tst_Network::commandsAsOnALocalPort()
{
    QFETCH(QString, scheme);

    PtySwitch local;
    VERIFY_PTY(local);
    LinkFixture localLink;
    localLink.usePort(local.path());
    const Run expected = runCommands(localLink, local);
    // Without this, two runs that failed alike would compare equal.
    QVERIFY(expected.allComplete);

    PtySwitch pty;
    VERIFY_PTY(pty);
    Ser2NetServer server(pty.path());
    VERIFY_SER2NET(server);
    LinkFixture network;
    network.usePort(server.url(scheme));
    const Run run = runCommands(network, pty);

    QVERIFY(run.allComplete);
    QCOMPARE(run.frames, expected.frames);
    QCOMPARE(run.lines, expected.lines);
    QCOMPARE(network.console.errors, QStringList());
    // The writes arrived unaltered: 00 11 13 FF has become FF 13 13 FF, through the two commands
    // that end in FF and 13.
    QCOMPARE(pty.endpoint().table().left(4), QByteArray::fromHex("FF1313FF"));
}

void tst_Network::lineIsSetByNegotiation_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");

    // ser2net's own settings for the device are 19200 8N1.
    QTest::newRow("rfc2217 sets the switch's line")
        << QStringLiteral("rfc2217") << speed_t(B9600) << true;
    // A raw connection has no way to carry line settings, so the device keeps what the server gave
    // it.
    QTest::newRow("socket keeps the server's")
        << QStringLiteral("socket") << speed_t(B19200) << false;
}

void tst_Network::lineIsSetByNegotiation()
{
    QFETCH(QString, scheme);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);

    PtySwitch pty;
    VERIFY_PTY(pty);
    // Differs from the link's 9600 baud and two stop bits in both respects, so the rfc2217 row
    // cannot pass on the server's own settings.
    Ser2NetServer server(pty.path(), QStringLiteral("19200n81"));
    VERIFY_SER2NET(server);
    LinkFixture fixture;
    fixture.usePort(server.url(scheme));
    fixture.link.OpenPort();
    QVERIFY2(fixture.link.PortOpen(), qPrintable(fixture.console.errors.join('|')));

    termios tio {};
    // Read from the terminal's slave side, the device ser2net opened, so this is what was really
    // set and not what the link believes.
    QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
    QCOMPARE(::cfgetospeed(&tio), speed);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0));
}

void tst_Network::failedOpens_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");

    // One free port serves both schemes, so the refusal comes from the system before any protocol
    // matters.
    const quint16 nobody = FreeLoopbackPort();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(nobody)
                             << QStringLiteral("Connection refused");
    QTest::newRow("refused raw") << QStringLiteral("socket://127.0.0.1:%1").arg(nobody)
                                 << QStringLiteral("Connection refused");
    QTest::newRow("unknown scheme")
        << QStringLiteral("telnet://127.0.0.1:23")
        << QStringLiteral(
               "Unknown kind of port: only rfc2217:// and socket:// name a port on the network");
    // In turn: no port, an IPv6 address without brackets, port 0, a space in the host and an empty
    // host. The name itself is turned down, so nothing is looked up or connected.
    for (const char *name : {"socket://127.0.0.1", "rfc2217://::1:2217", "rfc2217://host:0",
                             "socket://a b:1", "rfc2217://:2217"}) {
        QTest::newRow(name) << QString::fromLatin1(name)
                            << QStringLiteral("Not a network port name: use rfc2217://HOST:PORT "
                                              "or socket://HOST:PORT");
    }
}

void tst_Network::failedOpens()
{
    QFETCH(QString, port);
    QFETCH(QString, reason);

    LinkFixture fixture;
    fixture.usePort(port);
    fixture.link.OpenPort();

    // The whole list is compared, so a second message for the same failure would fail the test
    // too.
    QCOMPARE(fixture.console.errors, QStringList {OpenFailed + reason});
    QVERIFY(!fixture.link.PortOpen());
    QCOMPARE(fixture.link.ComHandle(), serial::InvalidHandle);
    QCOMPARE(fixture.console.lines, QStringList());
}

void tst_Network::silentServerEndsTheOpen()
{
    SilentListener listener;
    // Port 0 means the listener could not be made, and the open would then fail for another reason
    // than silence.
    QVERIFY(listener.port() != 0);
    LinkFixture fixture;
    fixture.usePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port()));

    QElapsedTimer clock;
    clock.start();
    fixture.link.OpenPort();

    QCOMPARE(fixture.console.errors,
             QStringList {OpenFailed + "The server did not answer within 5 seconds"});
    // The lower bound shows that the open really waited for an answer; the upper leaves a loaded
    // machine 4 s beyond the 5.
    QVERIFY2(clock.elapsed() >= 4500 && clock.elapsed() < 9000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!fixture.link.PortOpen());
}

void tst_Network::serverAnswersToLineSettings_data()
{
    QTest::addColumn<quint32>("keptBaudRate");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("takes them, control settings unanswered") << quint32(0) << QStringList();
    // The link asks for 9600 and is answered 19200. An answer with another value is a refusal, and
    // the open must fail.
    QTest::newRow("keeps its baud rate")
        << quint32(19200)
        << QStringList {"ComHandle SetCommState The server refused the line setting: it answered "
                        "baud rate 19200"};
}

void tst_Network::serverAnswersToLineSettings()
{
    QFETCH(quint32, keptBaudRate);
    QFETCH(QStringList, errors);

    // answersControl is left false, so code 5 gets no answer in either row.
    ScriptedRfc2217Server server(keptBaudRate);
    QVERIFY(server.port() != 0);
    LinkFixture fixture;
    fixture.usePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port()));
    QElapsedTimer clock;
    clock.start();
    fixture.link.OpenPort();

    QCOMPARE(fixture.console.errors, errors);
    QCOMPARE(fixture.link.PortOpen(), errors.isEmpty());
    // Unanswered control settings cost no wait for an answer.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void tst_Network::closeLetsTheServerFinish()
{
    // Takes the rate asked for and also answers control settings, so answers are still on their
    // way while the link closes.
    ScriptedRfc2217Server server(0, true);
    QVERIFY(server.port() != 0);
    LinkFixture fixture;
    fixture.usePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port()));
    QVERIFY(fixture.link.OpenPort());
    fixture.link.ReleasePort();

    // The answers to dropping DTR and RTS were read: no reset at the server.
    QTRY_VERIFY(server.end() != ScriptedRfc2217Server::End::NotYet);
    QCOMPARE(server.end(), ScriptedRfc2217Server::End::Closed);
}

void tst_Network::secondClientIsRefused()
{
    QFETCH(QString, scheme);

    PtySwitch pty;
    VERIFY_PTY(pty);
    Ser2NetServer server(pty.path());
    VERIFY_SER2NET(server);
    LinkFixture first;
    first.usePort(server.url(scheme));
    first.link.OpenPort();
    QVERIFY(first.link.PortOpen());

    // rfc2217:// is told at the open, socket:// at its first command.
    LinkFixture second;
    // The port is not opened explicitly: Transact opens it, which lets one check cover both
    // moments at which the refusal can come.
    second.usePort(server.url(scheme));
    QVERIFY(!second.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    QVERIFY2(
        second.console.errors.filter("The server closed the connection: Port already in use").size()
            == 1,
        qPrintable(second.console.errors.join('|')));
    QVERIFY(!second.link.PortOpen());

    // The first client keeps the port.
    QVERIFY(first.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
}

void tst_Network::serverDyingInReplyWaitIsAVanishedPort()
{
    QFETCH(QString, scheme);

    PtySwitch pty;
    VERIFY_PTY(pty);
    Ser2NetServer server(pty.path());
    VERIFY_SER2NET(server);
    LinkFixture fixture;
    fixture.usePort(server.url(scheme));
    fixture.link.OpenPort();
    QVERIFY(fixture.link.PortOpen());

    // With a switch that answers normally the command would be over long before the 300 ms, and
    // the server would not die within the wait.
    SwitchBehaviour silent;
    silent.silent = true;
    pty.endpoint().setBehaviour(silent);
    // The timer fires while Transact waits, which needs Transact to run the event loop; the test
    // makes no other call that would.
    QTimer::singleShot(300, [&server] { server.kill(); });
    QVERIFY(!fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    // The log has its newest line first, so this is the last thing that was said.
    QCOMPARE(fixture.console.lines.first(), QStringLiteral("Receive error!"));
    QVERIFY(!fixture.link.PortOpen());
    QCOMPARE(fixture.console.errors, QStringList());

    // Nothing to reopen while the server is away; then it is back.
    QVERIFY(!fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    // value(0) gives an empty string when there is no error, so the comparison fails cleanly
    // instead of reading past the end.
    QCOMPARE(fixture.console.errors.value(0), OpenFailed + "Connection refused");
    pty.endpoint().setBehaviour(SwitchBehaviour());
    VERIFY_SER2NET(server);
    // The comparison below is to see the lines of the next command alone, newest first: the port
    // opened, the frame sent, its echo received.
    fixture.console.lines.clear();
    QVERIFY(fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    QCOMPARE(fixture.console.lines,
             (QStringList {"R: Echo!", "S: 0x00 0x01 0x02 ", "Port opened"}));
}

enum class Words { LateRefusal, BusyBehindSlowTunnel, OtherScheme };

void tst_Network::serversWordsAreNeverAReply_data()
{
    QTest::addColumn<Words>("setup");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("reason");

    const QString refused = QStringLiteral("The server closed the connection: Port already in use");
    QTest::newRow("late refusal") << Words::LateRefusal << QStringLiteral("socket") << refused;
    // The tunnel accepts at once and adds 300 ms each way; ser2net's port is
    // held by another client.
    QTest::newRow("busy behind a slow tunnel, socket")
        << Words::BusyBehindSlowTunnel << QStringLiteral("socket") << refused;
    QTest::newRow("busy behind a slow tunnel, rfc2217")
        << Words::BusyBehindSlowTunnel << QStringLiteral("rfc2217") << refused;
    // In the two OtherScheme rows the server speaks the opposite of the scheme named in the row.
    QTest::newRow("socket:// at a Telnet server")
        << Words::OtherScheme << QStringLiteral("socket")
        << QStringLiteral("The server speaks Telnet: use rfc2217:// for this port");
    QTest::newRow("rfc2217:// at a raw server")
        << Words::OtherScheme << QStringLiteral("rfc2217")
        << QStringLiteral("The server sent plain data instead of Telnet negotiation: use "
                          "socket:// for this port");
}

void tst_Network::serversWordsAreNeverAReply()
{
    QFETCH(Words, setup);
    QFETCH(QString, scheme);
    QFETCH(QString, reason);

    PtySwitch pty;
    VERIFY_PTY(pty);
    Ser2NetServer server(pty.path());
    LinkFixture holder;
    // Declared before fixture, so it is destroyed after it: the client has closed by the time the
    // script's threads are joined.
    std::unique_ptr<ScriptedServer> scripted;
    QString port;
    if (setup == Words::LateRefusal) {
        scripted = std::make_unique<ScriptedServer>(refuseLate);
        port = QStringLiteral("socket://127.0.0.1:%1").arg(scripted->port());
    } else {
        VERIFY_SER2NET(server);
        const QString other = scheme == QLatin1String("socket") ? QStringLiteral("rfc2217")
                                                                : QStringLiteral("socket");
        port = server.url(setup == Words::OtherScheme ? other : scheme);
        if (setup == Words::BusyBehindSlowTunnel) {
            // The holder must be connected before the tested client comes, directly and not
            // through the relay; otherwise the port would be free and no refusal would come.
            holder.usePort(server.url(scheme));
            QVERIFY(holder.link.OpenPort());
            scripted = std::make_unique<ScriptedServer>(DelayingRelay(portOf(port), 300));
            port = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(scripted->port());
        } else {
            port.replace(other, scheme);
        }
    }
    QVERIFY(!port.isEmpty());
    LinkFixture fixture;
    fixture.usePort(port);

    QVERIFY(!fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    // The reason may be in the console's errors or in the link's last error, depending on when the
    // words arrived; either will do, hence at least one match.
    const QStringList told = fixture.console.errors
        + QStringList {QString::fromStdString(LinkErrorText(fixture.link.LastError()))};
    QVERIFY2(told.filter(reason).size() >= 1, qPrintable(told.join('|')));
    QVERIFY(!fixture.link.PortOpen());
    // Received bytes are logged with "R: ", so an empty list shows that none of the server's words
    // passed for a reply.
    QCOMPARE(fixture.console.lines.filter(QStringLiteral("R: ")), QStringList());
}

void tst_Network::hostileServerEndsTheRun_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("terminateAfterMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    QTest::newRow("endless sub-negotiation")
        << Hostile::EndlessSubNegotiation << QStringLiteral("rfc2217") << QStringLiteral("info")
        << 0 << 3 << QStringLiteral("a sub-negotiation longer than any RFC 2217 answer");
    QTest::newRow("NOP flood") << Hostile::NopFlood << QStringLiteral("rfc2217")
                               << QStringLiteral("info") << 0 << 3
                               << QStringLiteral("The server did not answer within 5 seconds");
    QTest::newRow("endless data") << Hostile::EndlessData << QStringLiteral("socket")
                                  << QStringLiteral("info") << 0 << 3
                                  << QStringLiteral("Receive overrun: ");
    QTest::newRow("IAC DO flood, never reading")
        << Hostile::DoFloodNeverReading << QStringLiteral("rfc2217") << QStringLiteral("info") << 0
        << 3 << QStringLiteral("The server took nothing that was sent for 5 seconds");
    // listen is ended from outside, here after 1.5 s of flood, and must still report the dropped
    // bytes on its way out.
    QTest::newRow("endless data, listen ended by SIGTERM")
        << Hostile::EndlessData << QStringLiteral("socket") << QStringLiteral("listen") << 1500 << 1
        << QStringLiteral("bytes dropped: the port sent more than could be read");
}

void tst_Network::hostileServerEndsTheRun()
{
    QFETCH(Hostile, kind);
    QFETCH(QString, scheme);
    QFETCH(QString, command);
    QFETCH(int, terminateAfterMs);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    // Its destructor stops the flood: sendAll sees the flag once a send can take no more or fails,
    // and the loop ends.
    ScriptedServer server(hostileScript(kind));
    QVERIFY(server.port() != 0);
    const CtlRun run = runKorvanectl(
        {"--port", QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()), command},
        terminateAfterMs);

    // The program's error output is added to the code, so a failure shows its reason.
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    // The open's 5 s and the reply rules, with room for a loaded machine;
    // memory far below what an unbounded buffer reaches in that time.
    QVERIFY2(run.ms < 15000, qPrintable(QString::number(run.ms)));
    // 64 * 1024 kB is 64 MiB.
    QVERIFY2(run.peakKb < 64 * 1024, qPrintable(QString::number(run.peakKb)));
}

// No window is needed, but timers and QProcess are, so the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(tst_Network)
#include "tst_network.moc"
