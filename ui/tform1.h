#pragma once

#include "command_queue.h"
#include "ir_table.h"
#include "link_console.h"
#include "link_session.h"
#include "program_paths.h"
#include "switch_command.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class LogTextEdit;
class TForm2;

// The main window: the menu, the log pane, the status bar and the polling
// timer. It owns the link to the switch, the IR code table and the code table
// dialog, and shows every box the link asks for.
class TForm1 : public QMainWindow, public LinkConsole
{
    Q_OBJECT
public:
    // The widgets keep their old names as object names ("m", "posli1", "Timer1" ...).
    explicit TForm1(const ProgramPaths &paths, serial::Backend &backend = serial::nativeBackend());
    ~TForm1() override;

    void LogLine(const QString &text);
    QString StatusText() const;

    LinkSession &Link() { return m_link; }
    IrTable &Table() { return m_irTable; }
    TForm2 &CodeTableDialog() { return *m_codeTableDialog; }

    void FormCreate();
    void FormActivate();
    void FormDestroy();

    void About1Click();
    void Exit1Click();
    void Open1Click();
    void Close1Click();
    void Timer1Timer();

    // The commands of the "Switch" menu that talk to the switch.
    void Echo1Click();
    void Info1Click();
    void GetStatus1Click();
    void Input01Click();
    void Input11Click();
    void Input21Click();
    void Input31Click();
    void Input41Click();
    void Input51Click();
    void Input61Click();
    void Input71Click();
    void IRValueDetectEnable1Click();
    void IRValueDetectDisable1Click();
    void IRValueSet1Click();
    void IRValueGet1Click();
    void Setting1Click();

    // LinkConsole
    void LogLine(const std::string &text) override;
    void SetStatusText(const std::string &text) override;
    void Beep() override;
    void ShowLinkError(const LinkError &error) override;
    void ProcessEvents() override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu();
    // Runs a command of the "Switch" menu after any that is running.
    void RunCommand(std::function<void()> command, CommandQueue::Kind kind);
    void RunSingleCommand(SwitchCommand command);
    void CloseIfPending();

    QMenuBar *m_menuBar = nullptr;
    QMenu *m_programMenu = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_exitAction = nullptr;
    QMenu *m_switchMenu = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_closeAction = nullptr;
    QAction *m_echoAction = nullptr;
    QAction *m_infoAction = nullptr;
    QAction *m_getInputAction = nullptr;
    QMenu *m_setInputMenu = nullptr;
    QAction *m_inputActions[8] = {};
    QMenu *m_irControlMenu = nullptr;
    QAction *m_irDetectEnableAction = nullptr;
    QAction *m_irDetectDisableAction = nullptr;
    QAction *m_irValueSetAction = nullptr;
    QAction *m_irValueGetAction = nullptr;
    QAction *m_irSettingAction = nullptr;
    LogTextEdit *m_log = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QTimer *m_timer = nullptr;

    ProgramPaths m_paths;
    LinkSession m_link;
    IrTable m_irTable = {};
    std::unique_ptr<TForm2> m_codeTableDialog;
    bool m_firstActivation = true;
    QLabel *statusPanel0 = nullptr;
    QLabel *statusPanel1 = nullptr;
    bool closePending = false;
};
