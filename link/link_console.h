#pragma once

#include <cstdint>
#include <string>

// A failure on the port: where it happened, the step that failed as the
// error box words it ("ComHandle GetCommState "; empty for a failed write and
// a poll), the error code the backend left and the text it gave with it,
// taken where the failure happened (a server's last words are part of the
// text, not of the code).
struct LinkError
{
    enum class Kind {
        None,
        Open,    // the port could not be opened or configured; the user is told
        Write,   // a frame could not be written; the user is told
        Poll,    // waiting input could not be read; nobody is told, and the port
                 // counts as closed when it has gone away
        Overrun, // more came during a reply than the port could keep, so the
                 // reply cannot be told from the rest; the user is told
    };
    Kind kind = Kind::None;
    std::string step;
    std::uint32_t systemError = 0;
    std::string systemText;
};

// The step followed by the system's text for the code (an overrun's step
// says it all).
std::string LinkErrorText(const LinkError &error);

// What the link to the switch needs from a front end. Texts are 8-bit, as the
// system gives them.
class LinkConsole
{
public:
    virtual ~LinkConsole() = default;
    // A line at the top of the log.
    virtual void LogLine(const std::string &text) = 0;
    // The port has just been opened. A window logs it; a shell tool, whose
    // output holds only its command's lines, may not.
    virtual void PortOpened() { LogLine("Port opened"); }
    virtual void SetStatusText(const std::string &text) = 0;
    virtual void Beep() = 0;
    // The error box; the link goes on once it is closed.
    virtual void ShowLinkError(const LinkError &error) = 0;
    // Runs what waits for the front end during a reply wait (a window's
    // events); a shell tool has nothing to do here.
    virtual void ProcessEvents() = 0;
    // Whether the front end has events that must go on while an open waits
    // for its port (a window's painting): the open then runs beside it. A
    // shell tool has none, and its open waits in place, where its signals
    // reach the wait.
    virtual bool RunsEventsDuringOpen() const { return true; }
};
