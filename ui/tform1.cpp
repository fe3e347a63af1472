/*
 * Builds the main window and turns menu choices into work on the link. The click handler of a
 * switch command hands a lambda to RunCommand, which passes it to the link's command queue; the
 * link reports back through the LinkConsole overrides near the end. Because ProcessEvents lets the
 * event loop turn meanwhile, a close that arrives during a command is only noted in closePending
 * and carried out once the queue is idle. The port is opened after the first activation or showing
 * and released in the destructor.
 */
#include "tform1.h"

#include "access_keys.h"
#include "ir_setting.h"
#include "ir_value_prompt.h"
#include "log_text_edit.h"
#include "program_text.h"
#include "settings_file.h"
#include "settings_location.h"
#include "shell.h"
#include "tform2.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>

namespace {

QAction *addItem(QMenu *menu, const char *caption, const char *name,
                 const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

// The menu is only created and given an owner here; it stays invisible until the caller attaches
// it with addMenu to the bar or menu that is to show it.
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

// m_paths must be initialised before m_link, whose port-name lambda reads it through this. In the
// body, m_log has to exist before FormCreate clears it, and BuildMenu has to run before the menu
// bar's height is used for the window size.
TForm1::TForm1(const ProgramPaths &paths, serial::Backend &backend)
    : m_paths(paths)
    , m_link(
          *this,
          [this] {
              // Read afresh at every open, so that an edited name takes effect.
              return ReadProfileString(FindSettingsFile(m_paths, m_paths.ProgramBaseName + ".ini"),
                                       "init", "port", "\\\\.\\COM1");
          },
          backend)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvane"));

    m_log = new LogTextEdit(this);
    m_log->setObjectName(QStringLiteral("m"));
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont;
    logFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                         QStringLiteral("DejaVu Sans Mono")});
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPixelSize(16);
    logFont.setBold(true);
    m_log->setFont(logFont);
    // FormCreate clears this text again before the constructor ends, so it is not seen.
    m_log->setPlainText(QStringLiteral("m"));
    setCentralWidget(m_log);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sb1"));
    m_statusBar->setSizeGripEnabled(true);
    m_statusBar->setFixedHeight(19);
    statusPanel0 = new QLabel(m_statusBar);
    statusPanel0->setFixedWidth(150);
    statusPanel1 = new QLabel(m_statusBar);
    m_statusBar->addWidget(statusPanel0);
    // The stretch of 1 gives this panel the width left over beside the fixed 150 pixels of the
    // first.
    m_statusBar->addWidget(statusPanel1, 1);
    setStatusBar(m_statusBar);

    BuildMenu();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TForm1::Timer1Timer);
    m_timer->start();

    setMinimumSize(100, 100);
    // Leaves 195 pixels below the menu bar, whose height depends on style and font: a bar of 22
    // pixels gives a window 217 high.
    resize(424, 195 + m_menuBar->sizeHint().height());

    FormCreate();

    // Created after the main window, destroyed before it.
    m_codeTableDialog = std::make_unique<TForm2>(m_irTable, ProgramText(m_paths.ProgramDir), this);
}

// The dialog goes first, since it refers to m_irTable and to this window. The timer is stopped
// before FormDestroy releases the port, so that no poll follows the release.
TForm1::~TForm1()
{
    hide();
    m_codeTableDialog.reset();
    m_timer->stop();
    FormDestroy();
}

