#pragma once

// The code table file: the 81 bytes of IRTable, in order, and nothing else.

#include <QString>

#include <cstdint>

constexpr int RemFileSize = 81;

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

// Reads the first 81 bytes of an existing file, opened for reading and
// writing. The table changes only when all 81 bytes arrived.
RemFileResult LoadRemFile(const QString &path, unsigned char (&table)[RemFileSize]);

// Creates the file, or empties an existing one in place, and writes the table.
RemFileResult SaveRemFile(const QString &path, const unsigned char (&table)[RemFileSize]);

// "File not found", "Disk full", ..., or "I/O error <code>".
QString FileErrorText(int code);

// The error box's text: the error's text, two blanks, the system's message.
QString RemFileErrorMessage(const RemFileResult &result);
