// The application shell: program paths, the main window with its menu, log
// pane and status bar, the first activation, About, Exit and the teardown.

#include "access_keys.h"
#include "form_parts.h"
#include "korvane_application.h"
#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "program_paths.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "shell.h"
#include "wait_bounds.h"

#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

QStringList logLines(const MainWindow &form)
{
    return LogLines(form);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, once per data row where a
// matching _data slot supplies rows. The tests share one temporary folder and one application
// object, so whatever a test leaves behind can reach the next one.
class tst_App : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programPaths_data();
    void programPaths();
    void settingsFileBesideProgram();
    void defaultErrorBoxAddsFullStop_data();
    void defaultErrorBoxAddsFullStop();
    void systemErrorTextIsTrimmed();
    void errorLeavingHandlerShowsDefaultBox_data();
    void errorLeavingHandlerShowsDefaultBox();
    void boxIsWideEnoughForCaption_data();
    void boxIsWideEnoughForCaption();

    void menuItems_data();
    void menuItems();
    void accessKeysAreUniquePerMenu();
    void windowLayout();
    void logLineInsertsAtTop();

    void programInFolderNotValidAsText();

    void firstShowingOpensPortOnce();
    void unopenablePortShowsBoxAndLeavesLogEmpty();
    void aboutShowsInformation();
    void exitEndsProgram();
    void openTwiceAndCloseFromMenu();
    void teardownDropsRtsThenDtrThenCloses();
    void commandThatThrowsLeavesQueueUsable_data();
    void commandThatThrowsLeavesQueueUsable();

private:
    // Writes a settings file naming the port into the shared folder and builds a window on it,
    // which the caller owns. Tests that pass their own backend declare it before the window,
    // because the window still makes calls on it while being destroyed.
    std::unique_ptr<MainWindow> makeForm(const QString &port,
                                         serial::Backend &backend = serial::nativeBackend());
    // A program beside which no settings file lies.
    ProgramPaths noSettings() const;

    QTemporaryDir dir;
};

void tst_App::init()
{
    // Keeps noSettings() true to its name: it points at a program called korvane in this folder,
    // and a settings file left there by an earlier test would be picked up. A missing file is no
    // error, so the result is ignored.
    QFile::remove(dir.filePath(QStringLiteral("korvane.ini")));
}

ProgramPaths tst_App::noSettings() const
{
    return SplitProgramPath(
        QFile::encodeName(dir.filePath(QStringLiteral("korvane"))).toStdString(), "/");
}

void tst_App::cleanup()
{
    // A modal box or visible window left over would take focus or input from the next test, so it
    // fails the test that left it. A failed check returns at once, so the windows are not looked
    // at when a box is still open.
    QVERIFY(!QApplication::activeModalWidget());
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Hidden top-level widgets may stay, and so may menus, even visible ones.
        QVERIFY2(!widget->isVisible() || widget->inherits("QMenu"),
                 qPrintable(widget->objectName()));
    }
}

std::unique_ptr<MainWindow> tst_App::makeForm(const QString &port, serial::Backend &backend)
{
    return std::make_unique<MainWindow>(WriteSettingsForPort(dir.path(), port), backend);
}

void tst_App::programPaths_data()
{
    // Each row gives a path, the characters that count as separators, and the two expected parts.
    // The folder keeps its last separator, and the base name ends before the last dot, so
    // "switch.old.exe" gives "switch.old". With a colon among the separators, "D:korvane.exe"
    // splits after the drive.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("separators");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("baseName");
    QTest::newRow("windows, two dots") << "D:\\Tools\\switch.old.exe"
                                       << "\\:"
                                       << "D:\\Tools\\"
                                       << "switch.old";
    QTest::newRow("windows, drive only") << "D:korvane.exe"
                                         << "\\:"
                                         << "D:"
                                         << "korvane";
    QTest::newRow("posix, two dots") << "/opt/tools/switch.old.exe"
                                     << "/"
                                     << "/opt/tools/"
                                     << "switch.old";
    QTest::newRow("posix, no dot") << "/usr/bin/korvane"
                                   << "/"
                                   << "/usr/bin/"
                                   << "korvane";
    // The only dot is the name's first character, so the whole name counts as extension and the
    // base name is empty.
    QTest::newRow("posix, only an extension") << "/opt/.korvane"
                                              << "/"
                                              << "/opt/"
                                              << "";
    // Only dots after the last separator matter: the one in "k.d" must not cut the path there.
    QTest::newRow("posix, dot in folder") << "/opt/k.d/korvane"
                                          << "/"
                                          << "/opt/k.d/"
                                          << "korvane";
}

