#pragma once

#include "command_line.h"

#include <iosfwd>

// Exit statuses of korvanectl.
enum ExitStatus {
    ExitOk = 0,
    ExitReceiveError = 1,
    ExitUsage = 2,
    ExitPortError = 3,
    ExitFileError = 4,
};

// Runs one parsed command against the port and returns the exit status.
int RunInvocation(const Invocation &invocation, std::ostream &out, std::ostream &err);
