#ifndef MOSQUITTO_BROKER_H
#define MOSQUITTO_BROKER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's mosquitto on 127.0.0.1 at a free port, with a configuration of its
// own: anonymous, a user with a password, or TLS with a CA and certificates
// made here with openssl (optionally requiring a client certificate). Nothing
// is kept across a restart, as for a broker without persistence.
class MosquittoBroker
{
public:
    enum class Security { Anonymous, Password, Tls, TlsClientCertificate };

    explicit MosquittoBroker(Security security = Security::Anonymous);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts it, again on the same port after kill(); true once it listens.
    bool start();
    // Ends it at once, as a broker that dies.
    void kill();
    QString errorString() const { return m_error; }

    Security security() const { return m_security; }
    quint16 port() const { return m_port; }
    // mqtt://127.0.0.1:PORT, or mqtts:// for TLS.
    QString url() const;
    QString caFile() const { return path("ca.crt"); }
    QString clientCertFile() const { return path("client.crt"); }
    QString clientKeyFile() const { return path("client.key"); }
    // The user's password in a file of its own, as the bridge reads it.
    QString passwordFile() const { return path("password.txt"); }
    static QString user() { return QStringLiteral("bridge"); }
    static QString password() { return QStringLiteral("correct horse"); }

private:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    bool prepare();
    bool run(const QString &program, const QStringList &arguments);
    bool isListening() const;

    Security m_security;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_prepared = false;
    QString m_error;
};

#define VERIFY_BROKER(broker) QVERIFY2((broker).start(), qPrintable((broker).errorString()))

#endif // MOSQUITTO_BROKER_H