// Works in three passes: it creates the menus with their items, assigns access keys, and connects
// the items to their handlers. The later passes rely on the earlier ones having filled the menus
// and the action members.
void TForm1::BuildMenu()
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
    for (int n = 0; n < 8; ++n) {
        const QByteArray caption = "Input " + QByteArray::number(n);
        const QByteArray name = "Input" + QByteArray::number(n) + "1";
        // For n = 2 this gives the caption "Input 2", the object name "Input21" and the shortcut
        // Ctrl+Alt+C; the eight inputs take the letters A to H.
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
    // Access keys are assigned per menu and only now, when its list of actions is complete,
    // submenu entries included.
    for (QWidget *menu :
         {static_cast<QWidget *>(m_menuBar), static_cast<QWidget *>(m_programMenu),
          static_cast<QWidget *>(m_switchMenu), static_cast<QWidget *>(m_setInputMenu),
          static_cast<QWidget *>(m_irControlMenu)}) {
        AssignAccessKeys(menu->actions());
    }

    // The handlers take no arguments, so the checked flag that triggered carries is dropped. An
    // item added to a menu does nothing until it has a row here.
    const std::pair<QAction *, void (TForm1::*)()> handlers[] = {
        {m_aboutAction, &TForm1::About1Click},
        {m_exitAction, &TForm1::Exit1Click},
        {m_openAction, &TForm1::Open1Click},
        {m_closeAction, &TForm1::Close1Click},
        {m_echoAction, &TForm1::Echo1Click},
        {m_infoAction, &TForm1::Info1Click},
        {m_getInputAction, &TForm1::GetStatus1Click},
        {m_inputActions[0], &TForm1::Input01Click},
        {m_inputActions[1], &TForm1::Input11Click},
        {m_inputActions[2], &TForm1::Input21Click},
        {m_inputActions[3], &TForm1::Input31Click},
        {m_inputActions[4], &TForm1::Input41Click},
        {m_inputActions[5], &TForm1::Input51Click},
        {m_inputActions[6], &TForm1::Input61Click},
        {m_inputActions[7], &TForm1::Input71Click},
        {m_irDetectEnableAction, &TForm1::IRValueDetectEnable1Click},
        {m_irDetectDisableAction, &TForm1::IRValueDetectDisable1Click},
        {m_irValueSetAction, &TForm1::IRValueSet1Click},
        {m_irValueGetAction, &TForm1::IRValueGet1Click},
        {m_irSettingAction, &TForm1::Setting1Click},
    };
    for (const auto &[item, handler] : handlers) {
        connect(item, &QAction::triggered, this, handler);
    }
}

// The frame is looked up when the queue runs the command, not when the menu item is clicked. The
// lambda captures the command by value because it may outlive this call.
void TForm1::RunSingleCommand(SwitchCommand command)
{
    RunCommand(
        [this, command] {
            const CommandFrame &frame = FrameOf(command);
            m_link.Transact(frame.frame, frame.expected);
        },
        CommandQueue::Kind::Plain);
}

void TForm1::Echo1Click()
{
    RunSingleCommand(SwitchCommand::Echo);
}

void TForm1::Info1Click()
{
    RunSingleCommand(SwitchCommand::Info);
}

void TForm1::GetStatus1Click()
{
    RunSingleCommand(SwitchCommand::GetInput);
}

void TForm1::Input01Click()
{
    RunSingleCommand(SwitchCommand::Input0);
}

void TForm1::Input11Click()
{
    RunSingleCommand(SwitchCommand::Input1);
}

void TForm1::Input21Click()
{
    RunSingleCommand(SwitchCommand::Input2);
}

void TForm1::Input31Click()
{
    RunSingleCommand(SwitchCommand::Input3);
}

void TForm1::Input41Click()
{
    RunSingleCommand(SwitchCommand::Input4);
}

void TForm1::Input51Click()
{
    RunSingleCommand(SwitchCommand::Input5);
}

void TForm1::Input61Click()
{
    RunSingleCommand(SwitchCommand::Input6);
}

void TForm1::Input71Click()
{
    RunSingleCommand(SwitchCommand::Input7);
}

void TForm1::IRValueDetectEnable1Click()
{
    RunSingleCommand(SwitchCommand::IrDetectEnable);
}

void TForm1::IRValueDetectDisable1Click()
{
    RunSingleCommand(SwitchCommand::IrDetectDisable);
}

void TForm1::IRValueGet1Click()
{
    RunSingleCommand(SwitchCommand::IrValueGet);
}

// The question is part of the queued command, so it appears only when the command's turn comes. If
// the prompt returns no value, nothing is sent.
void TForm1::IRValueSet1Click()
{
    RunCommand(
        [this] {
            if (const std::optional<std::int32_t> value = AskIrValue(this)) {
                const CommandFrame frame = IrValueSetFrame(*value);
                m_link.Transact(frame.frame, frame.expected);
            }
        },
        CommandQueue::Kind::AsksUser);
}

