#pragma once

// The code table file: the 81 bytes of the IR code table, in order, and
// nothing else. No Qt here: a command-line front end saves and loads these
// files too.

#include "ir_table.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The error codes of the file operations that are no system error.
constexpr int ReadBeyondEndOfFile = 100;
constexpr int DiskFull = 101;

// How a file operation ended: code 0 on success, otherwise the error code the
// user is told about, and the system's error code left by the last call.
struct RemFileResult
{
    int code = 0;
    std::uint32_t systemError = 0;

    bool ok() const { return code == 0; }
};

// Reads the first 81 bytes of an existing regular file, opened for reading
// and writing. The table changes only when all 81 bytes arrived.
RemFileResult LoadRemFile(const std::filesystem::path &path, IrTable &table);

// Writes the table to a new file beside the named one and puts it in that
// one's place, so an existing file is either replaced whole or left as it was.
// A symbolic link is written through to the file it names.
RemFileResult SaveRemFile(const std::filesystem::path &path, const IrTable &table);

// "File not found", "Disk full", ..., or "I/O error <code>".
std::string FileErrorText(int code);

// The error box's text: the error's text, two blanks, the system's message.
std::string RemFileErrorMessage(const RemFileResult &result);
