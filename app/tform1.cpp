/*
 * Builds the main window in code and routes menu items, timer ticks and close requests to the
 * port. Menu handlers that use the port or the switch pass their work to RunCommand, which also
 * carries out a close that was put off meanwhile. The fixed commands share RunSingleCommand, which
 * finds the frame by the menu item's object name, so renaming an item breaks its command. The port
 * opens once by itself, on the first activation or showing, and the destructor releases it.
 */
#include "tform1.h"

#include "access_keys.h"
#include "command_queue.h"
#include "command_set.h"
#include "ir_transfer.h"
#include "polling.h"
#include "port_connection.h"
#include "shell.h"
#include "transaction.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

bool FirstActivation = true;
TForm2 *Form2 = nullptr;

namespace {

QAction *addItem(QMenu *menu, const char *caption, const char *name,
                 const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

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

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvane"));

    m = new QPlainTextEdit(this);
    m->setObjectName(QStringLiteral("m"));
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An undo history of every logged line would only cost memory.
    m->setUndoRedoEnabled(false);
    QFont logFont;
    logFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                         QStringLiteral("DejaVu Sans Mono")});
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPixelSize(16);
    logFont.setBold(true);
    m->setFont(logFont);
    m->setPlainText(QStringLiteral("m"));
    setCentralWidget(m);

    sb1 = new QStatusBar(this);
    sb1->setObjectName(QStringLiteral("sb1"));
    sb1->setSizeGripEnabled(true);
    sb1->setFixedHeight(19);
    statusPanel0 = new QLabel(sb1);
    statusPanel0->setFixedWidth(150);
    statusPanel1 = new QLabel(sb1);
    sb1->addWidget(statusPanel0);
    sb1->addWidget(statusPanel1, 1);
    setStatusBar(sb1);

    BuildMenu();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    setMinimumSize(100, 100);
    // The menu bar takes its height out of the window, so it is added here: a hint of 20 pixels
    // gives 424 by 215. BuildMenu must have set MainMenu1 by now.
    resize(424, 195 + MainMenu1->sizeHint().height());

    FormCreate();
}

TForm1::~TForm1()
{
    hide();
    // Stopped before the port is released, so that no later tick polls it. The child widgets still
    // exist here, as the QWidget destructor deletes them afterwards, so FormDestroy can still
    // reach the log and the status bar.
    Timer1->stop();
    FormDestroy();
}

void TForm1::BuildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    Program1 = addMenu(MainMenu1, "Program", "Program1");
    About1 = addItem(Program1, "About", "About1");
    Exit1 = addItem(Program1, "Exit", "Exit1");

    ir1 = addMenu(MainMenu1, "Switch", "ir1");
    Open1 = addItem(ir1, "Open COM port", "Open1");
    Close1 = addItem(ir1, "Close COM port", "Close1");
    addSeparator(ir1, "N2");
    posli1 = addItem(ir1, "Echo", "posli1", ctrl(Qt::Key_E));
    Info1 = addItem(ir1, "Info", "Info1", ctrl(Qt::Key_I));
    GetStatus1 = addItem(ir1, "Get Input", "GetStatus1", ctrl(Qt::Key_G));
    SetPort1 = addMenu(ir1, "Set Input", "SetPort1");
    ir1->addMenu(SetPort1);
    // Holds the addresses of the members, so that the loop can fill them: n = 2 sets Input21, with
    // the caption "Input 2", the object name "Input21" and the shortcut Ctrl+Alt+C.
    QAction **inputs[] = {&Input01, &Input11, &Input21, &Input31,
                          &Input41, &Input51, &Input61, &Input71};
    for (int n = 0; n < 8; ++n) {
        const QByteArray caption = "Input " + QByteArray::number(n);
        const QByteArray name = "Input" + QByteArray::number(n) + "1";
        *inputs[n] = addItem(SetPort1, caption.constData(), name.constData(),
                             ctrlAlt(Qt::Key(Qt::Key_A + n)));
    }
    addSeparator(ir1, "N1");
    RemoteControl1 = addMenu(ir1, "IR Control", "RemoteControl1");
    ir1->addMenu(RemoteControl1);
    IRValueDetectEnable1 = addItem(RemoteControl1, "IR Detect Enable", "IRValueDetectEnable1");
    IRValueDetectDisable1 = addItem(RemoteControl1, "IR Detect Disable", "IRValueDetectDisable1");
    IRValueSet1 = addItem(RemoteControl1, "IR Value Set", "IRValueSet1");
    IRValueGet1 = addItem(RemoteControl1, "IR Value Get", "IRValueGet1");
    addSeparator(RemoteControl1, "N3");
    Setting1 = addItem(RemoteControl1, "IR Setting", "Setting1");

    MainMenu1->addMenu(Program1);
    MainMenu1->addMenu(ir1);
    // Comes after all items and submenus are in place, since each call is given the actions one
    // menu has at that moment; those of the menu bar are Program1 and ir1.
    for (QWidget *menu : {static_cast<QWidget *>(MainMenu1), static_cast<QWidget *>(Program1),
                          static_cast<QWidget *>(ir1), static_cast<QWidget *>(SetPort1),
                          static_cast<QWidget *>(RemoteControl1)}) {
        AssignAccessKeys(menu->actions());
    }

    const std::pair<QAction *, void (TForm1::*)()> handlers[] = {
        {About1, &TForm1::About1Click},
        {Exit1, &TForm1::Exit1Click},
        {Open1, &TForm1::Open1Click},
        {Close1, &TForm1::Close1Click},
        {posli1, &TForm1::Echo1Click},
        {Info1, &TForm1::Info1Click},
        {GetStatus1, &TForm1::GetStatus1Click},
        {Input01, &TForm1::Input01Click},
        {Input11, &TForm1::Input11Click},
        {Input21, &TForm1::Input21Click},
        {Input31, &TForm1::Input31Click},
        {Input41, &TForm1::Input41Click},
        {Input51, &TForm1::Input51Click},
        {Input61, &TForm1::Input61Click},
        {Input71, &TForm1::Input71Click},
        {IRValueDetectEnable1, &TForm1::IRValueDetectEnable1Click},
        {IRValueDetectDisable1, &TForm1::IRValueDetectDisable1Click},
        {IRValueSet1, &TForm1::IRValueSet1Click},
        {IRValueGet1, &TForm1::IRValueGet1Click},
        {Setting1, &TForm1::Setting1Click},
    };
    for (const auto &[item, handler] : handlers) {
        connect(item, &QAction::triggered, this, handler);
    }
}