// Queued as one command, with the dialog and the table passed by reference; both belong to this
// window and outlive the run.
void TForm1::Setting1Click()
{
    RunCommand([this] { RunIrSetting(m_link, m_irTable, *m_codeTableDialog); },
               CommandQueue::Kind::AsksUser);
}

void TForm1::RunCommand(std::function<void()> command, CommandQueue::Kind kind)
{
    try {
        m_link.Commands().Run(std::move(command), kind);
    } catch (...) {
        // A command that throws must not swallow a close the user asked for meanwhile, so the
        // request is honoured before the exception travels on.
        CloseIfPending();
        throw;
    }
    CloseIfPending();
}

void TForm1::CloseIfPending()
{
    // A close asked for while commands ran takes effect once they are over.
    if (closePending && !m_link.Commands().Running()) {
        // Cleared before close(), so that one request leads to one new attempt and not to another
        // at the end of a later command.
        closePending = false;
        close();
    }
}

void TForm1::FormCreate()
{
    m_log->clear();
}

// May be called more than once, because event() can queue it for both the showing and the
// activation. The flag is cleared before OpenPort, so a call that arrives while the port is being
// opened does not open it again.
void TForm1::FormActivate()
{
    if (m_firstActivation) {
        m_firstActivation = false;
        m_link.OpenPort();
    }
}

void TForm1::FormDestroy()
{
    m_link.ReleasePort();
}

bool TForm1::event(QEvent *event)
{
    // The port opens on the first activation; where no window manager
    // activates the window, its first showing stands in for it.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        && m_firstActivation) {
        // Queued, so that the window finishes handling this event first; opening the port can
        // bring up an error box, which would otherwise run its own loop inside the event.
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

// While commands run, the close is refused and remembered; RunCommand calls CloseIfPending
// afterwards, which closes the window again and then reaches the base class. Closing at once would
// destroy nothing yet, but would hide the window under a running command.
void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_link.Commands().Running()) {
        closePending = true;
        m_link.Commands().Stop();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::LogLine(const QString &text)
{
    // Holds back repainting while the line is inserted, so the pane is drawn once with the
    // finished text.
    m_log->setUpdatesEnabled(false);
    // Redrawing resumes, and the pane repaints, also when the line could not be stored.
    const auto resume = qScopeGuard([this] { m_log->setUpdatesEnabled(true); });
    m_log->prependLine(text);
}

void TForm1::LogLine(const std::string &text)
{
    // The link's text is in the system's 8-bit encoding; the conversion picks the QString
    // overload, which does the work.
    LogLine(QString::fromLocal8Bit(text));
}

void TForm1::SetStatusText(const std::string &text)
{
    statusPanel1->setText(QString::fromLocal8Bit(text));
}

void TForm1::ShowLinkError(const LinkError &error)
{
    ShowError(QString::fromLocal8Bit(LinkErrorText(error)));
}

// Handles waiting paints, clicks, timer ticks and close requests in the middle of a command.
// Handlers can therefore be entered while another is still on the stack, which is why menu
// commands go through the queue.
void TForm1::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void TForm1::Beep()
{
    QApplication::beep();
}

QString TForm1::StatusText() const
{
    return statusPanel1->text();
}

void TForm1::About1Click()
{
    // ShowInfo turns each carriage return into a line feed, so the pair leaves an empty line
    // between the name and the version.
    ShowInfo(QStringLiteral("Korvane        \r\r   version 1.0"));
}

void TForm1::Exit1Click()
{
    // Takes the same way as the window's close button, so closeEvent can put it off while a
    // command runs.
    close();
}

void TForm1::Open1Click()
{
    RunCommand([this] { m_link.OpenPort(); }, CommandQueue::Kind::Plain);
}

void TForm1::Close1Click()
{
    RunCommand([this] { m_link.ClosePort(); }, CommandQueue::Kind::Plain);
}

// Runs about once a second from the event loop, outside the command queue, and so can also come
// due while ProcessEvents is called from a command.
void TForm1::Timer1Timer()
{
    m_link.PollUnsolicited();
}
