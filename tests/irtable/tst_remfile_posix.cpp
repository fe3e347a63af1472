#include "rem_file.h"
#include "rem_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The code table file's operations against the system's errors: the texts
// are the C library's, and the permission cases need an unprivileged user.

namespace {

// A failing disk, as far as the save can tell: while set, the named call
// fails with `error` (0: a write that writes nothing) for files in `folder`.
// The calls below take the C library's place for the whole test program, the
// library under test included; everything else reaches the system unchanged.
struct InjectedFault
{
    const char *call = nullptr;
    int error = 0;
    QByteArray folder; // canonical, with a trailing slash
};
InjectedFault injectedFault;

bool inFaultyFolder(const char *call, const QByteArray &file)
{
    return injectedFault.call && std::strcmp(call, injectedFault.call) == 0
        && file.startsWith(injectedFault.folder);
}

bool faulty(const char *call, int fd)
{
    if (!injectedFault.call) {
        return false;
    }
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char file[PATH_MAX];
    const ssize_t n = ::readlink(link, file, sizeof file);
    return n > 0 && inFaultyFolder(call, QByteArray(file, int(n)));
}

// Sets the fault for one scope, so that a failed check does not leave it on.
struct FaultScope
{
    FaultScope(const char *call, int error, const QString &folder)
    {
        injectedFault = {call, error,
                         QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/'};
    }
    ~FaultScope() { injectedFault = {}; }
};

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (faulty("write", fd)) {
        errno = injectedFault.error;
        return injectedFault.error ? -1 : 0;
    }
    return ::syscall(SYS_write, fd, buffer, count);
}

extern "C" int fsync(int fd)
{
    if (faulty("fsync", fd)) {
        errno = injectedFault.error;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (inFaultyFolder("rename", from)) {
        errno = injectedFault.error;
        return -1;
    }
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

// Everything in a folder, hidden files included: a temporary file left
// behind shows here.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t fileMode(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                     : mode_t(-1);
}

uid_t fileOwner(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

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

IrTable filledTable(std::uint8_t value)
{
    IrTable table;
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
    void fullDiskGivesSystemCode_data();
    void fullDiskGivesSystemCode();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void replacedFileKeepsPermissions_data();
    void replacedFileKeepsPermissions();
    void savesThroughSymbolicLink_data();
    void savesThroughSymbolicLink();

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
    for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot)) {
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
    IrTable table = filledTable(0x5A);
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

    QTest::newRow("load from a pipe holding a table") << "pipe" << false << IRTableSize;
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
        IrTable table = filledTable(0x5A);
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
        IrTable table = filledTable(0x5A);
        const RemFileResult result = save ? SaveRemFile(file, table) : LoadRemFile(file, table);
        return message(result) + (table == filledTable(0x5A) ? "" : ", the table changed");
    });

    QCOMPARE(shown, QStringLiteral("File access denied  Permission denied"));
    QCOMPARE(readFile(path("readonly.rem")), pattern(81));
    QCOMPARE(entries(m_dir.path()), QStringList({"link.rem", "locked", "readonly.rem"}));
    QCOMPARE(entries(path("locked")), QStringList());
}

void tst_RemFilePosix::fullDiskGivesSystemCode_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("over a file") << true;
}

// A write that fails tells the system's code; "Disk full" is only for a
// write that wrote less without an error. A real full disk: a tiny tmpfs in
// a mount namespace of the child's own. An existing file keeps its bytes and
// a new one is not left behind empty.
void tst_RemFilePosix::fullDiskGivesSystemCode()
{
    QFETCH(bool, existing);

    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("disk")));
    const QByteArray disk = QFile::encodeName(path("disk"));

    const QString shown = runInChild(User::Current, [&]() -> QString {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=4k") != 0) {
            return QStringLiteral("skip: no tmpfs of our own (%1)").arg(qt_error_string(errno));
        }
        const QString file = QFile::decodeName(disk + "/a.rem");
        if (existing && !writeFile(file, pattern(81))) {
            return QStringLiteral("could not write the old file");
        }
        const QByteArray filler = disk + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT, 0600);
        const QByteArray block(1024, 'x');
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
        const QString result = message(SaveRemFile(fsPath(file), IrTable {}));
        return result + ", " + entries(QFile::decodeName(disk)).join(' ') + ", "
            + (readFile(file) == pattern(81) ? "old bytes" : "other bytes");
    });

    if (shown.startsWith(QLatin1String("skip: "))) {
        QSKIP(qPrintable(shown));
    }
    QCOMPARE(shown,
             existing ? QStringLiteral("I/O error 112  No space left on device, "
                                       "a.rem filler, old bytes")
                      : QStringLiteral("I/O error 112  No space left on device, "
                                       "filler, other bytes"));
}

void tst_RemFilePosix::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("message");

    const QString eio = QStringLiteral("I/O error 1117  Input/output error");
    for (bool existing : {true, false}) {
        const char *what = existing ? "over a file" : "new file";
        QTest::addRow("write fails, %s", what) << QByteArray("write") << EIO << existing << eio;
        QTest::addRow("flush fails, %s", what) << QByteArray("fsync") << EIO << existing << eio;
    }
    QTest::newRow("write writes nothing")
        << QByteArray("write") << 0 << true << QStringLiteral("Disk full  Success");
    QTest::newRow("rename fails") << QByteArray("rename") << EIO << true << eio;
}