void tst_App::programPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, separators);
    const ProgramPaths paths = SplitProgramPath(path.toStdString(), separators.toStdString());
    QTEST(QString::fromStdString(paths.ProgramDir), "dir");
    QTEST(QString::fromStdString(paths.ProgramBaseName), "baseName");
}

void tst_App::settingsFileBesideProgram()
{
    const ProgramPaths paths = RunningProgramPaths();
    const QString programDir = QString::fromStdString(paths.ProgramDir);
    // applicationDirPath() returns the folder without a closing slash, while ProgramDir includes
    // it, so one is added before comparing.
    QCOMPARE(programDir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Ties the test to its own executable name: renaming the test program means changing this line
    // and the expected settings path below.
    QCOMPARE(QString::fromStdString(paths.ProgramBaseName), QStringLiteral("tst_app"));
    QCOMPARE(QString::fromStdString(paths.SettingsFilePath().string()),
             programDir + QStringLiteral("tst_app.ini"));
}

// A folder whose name is no text in the locale: the program still finds
// itself there, by bytes, and reads the settings file beside it.
void tst_App::programInFolderNotValidAsText()
{
#ifndef KORVANE_PATHS_PROBE
    QSKIP("needs the probe program");
#else
    PtySwitch pty;
    VERIFY_PTY(pty);
    // A lone E9 byte is an accented letter in Latin-1 but an unfinished sequence in UTF-8, so a
    // UTF-8 locale cannot turn this folder name into text and back. The path is therefore built as
    // a byte string, without passing through QString.
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/caf\xE9";
    std::filesystem::create_directory(folder);
    // QTemporaryDir cannot remove a name it cannot hold as text.
    const auto removeFolder = qScopeGuard([folder] { std::filesystem::remove_all(folder); });
    const std::filesystem::path program = std::filesystem::path(folder) / "korvane";
    std::filesystem::copy_file(KORVANE_PATHS_PROBE, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the probe starts and reads it.
    std::ofstream(std::filesystem::path(folder) / "korvane.ini")
        << "[init]\nport=" << QFile::encodeName(pty.path()).toStdString() << "\n";

    QProcess probe;
    // Started by a glob: QProcess takes the program's name as text.
    probe.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe create its window without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    // The shell expands the pattern relative to the working directory and hands over the name's
    // raw bytes. With exec the probe replaces the shell, so the process waited for below is the
    // probe itself.
    probe.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec ./caf*/korvane")});
    // If the wait runs out, the early return destroys the QProcess before the scope guard, so the
    // child is killed before its folder is removed.
    QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
    const QByteArray output = probe.readAllStandardOutput();
    QCOMPARE(probe.exitCode(), 0);

    const QList<QByteArray> lines = output.split('\n');
    // Comparing in hex keeps the odd byte intact on its way through the output: the line has to
    // end in 636166e92f, which is "caf", E9 and the closing slash.
    QVERIFY2(lines.contains("dir=" + QByteArray::fromStdString(folder + '/').toHex()),
             output.constData());
    QVERIFY2(lines.contains("log=Port opened"), output.constData());
    // The pseudo-terminal's path was given only in the settings file, so a single Info frame (01
    // 00 00) arriving here shows that the file beside the program was read.
    QCOMPARE(pty.endpoint().frames(), QList<QByteArray> {QByteArray::fromHex("010000")});
#endif
}

void tst_App::defaultErrorBoxAddsFullStop_data()
{
    // The rows fit a comparison of the last character with the full stop by character code: a
    // letter lies above it and gets one added, the full stop itself does not, and neither does
    // "-", which is 2D against 2E. An empty message stays empty.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "'x' is not a valid integer value"
                            << "'x' is not a valid integer value.";
    QTest::newRow("full stop") << "done."
                               << "done.";
    QTest::newRow("below full stop") << "what-"
                                     << "what-";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_App::defaultErrorBoxAddsFullStop()
{
    QFETCH(QString, message);
    // The watcher has to exist before the box is shown, since the checks afterwards read its
    // record of the boxes seen.
    ModalWatcher boxes;
    ShowDefaultError(message);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("<Korvane>"));
    QTEST(boxes.seen()[0].text, "shown");
    QCOMPARE(boxes.seen()[0].icon, int(QMessageBox::Critical));
}

void tst_App::systemErrorTextIsTrimmed()
{
    const QString text = SystemErrorText(ENOENT);
    // Must come first: back() below may not be called on an empty string.
    QVERIFY(!text.isEmpty());
    QVERIFY(text.size() <= 255);
    QVERIFY(!text.endsWith(QLatin1Char('.')));
    // Comparing with the space character rejects any trailing blank, tab, carriage return or line
    // feed in one test.
    QVERIFY(text.back() > QLatin1Char(' '));
}

void tst_App::errorLeavingHandlerShowsDefaultBox_data()
{
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("text");
    QTest::newRow("standard exception")
        << std::function<void()>([] { throw std::runtime_error("The handler failed"); })
        << QStringLiteral("The handler failed.");
    // An int carries no what() text, so the box has to fall back on a fixed message.
    QTest::newRow("anything else thrown")
        << std::function<void()>([] { throw 42; }) << QStringLiteral("Unknown error.");
}

void tst_App::errorLeavingHandlerShowsDefaultBox()
{
    QFETCH(std::function<void()>, fail);
    // Stands in for any object whose handler fails. A local class cannot use the function's local
    // variables, so the callable is copied into a member. Overriding the virtual event() needs no
    // Q_OBJECT, which local classes could not have anyway.
    class Failing : public QObject
    {
    public:
        std::function<void()> fail;
        bool event(QEvent *) override
        {
            fail();
            return true;
        }
    } failing;
    failing.fail = fail;
    ModalWatcher boxes;
    QEvent event(QEvent::User);

    // Delivery passes through the application object's virtual notify(), so an exception leaving
    // event() can be caught there. If it were not caught, it would come out of this call and the
    // checks below would not be reached.
    QCoreApplication::sendEvent(&failing, &event);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("<Korvane>"));
    QTEST(boxes.seen()[0].text, "text");
}

void tst_App::boxIsWideEnoughForCaption_data()
{
    QTest::addColumn<std::function<void()>>("show");
    QTest::newRow("About") << std::function<void()>(
        [] { ShowInfo(QStringLiteral("Korvane        \r\r   version 1.0")); });
    QTest::newRow("Error") << std::function<void()>([] { ShowError(QStringLiteral("x")); });
    QTest::newRow("default error")
        << std::function<void()>([] { ShowDefaultError(QStringLiteral("x")); });
}

// A box narrower than its caption shows it cut ("Inf...on"): the caption's
// text in the title-bar font and three frame buttons must fit.
void tst_App::boxIsWideEnoughForCaption()
{
    QFETCH(std::function<void()>, show);
    ModalWatcher boxes;
    int width = 0;
    int needed = 0;
    // The box has to be measured while it is open, so the numbers are taken in this callback and
    // stored in the locals for checking after show() returns.
    boxes.onShown = [&](QWidget *box) {
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        width = box->width();
        // Counts each frame button as a square as high as the title bar: a caption 90 pixels wide
        // with a 24 pixel title bar needs 90 + 3 * 24 = 162.
        needed = metrics.horizontalAdvance(box->windowTitle())
            + 3 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    };
    show();
    // Without this check a box that never appeared would pass, because width and needed would both
    // still be 0.
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

void tst_App::menuItems_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortcut");
    // Each row holds the captions from the menu bar down, the object name and the shortcut. A "-"
    // step stands for a separator, which has no caption, so it is told from others in the same
    // menu by its object name.
    const char *rows[][3] = {
        {"Program/About", "About1", ""},
        {"Program/Exit", "Exit1", ""},
        {"Switch/Open COM port", "Open1", ""},
        {"Switch/Close COM port", "Close1", ""},
        {"Switch/-", "N2", ""},
        {"Switch/Echo", "posli1", "Ctrl+E"},
        {"Switch/Info", "Info1", "Ctrl+I"},
        {"Switch/Get Input", "GetStatus1", "Ctrl+G"},
        {"Switch/Set Input", "SetPort1", ""},
        {"Switch/Set Input/Input 0", "Input01", "Ctrl+Alt+A"},
        {"Switch/Set Input/Input 1", "Input11", "Ctrl+Alt+B"},
        {"Switch/Set Input/Input 2", "Input21", "Ctrl+Alt+C"},
        {"Switch/Set Input/Input 3", "Input31", "Ctrl+Alt+D"},
        {"Switch/Set Input/Input 4", "Input41", "Ctrl+Alt+E"},
        {"Switch/Set Input/Input 5", "Input51", "Ctrl+Alt+F"},
        {"Switch/Set Input/Input 6", "Input61", "Ctrl+Alt+G"},
        {"Switch/Set Input/Input 7", "Input71", "Ctrl+Alt+H"},
        {"Switch/-", "N1", ""},
        {"Switch/IR Control", "RemoteControl1", ""},
        {"Switch/IR Control/IR Detect Enable", "IRValueDetectEnable1", ""},
        {"Switch/IR Control/IR Detect Disable", "IRValueDetectDisable1", ""},
        {"Switch/IR Control/IR Value Set", "IRValueSet1", ""},
        {"Switch/IR Control/IR Value Get", "IRValueGet1", ""},
        {"Switch/IR Control/-", "N3", ""},
        {"Switch/IR Control/IR Setting", "Setting1", ""},
    };
    for (const auto &row : rows) {
        // The object name serves as the row's tag because paths repeat: "Switch/-" occurs twice.
        QTest::newRow(row[1]) << row[0] << row[1] << row[2];
    }
}

// Walks the menu tree in display order and finds the item by its path.
void tst_App::menuItems()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, shortcut);
    MainWindow form(noSettings());
    auto *menuBar = FormPart<QMenuBar>(form, "MainMenu1");
    QVERIFY(menuBar);

    QList<QAction *> actions = menuBar->actions();
    QAction *found = nullptr;
    const QStringList steps = path.split(QLatin1Char('/'));
    for (int i = 0; i < steps.size(); ++i) {
        found = nullptr;
        int separatorsSeen = 0;
        for (QAction *action : actions) {
            // The access key marker is removed so that the rows can hold plain captions and need
            // no change when another letter is chosen.
            const QString caption = action->text().remove(QLatin1Char('&'));
            if (steps[i] == QLatin1String("-")
                    ? action->isSeparator() && action->objectName() == name
                    : caption == steps[i]) {
                found = action;
                break;
            }
            separatorsSeen += action->isSeparator();
        }
        // Returns here when a step has no match, before the null pointer is used below; the
        // message names the step that failed.
        QVERIFY2(found, qPrintable(steps[i]));
        // Moves one level down for the next step. After the last step this has no effect, as the
        // list is not searched again.
        if (found->menu()) {
            actions = found->menu()->actions();
        }
    }
    // An item that opens a submenu carries its name on the QMenu, not on the action shown in the
    // parent menu. For "Switch/Set Input" the name SetPort1 is therefore looked up on the menu.
    const QObject *component = found->menu() ? static_cast<QObject *>(found->menu()) : found;
    QCOMPARE(component->objectName(), name);
    QCOMPARE(found->shortcut().toString(QKeySequence::PortableText), shortcut);
    QVERIFY(found->isEnabled());
    QVERIFY(!found->isCheckable());
    // This is the action's own flag, so it holds although the window is not shown in this test.
    QVERIFY(found->isVisible());
}

