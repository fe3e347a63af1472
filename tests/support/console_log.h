#pragma once

#include "link_console.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// A log pane, status text and error box for tests of the link without a main
// window. lines holds the newest line first, as the pane does; errors holds
// the texts the error boxes would have shown, in order.
class ConsoleLog : public LinkConsole
{
public:
    QStringList lines;
    QString status;
    QStringList statusHistory;
    int beeps = 0;
    QStringList errors;

    void LogLine(const std::string &text) override { lines.prepend(QString::fromLocal8Bit(text)); }
    void SetStatusText(const std::string &text) override
    {
        status = QString::fromLocal8Bit(text);
        statusHistory << status;
    }
    void Beep() override { ++beeps; }
    void ShowLinkError(const LinkError &error) override
    {
        errors << QString::fromLocal8Bit(LinkErrorText(error));
    }
    // Timers of the test (the pty switch's, a chooser's) run during a wait.
    void ProcessEvents() override { QCoreApplication::processEvents(); }
};
