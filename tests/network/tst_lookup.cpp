// Host names looked up through a resolver of the test's own on a loopback
// address, never the machine's: the test mounts its own resolver settings
// for itself alone. A name the resolver does not know fails the open with
// the resolver's reason; a resolver that never answers ends the open within
// its 5 seconds, and the window paints all the while.

#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "private_mounts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString OpenFailed = QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r");
const QString TimedOut = QStringLiteral("The host name was not found within 5 seconds");
const char *const UnknownHost = "no-such-host.invalid";
const char *const SilentHost = "switch.silent.test";

// A DNS server on a loopback address of port 53 that tells every name but
// the silent host's that it does not exist, and never answers for that one.
class LoopbackResolver
{
public:
    LoopbackResolver()
    {
        // An address of the loopback network no other test uses.
        m_address = QStringLiteral("127.53.%1.1").arg(::getpid() % 250 + 1);
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, m_address.toLatin1().constData(), &address.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackResolver()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    QString error() const { return m_error; }
    QString address() const { return m_address; }
    int questions() const { return m_questions; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            unsigned char query[512];
            sockaddr_storage from {};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, query, sizeof query, 0,
                                         reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 12) {
                continue;
            }
            ++m_questions;
            if (QByteArray(reinterpret_cast<char *>(query), int(n)).contains("silent")) {
                continue;
            }
            // The question back as the answer: a response, recursion
            // available, no such name.
            query[2] = 0x80 | (query[2] & 0x01);
            query[3] = 0x83;
            ::sendto(m_fd, query, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    QString m_address;
    QString m_error;
    int m_fd = -1;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_questions {0};
    std::thread m_thread;
};

QString portOf(const char *host)
{
    return QStringLiteral("rfc2217://%1:2217").arg(QLatin1String(host));
}

} // namespace

class tst_Lookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void unknownHost();
    void silentResolverEndsTheOpen();
    void windowPaintsWhileTheNameIsLookedUp();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir dir;
    std::unique_ptr<LoopbackResolver> resolver;
};

QString tst_Lookup::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return file.fileName();
}

void tst_Lookup::initTestCase()
{
    const QString failure = EnterPrivateMounts();
    if (!failure.isEmpty()) {
        QSKIP(qPrintable(failure));
    }
    QVERIFY(dir.isValid());
    resolver = std::make_unique<LoopbackResolver>();
    QVERIFY2(resolver->error().isEmpty(), qPrintable(resolver->error()));
    // The resolver's own time-outs (5 s, tried twice) are longer than the open's.
    const struct
    {
        const char *system;
        QByteArray content;
    } files[] = {
        {"/etc/resolv.conf",
         "nameserver " + resolver->address().toLatin1() + "\noptions timeout:5 attempts:2\n"},
        {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"},
        {"/etc/nsswitch.conf", "hosts: files dns\n"},
    };
    for (const auto &f : files) {
        const QString ours = writeFile(QFileInfo(QLatin1String(f.system)).fileName(), f.content);
        QVERIFY(!ours.isEmpty());
        QCOMPARE(BindOver(ours, QLatin1String(f.system)), QString());
    }
}

void tst_Lookup::unknownHost()
{
    const int before = resolver->questions();
    LinkFixture fixture;
    fixture.usePort(portOf(UnknownHost));
    fixture.link.OpenPort();

    QCOMPARE(fixture.console.errors, QStringList {OpenFailed + "Name or service not known"});
    QVERIFY(!fixture.link.PortOpen());
    QCOMPARE(fixture.link.ComHandle(), serial::InvalidHandle);
    QVERIFY(resolver->questions() > before);
}

void tst_Lookup::silentResolverEndsTheOpen()
{
    LinkFixture fixture;
    fixture.usePort(portOf(SilentHost));
    // The front end's events run while the open waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);

    QElapsedTimer clock;
    clock.start();
    fixture.link.OpenPort();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(fixture.console.errors, QStringList {OpenFailed + TimedOut});
    QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QVERIFY(!fixture.link.PortOpen());
    QVERIFY(resolver->questions() > 0);
}

void tst_Lookup::windowPaintsWhileTheNameIsLookedUp()
{
    MainWindow form(WriteSettingsForPort(dir.path(), portOf(SilentHost)));
    ModalWatcher boxes;
    QElapsedTimer clock;
    // Paints asked for while the first activation's open waits, counted once
    // the window has been up for a second.
    int latePaints = 0;
    struct PaintCounter : QObject
    {
        std::function<void()> counted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                counted();
            }
            return false;
        }
    } counter;
    counter.counted = [&] {
        if (clock.elapsed() > 1000 && boxes.seen().isEmpty()) {
            ++latePaints;
        }
    };
    form.installEventFilter(&counter);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &form, [&form] { form.update(); });
    repaint.start(100);

    clock.start();
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, 15000);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(boxes.seen()[0].text.contains(TimedOut), qPrintable(boxes.seen()[0].text));
    QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));
    QVERIFY2(latePaints >= 10, qPrintable(QString::number(latePaints)));
    QTRY_VERIFY(!form.Link().Commands().Running());
}

QTEST_MAIN(tst_Lookup)
#include "tst_lookup.moc"