void tst_App::accessKeysAreUniquePerMenu()
{
    MainWindow form(noSettings());
    auto *menuBar = FormPart<QMenuBar>(form, "MainMenu1");
    QVERIFY(menuBar);
    // The menu bar's own entries form the first group; the loop adds one group for each menu at
    // any depth.
    QList<QList<QAction *>> menus {menuBar->actions()};
    for (QMenu *menu : form.findChildren<QMenu *>()) {
        menus << menu->actions();
    }
    for (const QList<QAction *> &actions : menus) {
        // Starts empty for each group: a key may be used again in another menu, but not twice in
        // the same one.
        QString keys;
        for (QAction *action : actions) {
            if (action->isSeparator()) {
                continue;
            }
            const int amp = action->text().indexOf(QLatin1Char('&'));
            // The marker must be there and must have a character after it, which also keeps the
            // index below within the text.
            QVERIFY2(amp >= 0 && amp + 1 < action->text().size(), qPrintable(action->text()));
            // Access keys ignore case, so "i" and "I" count as the same key.
            const QChar key = action->text()[amp + 1].toUpper();
            QVERIFY2(!keys.contains(key), qPrintable(action->text()));
            keys += key;
        }
    }
    // Carries the keys already taken from one call to the next: "Input 0" takes I, so "Info" has
    // to move on to N.
    QString used;
    QCOMPARE(WithAccessKey(QStringLiteral("Input 0"), used), QStringLiteral("&Input 0"));
    QCOMPARE(WithAccessKey(QStringLiteral("Info"), used), QStringLiteral("I&nfo"));
}

