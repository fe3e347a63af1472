#include "arguments.h"
#include "command_line.h"
#include "korvanectl.h"
#include "stop_request.h"

#include <iostream>

int main(int argc, char *argv[])
{
    const ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv));
    if (!parsed.error.empty()) {
        std::cerr << "korvanectl: " << parsed.error << std::endl;
        return ExitUsage;
    }
    switch (parsed.invocation.action) {
    case Invocation::Action::Help:
        std::cout << UsageText();
        return ExitOk;
    case Invocation::Action::Version:
        std::cout << "korvanectl " KORVANE_VERSION << std::endl;
        return ExitOk;
    case Invocation::Action::Command:
        break;
    }
    InstallStopRequestHandler();
    return RunInvocation(parsed.invocation, std::cout, std::cerr);
}
