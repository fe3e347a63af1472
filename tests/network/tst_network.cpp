// The link through ser2net, rfc2217:// and socket://, against the switch on a
// pseudo-terminal: the same frames and lines as a local port, the line the
// server is made to set, failed opens with their reasons, a server that never
// answers, a second client, and a server that dies during a reply wait; and,
// with a scripted server, a line setting refused and control settings never
// answered.

#include "link_fixture.h"
#include "pty_switch.h"
#include "ser2net_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString OpenFailed = QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r");

// What a run of commands leaves: the log and the frames the switch heard.
struct Run
{
    QStringList lines;
    QList<QByteArray> frames;
    bool allComplete = true;
};

// Commands whose frames and replies hold 0x00, 0x11, 0x13 and 0xFF, the
// bytes a Telnet layer or a flow control could take for its own.
Run runCommands(LinkFixture &fixture, PtySwitch &pty)
{
    pty.endpoint().setTable(QByteArray::fromHex("001113FF") + QByteArray(76, '\xFF'));
    const struct
    {
        const char *frame;
        std::uint8_t expected;
    } commands[] = {{"000102", 5}, {"0303", 2},   {"06FF", 3},
                    {"0A", 82},    {"0908FF", 2}, {"090913", 2}};
    Run run;
    for (const auto &command : commands) {
        run.allComplete =
            fixture.link.Transact(ToFrame(QByteArray::fromHex(command.frame)), command.expected)
            && run.allComplete;
    }
    run.lines = fixture.console.lines;
    run.frames = pty.endpoint().frames();
    return run;
}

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
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 4) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { ::close(m_fd); }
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
// keeping its own baud rate when it has one, and never answers a control
// setting (flow control, DTR, RTS).
class ScriptedRfc2217Server
{
public:
    explicit ScriptedRfc2217Server(quint32 keptBaudRate)
        : m_keptBaudRate(keptBaudRate)
        , m_thread([this] { serve(); })
    { }
    ~ScriptedRfc2217Server()
    {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_listener.port(); }

private:
    void serve()
    {
        int client = -1;
        while (!m_stop && client < 0) {
            pollfd p {m_listener.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                client = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        const QByteArray greeting = QByteArray::fromHex("FFFD2CFFFB00FFFB03");
        if (client < 0 || ::write(client, greeting.constData(), size_t(greeting.size())) < 0) {
            return;
        }
        QByteArray pending;
        while (!m_stop) {
            pollfd p {client, POLLIN, 0};
            char chunk[512];
            const ssize_t n = ::poll(&p, 1, 50) > 0 ? ::read(client, chunk, sizeof chunk) : -1;
            if (n == 0) {
                break;
            }
            pending.append(chunk, int(std::max<ssize_t>(n, 0)));
            for (qsizetype end; (end = pending.indexOf("\xFF\xF0")) >= 0;) {
                const qsizetype start = pending.lastIndexOf("\xFF\xFA\x2C", end);
                const QByteArray command = pending.mid(start + 3, end - start - 3);
                pending.remove(0, end + 2);
                const QByteArray answer = answerTo(command);
                if (start >= 0 && !answer.isEmpty()) {
                    ::write(client, answer.constData(), size_t(answer.size()));
                }
            }
        }
        ::close(client);
    }

    QByteArray answerTo(QByteArray command) const
    {
        command.replace("\xFF\xFF", "\xFF");
        const int code = command.isEmpty() ? 0 : quint8(command[0]);
        QByteArray value = command.mid(1);
        if (code == 1 && m_keptBaudRate != 0) {
            value =
                QByteArray::fromHex(QByteArray::number(m_keptBaudRate, 16).rightJustified(8, '0'));
        }
        if (code < 1 || code > 4) {
            return QByteArray(); // control settings go unanswered
        }
        return QByteArray::fromHex("FFFA2C") + char(code + 100) + value.replace("\xFF", "\xFF\xFF")
            + QByteArray::fromHex("FFF0");
    }

    SilentListener m_listener;
    const quint32 m_keptBaudRate;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace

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
    void secondClientIsRefused_data() { addSchemeRows(); }
    void secondClientIsRefused();
    void serverDyingInReplyWaitIsAVanishedPort_data() { addSchemeRows(); }
    void serverDyingInReplyWaitIsAVanishedPort();
};

void tst_Network::commandsAsOnALocalPort()
{
    QFETCH(QString, scheme);

    PtySwitch local;
    VERIFY_PTY(local);
    LinkFixture localLink;
    localLink.usePort(local.path());
    const Run expected = runCommands(localLink, local);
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
    Ser2NetServer server(pty.path(), QStringLiteral("19200n81"));
    VERIFY_SER2NET(server);
    LinkFixture fixture;
    fixture.usePort(server.url(scheme));
    fixture.link.OpenPort();
    QVERIFY2(fixture.link.PortOpen(), qPrintable(fixture.console.errors.join('|')));

    termios tio {};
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

    const quint16 nobody = FreeLoopbackPort();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(nobody)
                             << QStringLiteral("Connection refused");
    QTest::newRow("refused raw") << QStringLiteral("socket://127.0.0.1:%1").arg(nobody)
                                 << QStringLiteral("Connection refused");
    QTest::newRow("unknown scheme")
        << QStringLiteral("telnet://127.0.0.1:23")
        << QStringLiteral(
               "Unknown kind of port: only rfc2217:// and socket:// name a port on the network");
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

    QCOMPARE(fixture.console.errors, QStringList {OpenFailed + reason});
    QVERIFY(!fixture.link.PortOpen());
    QCOMPARE(fixture.link.ComHandle(), serial::InvalidHandle);
    QCOMPARE(fixture.console.lines, QStringList());
}

void tst_Network::silentServerEndsTheOpen()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);
    LinkFixture fixture;
    fixture.usePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port()));

    QElapsedTimer clock;
    clock.start();
    fixture.link.OpenPort();

    QCOMPARE(fixture.console.errors,
             QStringList {OpenFailed + "The server did not answer within 5 seconds"});
    QVERIFY2(clock.elapsed() >= 4500 && clock.elapsed() < 9000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!fixture.link.PortOpen());
}