void tst_App::windowLayout()
{
    MainWindow form(noSettings());
    auto *log = FormPart<LogTextEdit>(form, "m");
    auto *statusBar = FormPart<QStatusBar>(form, "sb1");
    auto *timer = FormPart<QTimer>(form, "Timer1");
    // The window is not shown in this test, so the values checked here are those it has straight
    // after construction, including the running timer.
    QVERIFY(log && statusBar && timer);
    QCOMPARE(form.windowTitle(), QStringLiteral("Korvane"));
    QCOMPARE(form.centralWidget(), log);
    QVERIFY(log->toPlainText().isEmpty());
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(statusBar, form.statusBar());
    QVERIFY(statusBar->isSizeGripEnabled());
    const QList<QLabel *> panels =
        statusBar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    // Guards the access to panels[0] below. Only direct children are listed, so a label nested
    // inside another widget would not be counted.
    QCOMPARE(panels.size(), 2);
    QCOMPARE(panels[0]->width(), 150);
    QVERIFY(panels[0]->text().isEmpty());
    QVERIFY(form.StatusText().isEmpty());
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
    QCOMPARE(form.width(), 424);
}

void tst_App::logLineInsertsAtTop()
{
    MainWindow form(noSettings());
    form.LogLine(QStringLiteral("first"));
    form.LogLine(QStringLiteral("second"));
    form.LogLine(QStringLiteral("third"));
    // The newest line comes first, so expected logs in the other tests also read backwards in
    // time.
    QCOMPARE(logLines(form), (QStringList {"third", "second", "first"}));
}

