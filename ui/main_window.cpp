/*
 * Builds the window in code and turns menu choices into exchanges with the switch. A choice that
 * uses the link goes through runCommand into the link's command queue, and the link reports back
 * through the LinkConsole overrides here, which reach the log pane, the status bar or a message
 * box. Events can be processed while a command waits, so further choices, timer ticks and a close
 * may arrive in the middle of one; the queue puts the commands in order, and the close is noted
 * and repeated once the queue is idle. The port is opened after the first show or activation, not
 * by the constructor.
 */
#include "main_window.h"

#include "access_keys.h"
#include "code_table_dialog.h"
#include "configured_port.h"
#include "ir_setting.h"
#include "ir_value_prompt.h"
#include "log_text_edit.h"
#include "native_path.h"
#include "shell.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {

// The menu owns the action. Both strings are copied, so the caller may pass pointers into
// temporary buffers; an empty shortcut leaves the item without one.
QAction *addItem(QMenu *menu, const char *caption, const char *name,
                 const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

// The parent owns the menu but does not show it yet: the caller still has to insert it with
// addMenu() where it should appear.
QMenu *addMenu(QWidget *parent, const char *caption, const char *name)
{
    auto *menu = new QMenu(QString::fromLatin1(caption), parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

void addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

QKeySequence ctrl(Qt::Key key)
{
    return QKeySequence(Qt::CTRL | key);
}

QKeySequence ctrlAlt(Qt::Key key)
{
    return QKeySequence(Qt::CTRL | Qt::ALT | key);
}

} // namespace

// The link gets a function for the port name rather than the name itself, so the name is worked
// out when the link calls it. The function reads m_paths, which is declared before m_link and
// therefore initialised first.
MainWindow::MainWindow(const ProgramPaths &paths, serial::Backend &backend)
    : m_paths(paths)
    , m_link(
          *this, [this] { return ConfiguredPortName(m_paths, m_paths.ProgramBaseName + ".ini"); },
          backend)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvane"));

    m_log = new LogTextEdit(this);
    m_log->setObjectName(QStringLiteral("m"));
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont;
    // The families are tried in this order; the style hint helps to find a substitute when none is
    // installed.
    logFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                         QStringLiteral("DejaVu Sans Mono")});
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPixelSize(16);
    logFont.setBold(true);
    m_log->setFont(logFont);
    setCentralWidget(m_log);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sb1"));
    m_statusBar->setSizeGripEnabled(true);
    m_statusBar->setFixedHeight(19);
    m_emptyPanel = new QLabel(m_statusBar);
    m_emptyPanel->setFixedWidth(150);
    m_statusTextPanel = new QLabel(m_statusBar);
    m_statusBar->addWidget(m_emptyPanel);
    // The stretch factor of 1 gives the status text the width that the fixed first panel leaves
    // over.
    m_statusBar->addWidget(m_statusTextPanel, 1);
    setStatusBar(m_statusBar);

    buildMenu();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::pollTimerTicked);
    m_timer->start();

    setMinimumSize(100, 100);
    // Needs the menu bar from buildMenu(): its height is added to the 195 pixels for the rest, so
    // a bar 22 pixels high gives a window 217 high.
    resize(424, 195 + m_menuBar->sizeHint().height());

    // Created after the main window, destroyed before it.
    m_codeTableDialog =
        std::make_unique<CodeTableDialog>(m_irTable, ProgramText(m_paths.ProgramDir), this);
}

MainWindow::~MainWindow()
{
    hide();
    // The dialog is also a child of this window. Deleting it here takes it off the list of
    // children, so the base class does not delete it again.
    m_codeTableDialog.reset();
    // Stopped before the port is released, so that no tick polls a link that is shutting down.
    m_timer->stop();
    m_link.ReleasePort();
}

