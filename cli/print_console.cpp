#include "print_console.h"

#include <ostream>

PrintConsole::PrintConsole(std::ostream &out, std::ostream &err)
    : m_out(out)
    , m_err(err)
{ }

void PrintConsole::LogLine(const std::string &text)
{
    if (m_muted) {
        return;
    }
    // Flushed at once: a pipeline reading `listen` must see each line as it comes.
    m_out << text << std::endl;
}

void PrintConsole::ShowLinkError(const LinkError &error)
{
    m_portFailed = true;
    PrintError(LinkErrorText(error));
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
