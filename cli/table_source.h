#pragma once

#include "ir_table.h"

#include <filesystem>
#include <string>

// The .rem file that table-write sends: a regular file of exactly 81 bytes,
// opened for reading only, so that a read-only backup restores. Anything else
// (a picture, a truncated copy, a pipe) is refused before the port is opened.
// False with the text for standard error. One source file per platform.
bool ReadTableSource(const std::filesystem::path &path, IrTable &table, std::string &error);

// The text for a source of the wrong size.
std::string WrongSizeText(const std::filesystem::path &path, unsigned long long size);
