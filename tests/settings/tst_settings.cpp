#include "profile_cases.h"
#include "settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray DefaultPort = QByteArrayLiteral("\\\\.\\COM1");

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QByteArray readPortOf(const QString &path)
{
    return QByteArray::fromStdString(
        ReadProfileString(nativePath(path), "init", "port", DefaultPort.toStdString()));
}

// The port read in a child process, or nothing when the read has not ended
// within the time: a reader that blocks fails the test instead of hanging it.
std::optional<QByteArray> readPortWithin(const QString &path, int timeoutMs)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray value = readPortOf(path);
        const ssize_t written = ::write(channel[1], value.constData(), size_t(value.size()));
        ::_exit(written == value.size() ? 0 : 1);
    }
    ::close(channel[1]);
    std::optional<QByteArray> value;
    if (child > 0) {
        pollfd done {channel[0], POLLIN, 0};
        if (::poll(&done, 1, timeoutMs) > 0) {
            QByteArray bytes;
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
                bytes.append(buffer, n);
            }
            value = bytes;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(channel[0]);
    return value;
}

// The content as a Windows editor saves it in UTF-16 with a byte-order mark;
// the 8-bit content's bytes are taken as Latin-1 characters.
QByteArray utf16WithMark(const QByteArray &content, bool bigEndian)
{
    QByteArray text = content;
    // A UTF-16 file carries its own mark instead of the UTF-8 one.
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    }
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : QString::fromLatin1(text)) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsPort_data();
    void readsPort();
    void readsPortFromUtf16_data();
    void readsPortFromUtf16();
    void missingFileGivesDefault();
    void noRegularFileGivesDefaultAtOnce_data();
    void noRegularFileGivesDefaultAtOnce();
    void longValueIsCut_data();
    void longValueIsCut();

private:
    QString writeIni(const QByteArray &content);
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettings::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestSettings::writeIni(const QByteArray &content)
{
    const QString path = dir->filePath(QStringLiteral("korvane.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}

// One table for this reader and, under Wine, the system's own.
void TestSettings::readsPort_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    for (const ProfileCase &row : ProfileCases()) {
        QTest::newRow(row.name) << QByteArray::fromStdString(row.content)
                                << QByteArray::fromStdString(row.expected);
    }
}

void TestSettings::readsPort()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    const QString path = writeIni(content);
    QVERIFY(!path.isEmpty());
    const QByteArray value = readPortOf(path);
    QCOMPARE(value, expected);
    QCOMPARE(value.size(), expected.size());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// The same files saved as UTF-16 give the same values, as UTF-8 text.
void TestSettings::readsPortFromUtf16_data()
{
    readsPort_data();
}

void TestSettings::readsPortFromUtf16()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    if (content.startsWith("\xFF\xFE")) {
        QSKIP("already UTF-16");
    }

    for (const bool bigEndian : {false, true}) {
        const QString path = writeIni(utf16WithMark(content, bigEndian));
        QVERIFY(!path.isEmpty());
        QCOMPARE(readPortOf(path), QString::fromLatin1(expected).toUtf8());
    }
}

void TestSettings::missingFileGivesDefault()
{
    const QString path = dir->filePath(QStringLiteral("absent.ini"));
    QCOMPARE(readPortOf(path), DefaultPort);
    QCOMPARE(ReadProfileString(nativePath(path), "init", "port", "COM7"), std::string("COM7"));
    QVERIFY(!QFile::exists(path));
}

void TestSettings::noRegularFileGivesDefaultAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe without a writer") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to an endless device") << "/dev/zero";
}

// Nothing but a regular file is read: a named pipe would wait for a writer,
// a device could deliver bytes without end.
void TestSettings::noRegularFileGivesDefaultAtOnce()
{
    QFETCH(QString, kind);
    const QString path = dir->filePath(QStringLiteral("korvane.ini"));
    const QByteArray nativeName = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(nativeName.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QCOMPARE(::mkdir(nativeName.constData(), 0700), 0);
    } else {
        QVERIFY(QFile::exists(kind));
        QCOMPARE(::symlink(QFile::encodeName(kind).constData(), nativeName.constData()), 0);
    }

    // Generous: the read is over at once, the limit only catches one that never is.
    const std::optional<QByteArray> value = readPortWithin(path, 5000);
    QVERIFY2(value, "the read did not end");
    QCOMPARE(*value, DefaultPort);
}

void TestSettings::longValueIsCut_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray pattern("0123456789abcdefghijklmnopqrstuvwxyz");
    const QByteArray text = pattern.repeated(200); // 7200 bytes, none alike in a row
    QTest::newRow("2047 kept") << text.left(2047) << text.left(2047);
    QTest::newRow("2048 cut") << text.left(2048) << text.left(2047);
    QTest::newRow("7200 cut") << text << text.left(2047);
    QTest::newRow("quoted 2047 kept") << "\"" + text.left(2047) + "\"" << text.left(2047);
    QTest::newRow("quoted 3000 cut") << "'" + text.left(3000) + "'" << text.left(2047);
}

void TestSettings::longValueIsCut()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);

    const QString path = writeIni("[init]\r\nport=" + written + "\r\n");
    QVERIFY(!path.isEmpty());
    QCOMPARE(readPortOf(path), expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
