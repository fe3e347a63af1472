/*
 * Runs a real ser2net process for a test. The constructor picks two ports and writes the
 * configuration into a temporary folder; start() launches the process on it and returns true once
 * both ports listen. kill() leaves the ports and the file in place, so the next start() serves the
 * same URLs. The reason of a failure is kept in m_error, which is not cleared: after one, every
 * later start() returns false at once.
 */
#include "ser2net_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding to port 0 lets the kernel choose a free port, and getsockname() reads back which one.
// Nothing stays bound on return; 0 means that no port was found.
quint16 FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// An arg() with one value fills the lowest marker left, so the two ports must come in this order;
// %3 and %4 stand in both connections and are filled together. "%YAML" is untouched, as a marker
// needs a digit.
Ser2NetServer::Ser2NetServer(const QString &devicePath, const QString &deviceSettings)
    : m_telnetPort(FreeLoopbackPort())
    , m_rawPort(FreeLoopbackPort())
{
    // ser2net keeps a device to one client at a time (its default), over
    // both accepters, which share it.
    const QString config = QStringLiteral("%YAML 1.1\n---\n"
                                          "connection: &rfc2217\n"
                                          "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                          "  connector: serialdev,%3,%4,local\n"
                                          "connection: &socket\n"
                                          "  accepter: tcp,127.0.0.1,%2\n"
                                          "  connector: serialdev,%3,%4,local\n")
                               .arg(m_telnetPort)
                               .arg(m_rawPort)
                               .arg(devicePath, deviceSettings);
    QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(file.fileName());
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2NetServer::~Ser2NetServer()
{
    kill();
}

bool Ser2NetServer::start()
{
    if (!m_error.isEmpty()) {
        return false;
    }
    if (m_telnetPort == 0 || m_rawPort == 0) {
        m_error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    // -u: no UUCP lock file, which a killed server would leave behind.
    m_process.start(QStringLiteral("ser2net"),
                    {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                     m_dir.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"),
                     m_dir.filePath(QStringLiteral("ser2net.yaml"))});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("ser2net did not start (%1); the test command installs it")
                      .arg(m_process.errorString());
        return false;
    }
    // A process that has ended also stops the wait, so a start that fails is reported at once and
    // not after ten seconds. The state is therefore checked again below.
    const bool listening = QTest::qWaitFor(
        [this] {
            return m_process.state() != QProcess::Running
                || (isListening(m_telnetPort) && isListening(m_rawPort));
        },
        10000);
    if (!listening || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("ser2net is not listening: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAll()));
        kill();
        return false;
    }
    return true;
}

void Ser2NetServer::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // The signal alone does not wait: the process has to be gone before start() can use
        // m_process and the same ports again.
        m_process.waitForFinished(5000);
    }
}

QString Ser2NetServer::rfc2217Url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnetPort);
}

QString Ser2NetServer::socketUrl() const
{
    return QStringLiteral("socket://127.0.0.1:%1").arg(m_rawPort);
}

QString Ser2NetServer::url(const QString &scheme) const
{
    return scheme == QLatin1String("socket") ? socketUrl() : rfc2217Url();
}

// Reads the kernel's table rather than connecting: a probe would open the
// device and could still hold it when the test connects.
bool Ser2NetServer::isListening(quint16 port) const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl, local_address, rem_address, st: 0A is LISTEN.
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") {
            return true;
        }
    }
    return false;
}
