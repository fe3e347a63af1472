#pragma once

#include <string>
#include <vector>

// The arguments after the program name, as UTF-8 (the text the core takes
// for paths); one source file per platform.
std::vector<std::string> CommandLineArguments(int argc, char *argv[]);
