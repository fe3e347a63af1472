/*
 * Starts korvanectl: stop handling first, then the arguments, then either a printed text or a
 * command handed to RunInvocation. A command line that doesn't parse is reported on standard error
 * and ends with ExitUsage before any output is attempted. The value each branch returns is the
 * exit status of the process.
 */
#include "arguments.h"
#include "command_line.h"
#include "korvanectl.h"
#include "output.h"
#include "stop_request.h"

#include <iostream>

namespace {

// Help and version texts count as output too: a failed write gives ExitOutputError and its reason
// on standard error.
int printed(Output &out, const std::string &text)
{
    if (!out.Write(text)) {
        std::cerr << "korvanectl: standard output could not be written: " << out.ErrorText()
                  << std::endl;
        return ExitOutputError;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything is printed: a reader gone at the first line is an
    // error to tell, not a death.
    InstallStopRequestHandler();
    const ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv));
    if (!parsed.error.empty()) {
        std::cerr << "korvanectl: " << parsed.error << std::endl;
        return ExitUsage;
    }
    Output out;
    switch (parsed.invocation.action) {
    case Invocation::Action::Help:
        return printed(out, UsageText());
    case Invocation::Action::Version:
        return printed(out, "korvanectl " KORVANE_VERSION "\nLicense GPL-3.0-or-later\n");
    case Invocation::Action::Command:
        break;
    }
    return RunInvocation(parsed.invocation, out, std::cerr);
}
