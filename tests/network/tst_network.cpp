// The link through ser2net, rfc2217:// and socket://, against the switch on a
// pseudo-terminal: the same frames and lines as a local port, the line the
// server is made to set, failed opens with their reasons, a server that never
// answers, a second client, and a server that dies during a reply wait.

#include "link_fixture.h"
#include "pty_switch.h"
#include "ser2net_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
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
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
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
    QTest::newRow("unknown host") << QStringLiteral("rfc2217://no-such-host.invalid:2217")
                                  << QStringLiteral("Name or service not known");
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
