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
    ExitOutputError = 5,
};

class Output;

// Runs one parsed command against the port and returns the exit status.
// Standard output failing turns 0 and 1 into 5; the port's and the file's
// errors say more and are kept.
int RunInvocation(const Invocation &invocation, Output &out, std::ostream &err);