void tst_Network::serverAnswersToLineSettings_data()
{
    QTest::addColumn<quint32>("keptBaudRate");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("takes them, control settings unanswered") << quint32(0) << QStringList();
    QTest::newRow("keeps its baud rate")
        << quint32(19200)
        << QStringList {"ComHandle SetCommState The server refused the line setting: it answered "
                        "baud rate 19200"};
}

void tst_Network::serverAnswersToLineSettings()
{
    QFETCH(quint32, keptBaudRate);
    QFETCH(QStringList, errors);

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

    LinkFixture second;
    second.usePort(server.url(scheme));
    second.link.OpenPort();
    QCOMPARE(second.console.errors,
             QStringList {OpenFailed + "The server closed the connection: Port already in use"});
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

    SwitchBehaviour silent;
    silent.silent = true;
    pty.endpoint().setBehaviour(silent);
    QTimer::singleShot(300, [&server] { server.kill(); });
    QVERIFY(!fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    QCOMPARE(fixture.console.lines.first(), QStringLiteral("Receive error!"));
    QVERIFY(!fixture.link.PortOpen());
    QCOMPARE(fixture.console.errors, QStringList());

    // Nothing to reopen while the server is away; then it is back.
    QVERIFY(!fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    QCOMPARE(fixture.console.errors.value(0), OpenFailed + "Connection refused");
    pty.endpoint().setBehaviour(SwitchBehaviour());
    VERIFY_SER2NET(server);
    fixture.console.lines.clear();
    QVERIFY(fixture.link.Transact(ToFrame(QByteArray::fromHex("000102")), 5));
    QCOMPARE(fixture.console.lines,
             (QStringList {"R: Echo!", "S: 0x00 0x01 0x02 ", "Port opened"}));
}

QTEST_GUILESS_MAIN(tst_Network)
#include "tst_network.moc"