void MainWindow::buildMenu()
{
    m_menuBar = menuBar();
    m_menuBar->setObjectName(QStringLiteral("MainMenu1"));

    m_programMenu = addMenu(m_menuBar, "Program", "Program1");
    m_aboutAction = addItem(m_programMenu, "About", "About1");
    m_exitAction = addItem(m_programMenu, "Exit", "Exit1");

    m_switchMenu = addMenu(m_menuBar, "Switch", "ir1");
    m_openAction = addItem(m_switchMenu, "Open COM port", "Open1");
    m_closeAction = addItem(m_switchMenu, "Close COM port", "Close1");
    addSeparator(m_switchMenu, "N2");
    m_echoAction = addItem(m_switchMenu, "Echo", "posli1", ctrl(Qt::Key_E));
    m_infoAction = addItem(m_switchMenu, "Info", "Info1", ctrl(Qt::Key_I));
    m_getInputAction = addItem(m_switchMenu, "Get Input", "GetStatus1", ctrl(Qt::Key_G));
    m_setInputMenu = addMenu(m_switchMenu, "Set Input", "SetPort1");
    m_switchMenu->addMenu(m_setInputMenu);
    // The letters follow the input number: n = 0 gives "Input 0", named "Input01", with
    // Ctrl+Alt+A, and n = 7 gives "Input 7", named "Input71", with Ctrl+Alt+H.
    for (int n = 0; n < 8; ++n) {
        const QByteArray caption = "Input " + QByteArray::number(n);
        const QByteArray name = "Input" + QByteArray::number(n) + "1";
        m_inputActions[n] = addItem(m_setInputMenu, caption.constData(), name.constData(),
                                    ctrlAlt(Qt::Key(Qt::Key_A + n)));
    }
    addSeparator(m_switchMenu, "N1");
    m_irControlMenu = addMenu(m_switchMenu, "IR Control", "RemoteControl1");
    m_switchMenu->addMenu(m_irControlMenu);
    m_irDetectEnableAction = addItem(m_irControlMenu, "IR Detect Enable", "IRValueDetectEnable1");
    m_irDetectDisableAction =
        addItem(m_irControlMenu, "IR Detect Disable", "IRValueDetectDisable1");
    m_irValueSetAction = addItem(m_irControlMenu, "IR Value Set", "IRValueSet1");
    m_irValueGetAction = addItem(m_irControlMenu, "IR Value Get", "IRValueGet1");
    addSeparator(m_irControlMenu, "N3");
    m_irSettingAction = addItem(m_irControlMenu, "IR Setting", "Setting1");

    m_menuBar->addMenu(m_programMenu);
    m_menuBar->addMenu(m_switchMenu);
    for (QWidget *menu :
         {static_cast<QWidget *>(m_menuBar), static_cast<QWidget *>(m_programMenu),
          static_cast<QWidget *>(m_switchMenu), static_cast<QWidget *>(m_setInputMenu),
          static_cast<QWidget *>(m_irControlMenu)}) {
        // Done once the menus are filled, because actions() returns just the items present at the
        // time. Each menu is handled by a call of its own.
        AssignAccessKeys(menu->actions());
    }

    const std::pair<QAction *, void (MainWindow::*)()> handlers[] = {
        {m_aboutAction, &MainWindow::aboutTriggered},
        {m_exitAction, &MainWindow::exitTriggered},
        {m_openAction, &MainWindow::openPortTriggered},
        {m_closeAction, &MainWindow::closePortTriggered},
        {m_irValueSetAction, &MainWindow::irValueSetTriggered},
        {m_irSettingAction, &MainWindow::irSettingTriggered},
    };
    for (const auto &[action, handler] : handlers) {
        connect(action, &QAction::triggered, this, handler);
    }

    // The items that send the switch one fixed frame.
    const std::pair<QAction *, SwitchCommand> singleCommands[] = {
        {m_echoAction, SwitchCommand::Echo},
        {m_infoAction, SwitchCommand::Info},
        {m_getInputAction, SwitchCommand::GetInput},
        {m_inputActions[0], SwitchCommand::Input0},
        {m_inputActions[1], SwitchCommand::Input1},
        {m_inputActions[2], SwitchCommand::Input2},
        {m_inputActions[3], SwitchCommand::Input3},
        {m_inputActions[4], SwitchCommand::Input4},
        {m_inputActions[5], SwitchCommand::Input5},
        {m_inputActions[6], SwitchCommand::Input6},
        {m_inputActions[7], SwitchCommand::Input7},
        {m_irDetectEnableAction, SwitchCommand::IrDetectEnable},
        {m_irDetectDisableAction, SwitchCommand::IrDetectDisable},
        {m_irValueGetAction, SwitchCommand::IrValueGet},
    };
    for (const auto &[action, command] : singleCommands) {
        // The command is copied into the lambda under its own name: C++17 cannot capture a
        // structured binding directly, and the array is gone when buildMenu() returns.
        connect(action, &QAction::triggered, this,
                [this, command = command] { runSingleCommand(command); });
    }
}

