#pragma once

#include "link_console.h"

#include <iosfwd>

// The link's console for a shell: log lines on standard output as they come
// (so oldest first), error boxes as lines on standard error. It remembers
// whether the port failed, which decides the exit status.
class PrintConsole : public LinkConsole
{
public:
    PrintConsole(std::ostream &out, std::ostream &err);

    void LogLine(const std::string &text) override;
    void SetStatusText(const std::string &) override { }
    void Beep() override { }
    void ShowLinkError(const LinkError &error) override;
    void ProcessEvents() override { }

    // Log lines are dropped while muted.
    void SetMuted(bool muted) { m_muted = muted; }
    // An error box's text, or any other error, on standard error.
    void PrintError(const std::string &text);
    bool PortFailed() const { return m_portFailed; }

private:
    std::ostream &m_out;
    std::ostream &m_err;
    bool m_portFailed = false;
    bool m_muted = false;
};