void tst_App::firstShowingOpensPortOnce()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    // Declared after the pseudo-terminal and so destroyed before it: the window closes its port
    // while the other end still exists.
    auto form = makeForm(pty.path());
    ModalWatcher boxes;
    form->show();
    // The port is not opened inside show() but from the event loop once the window is activated,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(form->Link().PortOpen(), StartTimeoutMs);
    QCOMPARE(logLines(*form), QStringList {"Port opened"});

    // Later activations (after a dialog closed) open nothing again.
    form->activateWindow();
    // Repeats the activation by hand, so the test does not depend on the window manager sending
    // one. The event queue takes ownership of the event.
    QApplication::postEvent(form.get(), new QEvent(QEvent::WindowActivate));
    // The activation, then whatever it queued in turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(logLines(*form), QStringList {"Port opened"});
    QVERIFY(boxes.seen().isEmpty());
    form->hide();
}

void tst_App::unopenablePortShowsBoxAndLeavesLogEmpty()
{
    // A name inside the test's own folder that nothing creates, so opening it fails on any
    // machine.
    auto form = makeForm(dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, StartTimeoutMs);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Error"));
    // The carriage return of the text starts a new line in the box.
    QVERIFY(boxes.seen()[0].text.startsWith(QStringLiteral("CreateFile INVALID_HANDLE_VALUE\n")));
    QVERIFY(boxes.seen()[0].topmost);
    // The failure is reported by the box alone; no line about the port may appear in the log.
    QVERIFY(LogText(*form).isEmpty());
    QVERIFY(!form->Link().PortOpen());
    form->hide();
}

void tst_App::aboutShowsInformation()
{
    MainWindow form(noSettings());
    ModalWatcher boxes;
    Choose(form, "About1");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Information"));
    // The two line feeds are the two carriage returns of the message, each turned into a new line
    // for the box.
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Korvane        \n\n   version 1.0"));
    QCOMPARE(boxes.seen()[0].icon, int(QMessageBox::Information));
    QVERIFY(boxes.seen()[0].topmost);
}

void tst_App::exitEndsProgram()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    auto form = makeForm(pty.path());
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Link().PortOpen(), StartTimeoutMs);
    // The UI loop ends by itself, before the safety net's quit.
    QTimer::singleShot(0, form.get(), [&form] { Choose(*form, "Exit1"); });
    QTimer safetyNet;
    // The check after exec() depends on this: a repeating timer would still be active after
    // firing, and a loop ended by the timeout would look like a proper exit.
    safetyNet.setSingleShot(true);
    connect(&safetyNet, &QTimer::timeout, qApp, &QCoreApplication::quit);
    safetyNet.start(StartTimeoutMs);
    QApplication::exec();
    // Still active means the timer has not fired, so it was the Exit command that ended the loop.
    QVERIFY(safetyNet.isActive());
    QVERIFY(!form->isVisible());
}