void MainWindow::runSingleCommand(SwitchCommand command)
{
    runCommand(
        [this, command] {
            const CommandFrame &frame = FrameOf(command);
            m_link.Transact(frame.frame, frame.expected);
        },
        CommandQueue::Kind::Plain);
}

void MainWindow::irValueSetTriggered()
{
    runCommand(
        [this] {
            // The question is asked inside the command, so it waits its turn in the queue like the
            // exchange that follows. Without a value nothing is sent.
            if (const std::optional<std::int32_t> value = AskIrValue(this)) {
                const CommandFrame frame = IrValueSetFrame(*value);
                m_link.Transact(frame.frame, frame.expected);
            }
        },
        CommandQueue::Kind::AsksUser);
}

void MainWindow::irSettingTriggered()
{
    runCommand([this] { RunIrSetting(m_link, m_irTable, *m_codeTableDialog); },
               CommandQueue::Kind::AsksUser);
}

// Checks for a postponed close on both ways out, after a normal return and before an exception is
// passed on. In a call made while another command runs, the check finds the queue still busy and
// leaves the close to the outer call.
void MainWindow::runCommand(std::function<void()> command, CommandQueue::Kind kind)
{
    try {
        m_link.Commands().Run(std::move(command), kind);
    } catch (...) {
        closeIfPending();
        throw;
    }
    closeIfPending();
}

void MainWindow::closeIfPending()
{
    // A close asked for while commands ran takes effect once they are over.
    if (m_closePending && !m_link.Commands().Running()) {
        // Cleared before close(), which calls closeEvent() at once and may set the flag again.
        m_closePending = false;
        close();
    }
}

void MainWindow::openPortOnFirstActivation()
{
    if (m_firstActivation) {
        // Cleared before the port is opened, since events handled during the opening could lead
        // back here.
        m_firstActivation = false;
        // As a command: one chosen while the open waits for its port runs after it.
        runCommand([this] { m_link.OpenPort(); }, CommandQueue::Kind::Plain);
    }
}

bool MainWindow::event(QEvent *event)
{
    // The port opens on the first activation; where no window manager
    // activates the window, its first showing stands in for it.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        && m_firstActivation) {
        // Queued, so the port is opened from the event loop and not inside the handling of this
        // event. Show and WindowActivate may each queue a call before the first one runs; the
        // second then finds the flag cleared and does nothing.
        QMetaObject::invokeMethod(this, &MainWindow::openPortOnFirstActivation,
                                  Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // While a command runs, the window stays open: the request is remembered, the queue is told to
    // stop, and closeIfPending() calls close() again later, which then gets past this test.
    if (m_link.Commands().Running()) {
        m_closePending = true;
        m_link.Commands().Stop();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::LogLine(const QString &text)
{
    m_log->prependLine(text);
}

void MainWindow::LogLine(const std::string &text)
{
    LogLine(QString::fromLocal8Bit(text));
}

void MainWindow::SetStatusText(const std::string &text)
{
    m_statusTextPanel->setText(QString::fromLocal8Bit(text));
}

void MainWindow::ShowLinkError(const LinkError &error)
{
    ShowError(QString::fromLocal8Bit(LinkErrorText(error)));
}

void MainWindow::ProcessEvents()
{
    // Handles the events that are waiting and returns. Menu choices and closeEvent() can therefore
    // run inside the command that called this.
    QCoreApplication::processEvents();
}

void MainWindow::Beep()
{
    QApplication::beep();
}

QString MainWindow::StatusText() const
{
    return m_statusTextPanel->text();
}

void MainWindow::aboutTriggered()
{
    // The version is joined to the text by the compiler, so KORVANE_VERSION has to be a string
    // literal.
    ShowInfo(QStringLiteral("Korvane        \r\r   version " KORVANE_VERSION));
}

void MainWindow::exitTriggered()
{
    // Takes the same way as the window's close button, so a running command postpones it too.
    close();
}

void MainWindow::openPortTriggered()
{
    runCommand([this] { m_link.OpenPort(); }, CommandQueue::Kind::Plain);
}

void MainWindow::closePortTriggered()
{
    runCommand([this] { m_link.ClosePort(); }, CommandQueue::Kind::Plain);
}

void MainWindow::pollTimerTicked()
{
    m_link.PollUnsolicited();
}
