#pragma once

#include "link_console.h"

#include <functional>
#include <iosfwd>

class Output;

// The link's console for a shell: log lines on standard output as they come
// (so oldest first), error boxes as lines on standard error.
class PrintConsole : public LinkConsole
{
public:
    PrintConsole(Output &out, std::ostream &err);

    void LogLine(const std::string &text) override;
    // The window opens the port when it starts; its "Port opened" is no line
    // of the command's, and a script reading the output wants only those.
    void PortOpened() override { }
    void SetStatusText(const std::string &) override { }
    void Beep() override { }
    void ShowLinkError(const LinkError &error) override;
    // Runs the hook: a reply wait calls this every 100 ms.
    void ProcessEvents() override;
    bool RunsEventsDuringOpen() const override { return false; }

    // What a reply wait looks at as it goes (a stop request to tell about).
    void SetWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }
    // An error box's text, or any other error, on standard error.
    void PrintError(const std::string &text);

private:
    Output &m_out;
    std::ostream &m_err;
    std::function<void()> m_waitHook;
};