void tst_App::openTwiceAndCloseFromMenu()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    auto form = makeForm(pty.path());
    Choose(*form, "Open1");
    Choose(*form, "Open1");
    Choose(*form, "Close1");
    Choose(*form, "Close1");
    // Read from the right: opened, opened, closed, closed. Each command writes its line even when
    // the port is already in the wanted state. The window is not shown, so no activation adds a
    // line of its own.
    QCOMPARE(logLines(*form),
             (QStringList {"Port closed", "Port closed", "Port opened", "Port opened"}));
    QVERIFY(!form->Link().PortOpen());
}

void tst_App::teardownDropsRtsThenDtrThenCloses()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    RecordingBackend backend;
    auto form = makeForm(pty.path(), backend);
    Choose(*form, "Open1");
    QVERIFY(form->Link().PortOpen());
    // Forgets the calls made while opening, so that the list compared below holds those of the
    // teardown alone.
    backend.calls.clear();
    form.reset();
    QCOMPARE(
        backend.calls,
        (QStringList {"EscapeCommFunction(ClrRts)", "EscapeCommFunction(ClrDtr)", "CloseHandle"}));

    // Never opened: nothing is closed.
    backend.calls.clear();
    // Builds a window and destroys it at once, without opening a port in between.
    std::make_unique<MainWindow>(noSettings(), backend).reset();
    QCOMPARE(backend.calls.count(QStringLiteral("CloseHandle")), 0);
}

void tst_App::commandThatThrowsLeavesQueueUsable_data()
{
    // Each row names the backend call that is to fail, spelled as the backend reports it to
    // beforeCall, since the two strings are compared.
    QTest::addColumn<QString>("call");
    QTest::newRow("sending the frame") << "WriteFile";
    QTest::newRow("during the reply wait") << "ReadFile";
}

// An error thrown through a command, chosen by its shortcut key, reaches the
// application's default error box; the commands and "Exit" still work.
void tst_App::commandThatThrowsLeavesQueueUsable()
{
    QFETCH(QString, call);
    PtySwitch pty;
    VERIFY_PTY(pty);
    RecordingBackend backend;
    auto form = makeForm(pty.path(), backend);
    form->show();
    QApplication::setActiveWindow(form.get());
    // Shortcuts are matched against the active window, so the key sequence below would reach no
    // menu item before this holds.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(form->Link().PortOpen(), StartTimeoutMs);
    bool armed = true;
    // Installed after the port is open, so opening is not disturbed. The flag is cleared before
    // throwing, which makes one call fail and lets later ones through, including those of the Info
    // command further down.
    backend.beforeCall = [&](const QString &made) {
        if (armed && made == call) {
            armed = false;
            throw std::runtime_error("The driver failed");
        }
    };
    ModalWatcher boxes;

    // Ctrl+E is the shortcut of Echo. Using the key rather than Choose() sends the exception
    // through real event delivery, where the application object can catch it.
    QTest::keySequence(form.get(), QKeySequence(QStringLiteral("Ctrl+E")));

    // Proves that the chosen call was made and failed; otherwise the checks that follow would say
    // nothing about recovery.
    QVERIFY(!armed);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("<Korvane>"));
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("The driver failed."));
    // A command that ends by an exception must leave the same state as one that ends normally: no
    // command marked as running, and polling switched on again. A flag left set would hold up the
    // commands after it.
    QVERIFY(!form->Link().Commands().Running());
    QVERIFY(form->Link().PollEnabled());

    Choose(*form, "Info1");
    // Whether the Echo frame got onto the line depends on the row, so only the last frame is
    // compared.
    QCOMPARE(pty.endpoint().frames().last(), QByteArray::fromHex("010000"));
    // The newest log line comes first, so this is the reply to the Info command just sent.
    QVERIFY(LogLines(*form).first().startsWith(QLatin1String("R: ")));

    Choose(*form, "Exit1");
    QVERIFY(!form->isVisible());
}

// The program's own application object, so that its error handling is tested.
int main(int argc, char *argv[])
{
    KorvaneApplication application(argc, argv);
    // Created after the application object and so destroyed before it; the shared temporary folder
    // is deleted along with it.
    tst_App test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app.moc"
