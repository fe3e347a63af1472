#pragma once

#include <QString>

// What the serial link needs of the main window: its log pane, the status
// text of its status bar and the system's beep.
class LinkConsole
{
public:
    virtual ~LinkConsole() = default;
    virtual void LogLine(const QString &text) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    virtual void Beep() = 0;
};
