#pragma once

#include "link_console.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class TForm2;

extern bool FirstActivation;
// The code table dialog, created after the main window.
extern TForm2 *Form2;

// The main window: the menu, the log pane, the status bar and the polling timer.
class TForm1 : public QMainWindow, public LinkConsole
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    void LogLine(const QString &text) override;
    void SetStatusText(const QString &text) override;
    void Beep() override;
    QString StatusText() const;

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

    QMenuBar *MainMenu1 = nullptr;
    QMenu *Program1 = nullptr;
    QAction *About1 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *ir1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *Close1 = nullptr;
    QAction *posli1 = nullptr;
    QAction *Info1 = nullptr;
    QAction *GetStatus1 = nullptr;
    QMenu *SetPort1 = nullptr;
    QAction *Input01 = nullptr;
    QAction *Input11 = nullptr;
    QAction *Input21 = nullptr;
    QAction *Input31 = nullptr;
    QAction *Input41 = nullptr;
    QAction *Input51 = nullptr;
    QAction *Input61 = nullptr;
    QAction *Input71 = nullptr;
    QMenu *RemoteControl1 = nullptr;
    QAction *IRValueDetectEnable1 = nullptr;
    QAction *IRValueDetectDisable1 = nullptr;
    QAction *IRValueSet1 = nullptr;
    QAction *IRValueGet1 = nullptr;
    QAction *Setting1 = nullptr;
    QPlainTextEdit *m = nullptr;
    QStatusBar *sb1 = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu();
    // Runs a command of the "Switch" menu after any that is running.
    void RunCommand(std::function<void()> command);
    // Sends the fixed frame of a single command, found by its menu item.
    void RunSingleCommand(const QAction *item);

    QLabel *statusPanel0 = nullptr;
    QLabel *statusPanel1 = nullptr;
    bool closePending = false;
};
