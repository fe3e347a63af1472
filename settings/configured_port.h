#pragma once

#include "program_paths.h"

#include <string>

// The port both front ends use unless told otherwise: port= in section [init]
// of the settings file fileName, looked for as FindSettingsFile does, else
// \\.\COM1. Read afresh at each call, so that an edited file takes effect at
// the next open.
std::string ConfiguredPortName(const ProgramPaths &paths, const std::string &fileName);
