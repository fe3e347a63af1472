#include "ir_table.h"
#include "rem_file.h"
#include "rem_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The code table file's operations against the system's errors: the texts
// are the C library's, and the permission cases need an unprivileged user.

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Runs the operation in a child process as the unprivileged user "nobody"
// (CI runs as root, whom no permission stops) and returns the text it made.
QString runUnprivileged(const std::function<QString()> &operation)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return QStringLiteral("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const QByteArray text = operation().toUtf8();
        const bool written =
            ::write(channel[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, int(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return QStringLiteral("child failed with status %1").arg(status);
    }
    return QString::fromUtf8(text);
}

} // namespace

class tst_RemFilePosix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fileErrors_data();
    void fileErrors();
    void permissionDenied_data();
    void permissionDenied();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void tst_RemFilePosix::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The unprivileged child must reach the files.
    QVERIFY(QFile::setPermissions(m_dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::ExeOther));
}

void tst_RemFilePosix::cleanup()
{
    QDir dir(m_dir.path());
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(path(name)).removeRecursively();
        QFile::remove(path(name));
    }
}

void tst_RemFilePosix::fileErrors_data()
{
    using Operation = std::function<RemFileResult(const QString &root)>;
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("message");

    auto load = [](const QString &name) {
        return Operation([name](const QString &root) {
            return LoadRemFile(name.startsWith('/') ? name : root + name, IRTable);
        });
    };
    auto save = [](const QString &name) {
        return Operation([name](const QString &root) {
            return SaveRemFile(name.startsWith('/') ? name : root + name, IRTable);
        });
    };

    QTest::newRow("load a missing file")
        << load("missing.rem") << "File not found  No such file or directory";
    QTest::newRow("load below a file")
        << load("plain.rem/a.rem") << "Invalid filename  Not a directory";
    QTest::newRow("load a folder") << load("folder") << "I/O error 21  Is a directory";
    QTest::newRow("load a short file") << load("plain.rem") << "Read beyond end of file  Success";
    QTest::newRow("load a named pipe")
        << load("pipe") << "I/O error 11  Resource temporarily unavailable";
    QTest::newRow("save into a missing folder")
        << save("missing/a.rem") << "File not found  No such file or directory";
    QTest::newRow("save onto a folder") << save("folder") << "I/O error 21  Is a directory";
    QTest::newRow("save onto a full disk")
        << save("/dev/full") << "Disk full  No space left on device";
}

void tst_RemFilePosix::fileErrors()
{
    using Operation = std::function<RemFileResult(const QString &root)>;
    QFETCH(Operation, operation);
    QFETCH(QString, message);

    if (message.startsWith("Disk full") && !QFile::exists("/dev/full")) {
        QSKIP("no /dev/full here");
    }
    QVERIFY(writeFile(path("plain.rem"), pattern(10)));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    std::fill(std::begin(IRTable), std::end(IRTable), 0x5A);
    const int descriptors = openDescriptors();

    const RemFileResult result = operation(m_dir.path() + QLatin1Char('/'));

    QVERIFY(!result.ok());
    QCOMPARE(RemFileErrorMessage(result), message);
    QCOMPARE(tableBytes(), QByteArray(81, '\x5A'));
    QCOMPARE(openDescriptors(), descriptors);
}

void tst_RemFilePosix::permissionDenied_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("save");

    QTest::newRow("load a read-only file") << "readonly.rem" << false;
    QTest::newRow("save over a read-only file") << "readonly.rem" << true;
    QTest::newRow("save into a folder without write permission") << "locked/new.rem" << true;
}

void tst_RemFilePosix::permissionDenied()
{
    QFETCH(QString, name);
    QFETCH(bool, save);

    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions listable =
        readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(writeFile(path("readonly.rem"), pattern(81)));
    QVERIFY(QFile::setPermissions(path("readonly.rem"), readOnly));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(path("locked"), listable));

    const QString file = path(name);
    const QString message = runUnprivileged([&] {
        const RemFileResult result = save ? SaveRemFile(file, IRTable) : LoadRemFile(file, IRTable);
        return result.ok() ? QStringLiteral("no error") : RemFileErrorMessage(result);
    });

    QCOMPARE(message, QStringLiteral("File access denied  Permission denied"));
    QCOMPARE(readFile(path("readonly.rem")), pattern(81));
    QVERIFY(!QFile::exists(path("locked/new.rem")));
}

QTEST_GUILESS_MAIN(tst_RemFilePosix)
#include "tst_remfile_posix.moc"