// Compares the item's object name with the component of each entry and runs the first match; with
// no match nothing is sent. The lambda holds command by reference, so the entry must outlive the
// run.
void TForm1::RunSingleCommand(const QAction *item)
{
    for (const SingleCommand &command : SingleCommands()) {
        if (item->objectName() == QLatin1String(command.component)) {
            RunCommand([this, &command] { Transact(*this, command.frame, command.expected); });
            return;
        }
    }
}

void TForm1::Echo1Click()
{
    RunSingleCommand(posli1);
}

void TForm1::Info1Click()
{
    RunSingleCommand(Info1);
}

void TForm1::GetStatus1Click()
{
    RunSingleCommand(GetStatus1);
}

void TForm1::Input01Click()
{
    RunSingleCommand(Input01);
}

void TForm1::Input11Click()
{
    RunSingleCommand(Input11);
}

void TForm1::Input21Click()
{
    RunSingleCommand(Input21);
}

void TForm1::Input31Click()
{
    RunSingleCommand(Input31);
}

void TForm1::Input41Click()
{
    RunSingleCommand(Input41);
}

void TForm1::Input51Click()
{
    RunSingleCommand(Input51);
}

void TForm1::Input61Click()
{
    RunSingleCommand(Input61);
}

void TForm1::Input71Click()
{
    RunSingleCommand(Input71);
}

void TForm1::IRValueDetectEnable1Click()
{
    RunSingleCommand(IRValueDetectEnable1);
}

void TForm1::IRValueDetectDisable1Click()
{
    RunSingleCommand(IRValueDetectDisable1);
}

void TForm1::IRValueGet1Click()
{
    RunSingleCommand(IRValueGet1);
}

void TForm1::IRValueSet1Click()
{
    // The leading :: picks the free function; without it the name would resolve to this member.
    RunCommand([this] { ::IRValueSet1Click(this, *this); });
}

void TForm1::Setting1Click()
{
    RunCommand([this] {
        // Tested when the command runs, not at the click; Form2 is null until the dialog has been
        // created.
        if (Form2) {
            ::Setting1Click(*this, *Form2);
        }
    });
}

void TForm1::RunCommand(std::function<void()> command)
{
    RunSwitchCommand(std::move(command));
    // A close asked for while the command waited takes effect now.
    if (closePending && !SwitchCommandRunning()) {
        // Cleared before close(), whose closeEvent now finds no command running and lets the
        // window close.
        closePending = false;
        close();
    }
}

void TForm1::FormCreate()
{
    // Drops the "m" set by the constructor, so that the first LogLine finds an empty document and
    // fills its only line.
    m->clear();
}

void TForm1::FormActivate()
{
    if (FirstActivation) {
        FirstActivation = false;
        OpenPort(*this);
    }
}

void TForm1::FormDestroy()
{
    ReleasePort();
}

bool TForm1::event(QEvent *event)
{
    // The port opens on the first activation; where no window manager
    // activates the window, its first showing stands in for it.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        && FirstActivation) {
        // Queued, so that the port opens from the event loop after this event has been handled.
        // Show and WindowActivate may both queue a call before the first one runs; the second then
        // finds FirstActivation false and does nothing.
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The window must not go away beneath a running command. The request is remembered, the
    // commands are asked to stop and the event is refused; RunCommand calls close() again once
    // nothing is running.
    if (SwitchCommandRunning()) {
        closePending = true;
        StopSwitchCommands();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Puts the newest line on top: logging "A" and then "B" leaves "B" above "A". Painting is held off
// until the text is in, so the empty line does not show.
void TForm1::LogLine(const QString &text)
{
    m->setUpdatesEnabled(false);
    QTextCursor cursor(m->document());
    // An empty first line is opened and then filled: typing into the old
    // first line would widen it for a moment and make the pane measure all
    // its lines again, which grows slow with a long log.
    if (!m->document()->isEmpty()) {
        // The cursor starts at position 0 and insertBlock leaves it before the old first line, so
        // it has to move back up; otherwise the new text would run into the old line.
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
    }
    cursor.insertText(text);
    m->setUpdatesEnabled(true);
}

void TForm1::SetStatusText(const QString &text)
{
    statusPanel1->setText(text);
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
    ShowInfo(QStringLiteral("Korvane        \r\r   version 1.0"));
}

void TForm1::Exit1Click()
{
    // Passes through closeEvent like any other close, so a running command delays it too.
    close();
}

void TForm1::Open1Click()
{
    RunCommand([this] { OpenPort(*this); });
}

void TForm1::Close1Click()
{
    RunCommand([this] { ClosePort(*this); });
}

void TForm1::Timer1Timer()
{
    // Filled by PollPort and left empty while PollEnabled is false; an empty result is not logged,
    // so a tick with nothing received adds no line.
    QString text;
    if (PollEnabled) {
        PollPort(text, true);
    }
    if (!text.isEmpty()) {
        LogLine(QLatin1String("R: ") + text);
    }
}