// A failing disk at any step of the save: the old file keeps its bytes, no
// new or partial file is left, nothing is held open.
void tst_RemFilePosix::failedSaveKeepsOldFile()
{
    QFETCH(QByteArray, call);
    QFETCH(int, error);
    QFETCH(bool, existing);
    QFETCH(QString, message);

    const QString file = path("old.rem");
    if (existing) {
        QVERIFY(writeFile(file, pattern(200)));
    }
    const int descriptors = openDescriptors();
    RemFileResult result;
    {
        FaultScope fault(call.constData(), error, m_dir.path());
        result = SaveRemFile(fsPath(file), filledTable(0x5A));
    }

    QCOMPARE(::message(result), message);
    QCOMPARE(entries(m_dir.path()), existing ? QStringList({"old.rem"}) : QStringList());
    if (existing) {
        QCOMPARE(readFile(file), pattern(200));
    }
    QCOMPARE(openDescriptors(), descriptors);

    // The same save on a sound disk goes through.
    QVERIFY(SaveRemFile(fsPath(file), filledTable(0x5A)).ok());
    QCOMPARE(readFile(file), tableBytes(filledTable(0x5A)));
    QCOMPARE(entries(m_dir.path()), QStringList({"old.rem"}));
}

void tst_RemFilePosix::replacedFileKeepsPermissions_data()
{
    QTest::addColumn<int>("mode"); // the old file's; -1 for a new file
    QTest::addColumn<User>("user");
    QTest::addColumn<int>("expected");

    QTest::newRow("0640") << 0640 << User::Current << 0640;
    QTest::newRow("0604") << 0604 << User::Current << 0604;
    QTest::newRow("0755") << 0755 << User::Current << 0755;
    QTest::newRow("0620, as nobody") << 0620 << User::Nobody << 0620;
    QTest::newRow("new file, umask 027") << -1 << User::Current << 0640;
}

// The file saved over keeps its mode and its owner, also when root saves over
// another user's file; a new file gets 0666 less the umask, as ever.
void tst_RemFilePosix::replacedFileKeepsPermissions()
{
    QFETCH(int, mode);
    QFETCH(User, user);
    QFETCH(int, expected);

    const QString file = path("table.rem");
    uid_t owner = ::geteuid();
    if (mode >= 0) {
        QVERIFY(writeFile(file, pattern(81)));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        if (::geteuid() == 0) {
            // Someone else's file; for "nobody" the file is their own.
            owner = 65534;
            QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, 65534), 0);
        }
    }
    if (user == User::Nobody) {
        // "nobody" must be able to make the new file beside it.
        QVERIFY(QFile::setPermissions(m_dir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::WriteOther
                                          | QFile::ExeOther));
    }

    const QString shown = runInChild(user, [&] {
        ::umask(027);
        return message(SaveRemFile(fsPath(file), filledTable(0x5A)));
    });
    QVERIFY(QFile::setPermissions(m_dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::ExeOther));

    QCOMPARE(shown, QStringLiteral("no error"));
    QCOMPARE(readFile(file), tableBytes(filledTable(0x5A)));
    QCOMPARE(int(fileMode(file)), expected);
    QCOMPARE(fileOwner(file), owner);
    QCOMPARE(entries(m_dir.path()), QStringList({"table.rem"}));
}

void tst_RemFilePosix::savesThroughSymbolicLink_data()
{
    QTest::addColumn<QStringList>("links"); // "name>target", made in this order
    QTest::addColumn<bool>("existing");     // whether the file at the end exists

    QTest::newRow("relative, into another folder")
        << QStringList({"link.rem>sub/table.rem"}) << true;
    QTest::newRow("absolute") << QStringList({"link.rem>@/sub/table.rem"}) << true;
    QTest::newRow("a link to a link")
        << QStringList({"link.rem>sub/hop.rem", "sub/hop.rem>table.rem"}) << true;
    QTest::newRow("dangling") << QStringList({"link.rem>sub/table.rem"}) << false;
}

// The save goes to the file the link names, beside it, and the link stays a
// link to it: a table kept elsewhere and linked into place keeps being so.
void tst_RemFilePosix::savesThroughSymbolicLink()
{
    QFETCH(QStringList, links);
    QFETCH(bool, existing);

    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    const QString target = path("sub/table.rem");
    if (existing) {
        QVERIFY(writeFile(target, pattern(200)));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    }
    for (QString link : links) {
        link.replace(QLatin1Char('@'), m_dir.path());
        const QStringList parts = link.split(QLatin1Char('>'));
        QCOMPARE(::symlink(QFile::encodeName(parts[1]).constData(),
                           QFile::encodeName(path(parts[0])).constData()),
                 0);
    }

    QCOMPARE(message(SaveRemFile(fsPath(path("link.rem")), filledTable(0x5A))),
             QStringLiteral("no error"));

    QCOMPARE(readFile(target), tableBytes(filledTable(0x5A)));
    if (existing) {
        QCOMPARE(int(fileMode(target)), 0604);
    }
    for (QString link : links) {
        link.replace(QLatin1Char('@'), m_dir.path());
        const QStringList parts = link.split(QLatin1Char('>'));
        char text[PATH_MAX];
        const ssize_t n =
            ::readlink(QFile::encodeName(path(parts[0])).constData(), text, sizeof text);
        QCOMPARE(QFile::decodeName(QByteArray(text, int(std::max<ssize_t>(n, 0)))), parts[1]);
    }
    QCOMPARE(entries(m_dir.path()), QStringList({"link.rem", "sub"}));
    QCOMPARE(entries(path("sub")).filter(QStringLiteral(".korvane")), QStringList());
}

QTEST_GUILESS_MAIN(tst_RemFilePosix)
#include "tst_remfile_posix.moc"
