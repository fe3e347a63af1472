#pragma once

#include <cstdint>
#include <string>

// An error of the link the user is told about: the step that failed, as the
// box words it ("ComHandle GetCommState "; empty for a failed write), and the
// system's error code that it left.
struct LinkError
{
    std::string step;
    std::uint32_t systemError = 0;
};

// The step followed by the system's text for the code.
std::string LinkErrorText(const LinkError &error);

// What the link to the switch needs from a front end. Texts are 8-bit, as the
// system gives them.
class LinkConsole
{
public:
    virtual ~LinkConsole() = default;
    // A line at the top of the log.
    virtual void LogLine(const std::string &text) = 0;
    virtual void SetStatusText(const std::string &text) = 0;
    virtual void Beep() = 0;
    // The error box; the link goes on once it is closed.
    virtual void ShowLinkError(const LinkError &error) = 0;
    // Runs what waits for the front end during a reply wait (a window's
    // events); a shell tool has nothing to do here.
    virtual void ProcessEvents() = 0;
};
