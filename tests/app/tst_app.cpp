// The application shell: program paths, the main window with its menu, log
// pane and status bar, the first activation, About, Exit and the teardown.

#include "access_keys.h"
#include "korvane_application.h"
#include "link_fixture.h"
#include "modal_watcher.h"
#include "port_connection.h"
#include "program_paths.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "shell.h"
#include "tform1.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

QStringList logLines(const TForm1 &form)
{
    return form.m->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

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
    void errorLeavingHandlerShowsDefaultBox();
    void boxIsWideEnoughForCaption_data();
    void boxIsWideEnoughForCaption();

    void menuItems_data();
    void menuItems();
    void accessKeysAreUniquePerMenu();
    void windowLayout();
    void logLineInsertsAtTop();

    void firstShowingOpensPortOnce();
    void unopenablePortShowsBoxAndLeavesLogEmpty();
    void aboutShowsInformation();
    void exitEndsProgram();
    void openTwiceAndCloseFromMenu();
    void teardownDropsRtsThenDtrThenCloses();

private:
    std::unique_ptr<TForm1> makeForm(const QString &port);

    QTemporaryDir dir;
};

void tst_App::init()
{
    ProgramDir = dir.path() + QLatin1Char('/');
    ProgramBaseName = QStringLiteral("korvane");
    QFile::remove(SettingsFilePath());
    FirstActivation = true;
    ComHandle = serial::NoHandle;
    PortOpen = false;
}

void tst_App::cleanup()
{
    QVERIFY(!QApplication::activeModalWidget());
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible() || widget->inherits("QMenu"),
                 qPrintable(widget->objectName()));
    }
}

std::unique_ptr<TForm1> tst_App::makeForm(const QString &port)
{
    WriteSettingsForPort(dir.path(), port);
    return std::make_unique<TForm1>();
}

void tst_App::programPaths_data()
{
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
    QTest::newRow("posix, only an extension") << "/opt/.korvane"
                                              << "/"
                                              << "/opt/"
                                              << "";
    QTest::newRow("posix, dot in folder") << "/opt/k.d/korvane"
                                          << "/"
                                          << "/opt/k.d/"
                                          << "korvane";
}

void tst_App::programPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, separators);
    QString dirPart;
    QString baseName;
    SplitProgramPath(path, separators, dirPart, baseName);
    QTEST(dirPart, "dir");
    QTEST(baseName, "baseName");
}

void tst_App::settingsFileBesideProgram()
{
    InitProgramPaths();
    QCOMPARE(ProgramDir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(ProgramBaseName, QStringLiteral("tst_app"));
    QCOMPARE(SettingsFilePath(), ProgramDir + QStringLiteral("tst_app.ini"));
}

void tst_App::defaultErrorBoxAddsFullStop_data()
{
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
    QVERIFY(!text.isEmpty());
    QVERIFY(text.size() <= 255);
    QVERIFY(!text.endsWith(QLatin1Char('.')));
    QVERIFY(text.back() > QLatin1Char(' '));
}

void tst_App::errorLeavingHandlerShowsDefaultBox()
{
    class Failing : public QObject
    {
    public:
        bool event(QEvent *) override { throw std::runtime_error("The handler failed"); }
    } failing;
    ModalWatcher boxes;
    QEvent event(QEvent::User);

    QCoreApplication::sendEvent(&failing, &event);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("<Korvane>"));
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("The handler failed."));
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
    boxes.onShown = [&](QWidget *box) {
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        width = box->width();
        needed = metrics.horizontalAdvance(box->windowTitle())
            + 3 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    };
    show();
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

void tst_App::menuItems_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortcut");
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
        QTest::newRow(row[1]) << row[0] << row[1] << row[2];
    }
}

// Walks the menu tree in display order and finds the item by its path.
void tst_App::menuItems()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, shortcut);
    TForm1 form;

    QList<QAction *> actions = form.MainMenu1->actions();
    QAction *found = nullptr;
    const QStringList steps = path.split(QLatin1Char('/'));
    for (int i = 0; i < steps.size(); ++i) {
        found = nullptr;
        int separatorsSeen = 0;
        for (QAction *action : actions) {
            const QString caption = action->text().remove(QLatin1Char('&'));
            if (steps[i] == QLatin1String("-")
                    ? action->isSeparator() && action->objectName() == name
                    : caption == steps[i]) {
                found = action;
                break;
            }
            separatorsSeen += action->isSeparator();
        }
        QVERIFY2(found, qPrintable(steps[i]));
        if (found->menu()) {
            actions = found->menu()->actions();
        }
    }
    const QObject *component = found->menu() ? static_cast<QObject *>(found->menu()) : found;
    QCOMPARE(component->objectName(), name);
    QCOMPARE(found->shortcut().toString(QKeySequence::PortableText), shortcut);
    QVERIFY(found->isEnabled());
    QVERIFY(!found->isCheckable());
    QVERIFY(found->isVisible());
}

