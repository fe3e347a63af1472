#include "print_console.h"

#include "output.h"

#include <ostream>

PrintConsole::PrintConsole(Output &out, std::ostream &err)
    : m_out(out)
    , m_err(err)
{ }

void PrintConsole::LogLine(const std::string &text)
{
    if (m_out.Failed()) {
        return;
    }
    // Written at once: a pipeline reading `listen` must see each line as it comes.
    if (!m_out.Write(text + "\n")) {
        PrintError("korvanectl: standard output could not be written: " + m_out.ErrorText());
    }
}

void PrintConsole::ShowLinkError(const LinkError &error)
{
    PrintError(LinkErrorText(error));
}

void PrintConsole::ProcessEvents()
{
    if (m_waitHook) {
        m_waitHook();
    }
}

void PrintConsole::PrintError(const std::string &text)
{
    // The boxes break lines at a carriage return; a terminal wants a line feed.
    std::string line = text;
    for (char &c : line) {
        if (c == '\r') {
            c = '\n';
        }
    }
    m_err << line << std::endl;
}
