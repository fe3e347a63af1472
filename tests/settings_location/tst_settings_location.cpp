/*
 * Checks which korvane.ini is picked when one may lie beside the program and another in the user's
 * configuration folder. A data row builds a small tree under a temporary folder, points HOME and
 * XDG_CONFIG_HOME at it, and reads the port through FindSettingsFile and ReadProfileString. The
 * port written into a file names the place it lies in, so the value read back tells which file was
 * used. Environment and working folder belong to the whole process: initTestCase saves them before
 * a row changes them, and cleanup puts them back after the row.
 */
#include "program_paths.h"
#include "settings_file.h"
#include "settings_location.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const std::string DefaultPort = "\\\\.\\COM1";

// What lies at a place where a settings file may be.
enum class Entry { Nothing, File, Fifo, Folder };

// How the environment names the user's configuration folder.
enum class Environment { XdgSet, XdgUnset, XdgEmpty, XdgRelative, NoXdgNoHome };

// Keeps unset and set-but-empty apart, as nothing against an empty array. qgetenv alone is empty
// for both, and restoring from that would leave an unset variable set.
std::optional<QByteArray> environmentValue(const char *name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name);
}

void restoreEnvironment(const char *name, const std::optional<QByteArray> &value)
{
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

// Columns of these types go through Qt's meta-type system, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Environment)

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void findsSettingsFile_data();
    void findsSettingsFile();

private:
    bool place(Entry entry, const QString &folder, const QByteArray &port);

    std::unique_ptr<QTemporaryDir> m_root;
    std::optional<QByteArray> m_home;
    std::optional<QByteArray> m_xdgConfigHome;
    QString m_workingFolder;
};

void TestSettingsLocation::initTestCase()
{
    m_home = environmentValue("HOME");
    m_xdgConfigHome = environmentValue("XDG_CONFIG_HOME");
    m_workingFolder = QDir::currentPath();
}

void TestSettingsLocation::init()
{
    // The assignment deletes the previous row's temporary folder, so a row cannot find files left
    // by an earlier one.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void TestSettingsLocation::cleanup()
{
    // The relative row makes the temporary root the working folder, and the next init() removes
    // that root.
    QDir::setCurrent(m_workingFolder);
    restoreEnvironment("HOME", m_home);
    restoreEnvironment("XDG_CONFIG_HOME", m_xdgConfigHome);
}

void TestSettingsLocation::cleanupTestCase()
{
    cleanup();
}

// Creates the folder even for Entry::Nothing, so such a row tests a folder without the file, not a
// missing folder. The port matters for Entry::File alone.
bool TestSettingsLocation::place(Entry entry, const QString &folder, const QByteArray &port)
{
    if (!QDir().mkpath(folder)) {
        return false;
    }
    const QString path = folder + QStringLiteral("/korvane.ini");
    switch (entry) {
    case Entry::Nothing:
        return true;
    case Entry::File: {
        QFile file(path);
        const QByteArray text = "[init]\nport=" + port + "\n";
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    case Entry::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    case Entry::Folder:
        // A folder that bears the settings file's own name: a check for mere existence would
        // accept it.
        return QDir().mkpath(path);
    }
    return false;
}

void TestSettingsLocation::findsSettingsFile_data()
{
    QTest::addColumn<Entry>("beside");
    QTest::addColumn<Entry>("inUserFolder");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("beside wins") << Entry::File << Entry::File << Environment::XdgSet
                                 << QByteArray("BESIDE");
    QTest::newRow("beside wins, user folder via HOME")
        << Entry::File << Entry::File << Environment::XdgUnset << QByteArray("BESIDE");
    QTest::newRow("user folder from XDG_CONFIG_HOME")
        << Entry::Nothing << Entry::File << Environment::XdgSet << QByteArray("USER");
    QTest::newRow("XDG_CONFIG_HOME unset: ~/.config")
        << Entry::Nothing << Entry::File << Environment::XdgUnset << QByteArray("USER");
    QTest::newRow("XDG_CONFIG_HOME empty: ~/.config")
        << Entry::Nothing << Entry::File << Environment::XdgEmpty << QByteArray("USER");
    QTest::newRow("XDG_CONFIG_HOME relative: ~/.config")
        << Entry::Nothing << Entry::File << Environment::XdgRelative << QByteArray("USER");
    QTest::newRow("neither: default") << Entry::Nothing << Entry::Nothing << Environment::XdgSet
                                      << QByteArray(DefaultPort.c_str());
    QTest::newRow("no folder named: default")
        << Entry::Nothing << Entry::Nothing << Environment::NoXdgNoHome
        << QByteArray(DefaultPort.c_str());
    QTest::newRow("FIFO beside does not count")
        << Entry::Fifo << Entry::File << Environment::XdgSet << QByteArray("USER");
    QTest::newRow("folder beside does not count")
        << Entry::Folder << Entry::File << Environment::XdgUnset << QByteArray("USER");
    // Nobody opens the pipe for writing, so a plain blocking open for reading would not return.
    QTest::newRow("FIFO in user folder: default, not waited on")
        << Entry::Nothing << Entry::Fifo << Environment::XdgSet << QByteArray(DefaultPort.c_str());
    QTest::newRow("folders only: default")
        << Entry::Folder << Entry::Folder << Environment::XdgSet << QByteArray(DefaultPort.c_str());
}

void TestSettingsLocation::findsSettingsFile()
{
    QFETCH(Entry, beside);
    QFETCH(Entry, inUserFolder);
    QFETCH(Environment, environment);
    QFETCH(QByteArray, expected);

    const QString root = m_root->path();
    const QString home = root + QStringLiteral("/home");
    const QString xdg = root + QStringLiteral("/xdg");
    // The folder that must not be used holds a file too, so that looking in
    // the wrong place shows.
    QString userFolder = home + QStringLiteral("/.config/korvane");
    QString wrongFolder = xdg + QStringLiteral("/korvane");
    qputenv("HOME", QFile::encodeName(home));
    switch (environment) {
    case Environment::XdgSet:
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg));
        // With XDG_CONFIG_HOME set the two folders trade roles: USER goes to xdg/korvane and WRONG
        // to home/.config/korvane.
        std::swap(userFolder, wrongFolder);
        break;
    case Environment::XdgUnset:
        qunsetenv("XDG_CONFIG_HOME");
        break;
    case Environment::XdgEmpty:
        qputenv("XDG_CONFIG_HOME", QByteArray());
        break;
    case Environment::XdgRelative:
        qputenv("XDG_CONFIG_HOME", "xdg");
        // With the root as working folder, a lookup that resolved the relative "xdg" would find
        // root/xdg/korvane/korvane.ini and read WRONG instead of USER.
        QVERIFY(QDir::setCurrent(root));
        break;
    case Environment::NoXdgNoHome:
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        break;
    }
    QVERIFY(place(beside, root + QStringLiteral("/bin"), "BESIDE"));
    QVERIFY(place(inUserFolder, userFolder, "USER"));
    QVERIFY(place(Entry::File, wrongFolder, "WRONG"));

    // The path is only split, not run: no program lies at bin/korvane, but its folder is the one
    // that got the entry for beside.
    const ProgramPaths paths = SplitProgramPath(
        QFile::encodeName(root + QStringLiteral("/bin/korvane")).toStdString(), "/");
    const std::string port =
        ReadProfileString(FindSettingsFile(paths, "korvane.ini"), "init", "port", DefaultPort);
    QCOMPARE(QByteArray::fromStdString(port), expected);
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settings_location.moc"
