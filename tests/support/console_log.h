#pragma once

#include "link_console.h"

#include <QStringList>

// A log pane and status text for tests of the link without a main window.
// lines holds the newest line first, as the pane does.
class ConsoleLog : public LinkConsole
{
public:
    QStringList lines;
    QString status;
    QStringList statusHistory;
    int beeps = 0;

    void LogLine(const QString &text) override { lines.prepend(text); }
    void SetStatusText(const QString &text) override
    {
        status = text;
        statusHistory << text;
    }
    void Beep() override { ++beeps; }
};