void tst_App::accessKeysAreUniquePerMenu()
{
    TForm1 form;
    QList<QList<QAction *>> menus {form.MainMenu1->actions()};
    for (QMenu *menu : form.findChildren<QMenu *>()) {
        menus << menu->actions();
    }
    for (const QList<QAction *> &actions : menus) {
        QString keys;
        for (QAction *action : actions) {
            if (action->isSeparator()) {
                continue;
            }
            const int amp = action->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0 && amp + 1 < action->text().size(), qPrintable(action->text()));
            const QChar key = action->text()[amp + 1].toUpper();
            QVERIFY2(!keys.contains(key), qPrintable(action->text()));
            keys += key;
        }
    }
    QString used;
    QCOMPARE(WithAccessKey(QStringLiteral("Input 0"), used), QStringLiteral("&Input 0"));
    QCOMPARE(WithAccessKey(QStringLiteral("Info"), used), QStringLiteral("I&nfo"));
}

void tst_App::windowLayout()
{
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Korvane"));
    QCOMPARE(form.centralWidget(), form.m);
    QVERIFY(form.m->toPlainText().isEmpty());
    QVERIFY(!form.m->isReadOnly());
    QCOMPARE(form.m->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.sb1, form.statusBar());
    QVERIFY(form.sb1->isSizeGripEnabled());
    const QList<QLabel *> panels =
        form.sb1->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(panels.size(), 2);
    QCOMPARE(panels[0]->width(), 150);
    QVERIFY(panels[0]->text().isEmpty());
    QVERIFY(form.StatusText().isEmpty());
    QCOMPARE(form.Timer1->interval(), 1000);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.width(), 424);
}

void tst_App::logLineInsertsAtTop()
{
    TForm1 form;
    form.LogLine(QStringLiteral("first"));
    form.LogLine(QStringLiteral("second"));
    form.LogLine(QStringLiteral("third"));
    QCOMPARE(logLines(form), (QStringList {"third", "second", "first"}));
}

void tst_App::firstShowingOpensPortOnce()
{
    PtySwitch pty;
    auto form = makeForm(pty.path());
    ModalWatcher boxes;
    form->show();
    QTRY_VERIFY(!FirstActivation);
    QCOMPARE(logLines(*form), QStringList {"Port opened"});
    QVERIFY(PortOpen);

    // Later activations (after a dialog closed) open nothing again.
    form->activateWindow();
    QApplication::postEvent(form.get(), new QEvent(QEvent::WindowActivate));
    QTest::qWait(50);
    QCOMPARE(logLines(*form), QStringList {"Port opened"});
    QVERIFY(boxes.seen().isEmpty());
    form->hide();
}

void tst_App::unopenablePortShowsBoxAndLeavesLogEmpty()
{
    auto form = makeForm(dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;
    form->show();
    QTRY_COMPARE(boxes.seen().size(), 1);
    QVERIFY(boxes.seen()[0].text.startsWith(QStringLiteral("CreateFile INVALID_HANDLE_VALUE\n")));
    QVERIFY(boxes.seen()[0].topmost);
    QVERIFY(form->m->toPlainText().isEmpty());
    QVERIFY(!PortOpen);
    form->hide();
}

void tst_App::aboutShowsInformation()
{
    TForm1 form;
    ModalWatcher boxes;
    form.About1->trigger();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Information"));
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Korvane        \n\n   version 1.0"));
    QCOMPARE(boxes.seen()[0].icon, int(QMessageBox::Information));
    QVERIFY(boxes.seen()[0].topmost);
}

void tst_App::exitEndsProgram()
{
    PtySwitch pty;
    auto form = makeForm(pty.path());
    form->show();
    QTRY_VERIFY(PortOpen);
    // The UI loop ends: exec() returns long before the safety net's quit.
    QTimer::singleShot(0, form.get(), [&form] { form->Exit1->trigger(); });
    QTimer safetyNet;
    connect(&safetyNet, &QTimer::timeout, qApp, &QCoreApplication::quit);
    safetyNet.start(10000);
    QElapsedTimer clock;
    clock.start();
    QApplication::exec();
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!form->isVisible());
}

void tst_App::openTwiceAndCloseFromMenu()
{
    PtySwitch pty;
    auto form = makeForm(pty.path());
    FirstActivation = false;
    form->Open1->trigger();
    form->Open1->trigger();
    form->Close1->trigger();
    form->Close1->trigger();
    QCOMPARE(logLines(*form),
             (QStringList {"Port closed", "Port closed", "Port opened", "Port opened"}));
    QVERIFY(!PortOpen);
}

void tst_App::teardownDropsRtsThenDtrThenCloses()
{
    PtySwitch pty;
    auto form = makeForm(pty.path());
    FirstActivation = false;
    form->Open1->trigger();
    QVERIFY(PortOpen);
    RecordingBackend backend;
    form.reset();
    QCOMPARE(
        backend.calls,
        (QStringList {"EscapeCommFunction(ClrRts)", "EscapeCommFunction(ClrDtr)", "CloseHandle"}));

    // Never opened: nothing is closed.
    ComHandle = serial::NoHandle;
    backend.calls.clear();
    std::make_unique<TForm1>().reset();
    QCOMPARE(backend.calls.count(QStringLiteral("CloseHandle")), 0);
}

// The program's own application object, so that its error handling is tested.
int main(int argc, char *argv[])
{
    KorvaneApplication application(argc, argv);
    tst_App test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app.moc"
