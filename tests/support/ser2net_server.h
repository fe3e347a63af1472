#ifndef SER2NET_SERVER_H
#define SER2NET_SERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's ser2net on the loopback address, serving a device (the switch's
// pseudo-terminal) as rfc2217://127.0.0.1:PORT and as socket://127.0.0.1:PORT
// on free ports. Its own line settings for the device are deviceSettings in
// its notation ("19200n81"): an RFC 2217 client has to change them.
class Ser2NetServer
{
public:
    explicit Ser2NetServer(const QString &devicePath,
                           const QString &deviceSettings = QStringLiteral("19200n81"));
    ~Ser2NetServer();

    Ser2NetServer(const Ser2NetServer &) = delete;
    Ser2NetServer &operator=(const Ser2NetServer &) = delete;

    // Starts it, again on the same ports after kill(); true once it listens.
    bool start();
    // Ends it at once, as a server that dies: its clients' connections drop.
    void kill();
    QString errorString() const { return m_error; }

    QString rfc2217Url() const;
    QString socketUrl() const;
    // "rfc2217" or "socket" as the test rows name the schemes.
    QString url(const QString &scheme) const;

private:
    bool isListening(quint16 port) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_telnetPort = 0;
    quint16 m_rawPort = 0;
    QString m_error;
};

// A free TCP port on the loopback address, for a server to take.
quint16 FreeLoopbackPort();

#define VERIFY_SER2NET(server) QVERIFY2((server).start(), qPrintable((server).errorString()))

#endif // SER2NET_SERVER_H
