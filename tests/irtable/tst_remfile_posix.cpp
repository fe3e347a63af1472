#include "rem_file.h"
#include "rem_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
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

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Bytes waiting in a pipe.
int pipeBytes(int fd)
{
    int count = -1;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

RemTable filledTable(std::uint8_t value)
{
    RemTable table;
    table.fill(value);
    return table;
}

QString message(const RemFileResult &result)
{
    return result.ok() ? QStringLiteral("no error")
                       : QString::fromStdString(RemFileErrorMessage(result));
}

enum class User { Current, Nobody };

// Runs the operation in a child process and returns the text it made. As
// "nobody" for the permission cases (CI runs as root, whom no permission
// stops); a child stuck for 10 s is killed, so a blocking call fails the test.
QString runInChild(User user, const std::function<QString()> &operation)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return QStringLiteral("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (user == User::Nobody && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        ::alarm(10);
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
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void permissionDenied_data();
    void permissionDenied();
    void fullDiskGivesSystemCode();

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
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("message");

    QTest::newRow("load a missing file")
        << "missing.rem" << false << "File not found  No such file or directory";
    QTest::newRow("load below a file")
        << "plain.rem/a.rem" << false << "Invalid filename  Not a directory";
    QTest::newRow("load a folder") << "folder" << false << "I/O error 21  Is a directory";
    QTest::newRow("load a short file")
        << "plain.rem" << false << "Read beyond end of file  Success";
    QTest::newRow("save into a missing folder")
        << "missing/a.rem" << true << "File not found  No such file or directory";
    QTest::newRow("save onto a folder") << "folder" << true << "I/O error 21  Is a directory";
}

void tst_RemFilePosix::fileErrors()
{
    QFETCH(QString, name);
    QFETCH(bool, save);
    QFETCH(QString, message);

    QVERIFY(writeFile(path("plain.rem"), pattern(10)));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    RemTable table = filledTable(0x5A);
    const int descriptors = openDescriptors();

    const RemFileResult result =
        save ? SaveRemFile(fsPath(path(name)), table) : LoadRemFile(fsPath(path(name)), table);

    QCOMPARE(::message(result), message);
    QVERIFY(table == filledTable(0x5A));
    QCOMPARE(openDescriptors(), descriptors);
}

void tst_RemFilePosix::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("target"); // "pipe" is a named pipe made by the test
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("waiting"); // bytes put into the pipe first; -1 fills it

    QTest::newRow("load from a pipe holding a table") << "pipe" << false << RemFileSize;
    QTest::newRow("save onto an empty pipe") << "pipe" << true << 0;
    QTest::newRow("save onto a full pipe") << "pipe" << true << -1;
    QTest::newRow("load from a device") << "/dev/zero" << false << 0;
    QTest::newRow("save onto a device") << "/dev/null" << true << 0;
}

// A pipe or a device is refused before a byte moves: nothing waits, nothing
// is taken from the pipe or lost in it, the table stays as it was.
void tst_RemFilePosix::onlyRegularFiles()
{
    QFETCH(QString, target);
    QFETCH(bool, save);
    QFETCH(int, waiting);

    const QString file = target == QLatin1String("pipe") ? path("pipe") : target;
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    // Held open here, so that what the pipe holds outlives the child.
    const int pipe = ::open(QFile::encodeName(path("pipe")).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(pipe >= 0);
    const QByteArray bytes = pattern(waiting < 0 ? 4096 : waiting);
    while (::write(pipe, bytes.constData(), size_t(bytes.size())) > 0 && waiting < 0) { }
    const int before = pipeBytes(pipe);

    const QString shown = runInChild(User::Current, [&] {
        RemTable table = filledTable(0x5A);
        const RemFileResult result =
            save ? SaveRemFile(fsPath(file), table) : LoadRemFile(fsPath(file), table);
        return message(result) + (table == filledTable(0x5A) ? "" : ", the table changed");
    });

    QCOMPARE(shown, QStringLiteral("I/O error 22  Invalid argument"));
    QCOMPARE(pipeBytes(pipe), before);
    ::close(pipe);
}

void tst_RemFilePosix::permissionDenied_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("save");
    QTest::addColumn<User>("user");

    for (User user : {User::Current, User::Nobody}) {
        const char *who = user == User::Nobody ? ", as nobody" : "";
        QTest::addRow("load a read-only file%s", who) << "readonly.rem" << false << user;
        QTest::addRow("save over a read-only file%s", who) << "readonly.rem" << true << user;
        QTest::addRow("save over a read-only file through a link%s", who)
            << "link.rem" << true << user;
    }
    // Root may write into any folder, as an administrator may on Windows.
    QTest::newRow("save into a folder without write permission, as nobody")
        << "locked/new.rem" << true << User::Nobody;
}

// A file without write permission bits is read-only also for root.
void tst_RemFilePosix::permissionDenied()
{
    QFETCH(QString, name);
    QFETCH(bool, save);
    QFETCH(User, user);

    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions listable =
        readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(writeFile(path("readonly.rem"), pattern(81)));
    QVERIFY(QFile::setPermissions(path("readonly.rem"), readOnly));
    QVERIFY(QFile::link(path("readonly.rem"), path("link.rem")));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(path("locked"), listable));

    const std::filesystem::path file = fsPath(path(name));
    const QString shown = runInChild(user, [&] {
        RemTable table = filledTable(0x5A);
        const RemFileResult result = save ? SaveRemFile(file, table) : LoadRemFile(file, table);
        return message(result) + (table == filledTable(0x5A) ? "" : ", the table changed");
    });

    QCOMPARE(shown, QStringLiteral("File access denied  Permission denied"));
    QCOMPARE(readFile(path("readonly.rem")), pattern(81));
    QVERIFY(!QFile::exists(path("locked/new.rem")));
}

// A write that fails tells the system's code; "Disk full" is only for a
// write that wrote less without an error. A real full disk: a tiny tmpfs in
// a mount namespace of the child's own.
void tst_RemFilePosix::fullDiskGivesSystemCode()
{
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("disk")));
    const QByteArray disk = QFile::encodeName(path("disk"));

    const QString shown = runInChild(User::Current, [&]() -> QString {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=4k") != 0) {
            return QStringLiteral("skip: no tmpfs of our own (%1)").arg(qt_error_string(errno));
        }
        const QByteArray filler = disk + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT, 0600);
        const QByteArray block(1024, 'x');
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
        return message(SaveRemFile(fsPath(QFile::decodeName(disk + "/a.rem")), RemTable {}));
    });

    if (shown.startsWith(QLatin1String("skip: "))) {
        QSKIP(qPrintable(shown));
    }
    QCOMPARE(shown, QStringLiteral("I/O error 112  No space left on device"));
}

QTEST_GUILESS_MAIN(tst_RemFilePosix)
#include "tst_remfile_posix.moc"
