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
class CodeTableDialog;

// The main window: the menu, the log pane, the status bar and the polling
// timer. It owns the link to the switch, the IR code table and the code table
// dialog, and shows every box the link asks for.
class MainWindow : public QMainWindow, public LinkConsole
{
    Q_OBJECT
public:
    // The widgets keep their old names as object names ("m", "posli1", "Timer1" ...).
    explicit MainWindow(const ProgramPaths &paths,
                        serial::Backend &backend = serial::nativeBackend());
    ~MainWindow() override;

    void LogLine(const QString &text);
    QString StatusText() const;

    LinkSession &Link() { return m_link; }
    IrTable &Table() { return m_irTable; }
    CodeTableDialog &Dialog() { return *m_codeTableDialog; }

    // The timer's tick: what the switch sent on its own goes to the log.
    void pollTimerTicked();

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
    void buildMenu();
    void openPortOnFirstActivation();

    void aboutTriggered();
    void exitTriggered();
    void openPortTriggered();
    void closePortTriggered();
    void irValueSetTriggered();
    void irSettingTriggered();

    // Runs a command of the "Switch" menu after any that is running.
    void runCommand(std::function<void()> command, CommandQueue::Kind kind);
    void runSingleCommand(SwitchCommand command);
    void closeIfPending();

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
    // Panel 0 stays empty; panel 1 carries the status text.
    QLabel *m_emptyPanel = nullptr;
    QLabel *m_statusTextPanel = nullptr;
    QTimer *m_timer = nullptr;

    ProgramPaths m_paths;
    LinkSession m_link;
    IrTable m_irTable = {};
    std::unique_ptr<CodeTableDialog> m_codeTableDialog;
    bool m_firstActivation = true;
    bool m_closePending = false;
};
