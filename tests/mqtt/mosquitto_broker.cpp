/*
 * Runs a private mosquitto for a test, with its configuration, password files and certificates in
 * a temporary folder. The first successful start() goes through prepare(), which writes the
 * configuration for the chosen security, calling mosquitto_passwd or openssl through run() where
 * needed. start() then launches the broker and probes its port until a connection succeeds. The
 * port is fixed at construction and written into the configuration, so kill() followed by start()
 * brings the broker back at the same url(). A step that returns false generally leaves its reason
 * in m_error for errorString().
 */
#include "mosquitto_broker.h"

#include "ser2net_server.h"

#include <QFile>
#include <QTest>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// WriteOnly truncates, so an older file of that name is replaced. A short write counts as failure,
// and the file is closed when it goes out of scope on return.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

MosquittoBroker::MosquittoBroker(Security security)
    : m_security(security)
    , m_port(FreeLoopbackPort())
{
    // With stderr merged into stdout, the readAll() in start() also picks up what mosquitto prints
    // there when it gives up.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

// The process must be gone before the members are destroyed, since the temporary folder it works
// from is deleted with them.
MosquittoBroker::~MosquittoBroker()
{
    kill();
}

QString MosquittoBroker::url() const
{
    const bool tls = m_security == Security::Tls || m_security == Security::TlsClientCertificate;
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "mqtts" : "mqtt").arg(m_port);
}

// Runs a helper to its end, at most 30 seconds, and accepts only a normal exit with code 0.
// Otherwise m_error gets the command line, the process error and the helper's own output, so
// callers just pass the false on.
bool MosquittoBroker::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3 %4")
                      .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                           QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// The configuration, and what it names: the password file, the certificates.
bool MosquittoBroker::prepare()
{
    // Started as root, mosquitto would become user "mosquitto", who cannot
    // read this folder; as anyone else it stays who it is.
    const passwd *self = ::getpwuid(::getuid());
    // Without set_tcp_nodelay, a command sent right after a reply waits in
    // the broker for the bridge's delayed ACK (Nagle's algorithm), 40 ms.
    QByteArray config = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
        + "persistence false\n" + "set_tcp_nodelay true\n" + "user "
        + QByteArray(self ? self->pw_name : "root") + "\n";
    switch (m_security) {
    case Security::Anonymous:
        config += "allow_anonymous true\n";
        break;
    case Security::Password:
        // Two files hold the same password: "passwd" is hashed, for the broker, and passwordFile()
        // is plain text with a newline, for the client. -b takes the password from the arguments
        // instead of prompting, and -c creates the file.
        if (!run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), QStringLiteral("-c"), path("passwd"), user(), password()})
            || !writeFile(passwordFile(), password().toUtf8() + "\n")) {
            return false;
        }
        config += "allow_anonymous false\npassword_file " + path("passwd").toUtf8() + "\n";
        break;
    case Security::Tls:
    case Security::TlsClientCertificate: {
        const QString subject = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        if (!writeFile(path("san.ext"), subject.toUtf8())) {
            m_error = QStringLiteral("cannot write the certificate's extensions");
            return false;
        }
        // -nodes leaves the keys unencrypted, so neither openssl nor the programs that load them
        // later ask for a passphrase.
        const QStringList ecKey {
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // Makes a key and a signing request, then has the CA sign it. issue("client") leaves
        // client.key, client.csr and client.crt, the names that clientKeyFile() and
        // clientCertFile() return.
        const auto issue = [&](const char *name) {
            const QString base = path(name);
            return run(QStringLiteral("openssl"),
                       QStringList {QStringLiteral("req")} + ecKey
                           + QStringList {QStringLiteral("-keyout"), base + ".key",
                                          QStringLiteral("-out"), base + ".csr",
                                          QStringLiteral("-subj"),
                                          QStringLiteral("/CN=%1").arg(name)})
                && run(QStringLiteral("openssl"),
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        base + ".csr", QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                        path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-extfile"), path("san.ext"),
                        QStringLiteral("-out"), base + ".crt"});
        };
        // The CA comes first because issue() signs with its key. The chain stops at the first
        // failure, whose message run() has already stored.
        const bool made =
            run(QStringLiteral("openssl"),
                QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                    + QStringList {QStringLiteral("-keyout"), path("ca.key"),
                                   QStringLiteral("-out"), caFile(), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Korvane test CA")})
            && issue("server") && issue("client");
        if (!made) {
            return false;
        }
        config += "allow_anonymous true\ncafile " + caFile().toUtf8() + "\ncertfile "
            + path("server.crt").toUtf8() + "\nkeyfile " + path("server.key").toUtf8() + "\n";
        // Anonymous stays allowed here too: the certificate is demanded in the TLS handshake,
        // before any user name matters.
        if (m_security == Security::TlsClientCertificate) {
            config += "require_certificate true\n";
        }
        break;
    }
    }
    if (!writeFile(path("mosquitto.conf"), config)) {
        m_error = QStringLiteral("cannot write the broker's configuration");
        return false;
    }
    return true;
}

bool MosquittoBroker::start()
{
    if (!m_dir.isValid() || m_port == 0) {
        m_error = QStringLiteral("no folder or no free port for the broker");
        return false;
    }
    // The flag is set only when prepare() succeeds, so a restart reuses the same files and
    // certificates, while a failed attempt is prepared again next time.
    if (!m_prepared && !(m_prepared = prepare())) {
        return false;
    }
    m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path("mosquitto.conf")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("mosquitto did not start (%1); the test command installs it")
                      .arg(m_process.errorString());
        return false;
    }
    // The wait also ends when the process dies, so a rejected configuration is reported at once
    // and not after 10 seconds. That is why the state is checked again below.
    const bool listening = QTest::qWaitFor(
        [this] { return m_process.state() != QProcess::Running || isListening(); }, 10000);
    if (!listening || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("mosquitto is not listening: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAll()));
        // Comes after readAll() has collected the output, and leaves no half-started process in
        // the way of another start().
        kill();
        return false;
    }
    return true;
}

// Waits for the process to end, so that its listening socket is closed and m_process can be
// started again. Does nothing if the broker isn't running.
void MosquittoBroker::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// A probe connection costs a broker nothing (ser2net's would open the device).
bool MosquittoBroker::isListening() const
{
    // Close-on-exec keeps the probe's descriptor out of child processes started meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    // On loopback a port without a listener refuses at once, so polling this doesn't stall.
    // Without a socket, connect() is skipped and the answer is false.
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}
