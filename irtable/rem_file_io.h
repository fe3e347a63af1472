#pragma once

// The operating system's file calls behind the code table file; one source
// file per platform.

#include "rem_file.h"

// Opens an existing file for reading and writing (others may share it),
// reads size bytes and closes the file, which is closed in every case.
// Fewer bytes than asked for give ReadBeyondEndOfFile.
RemFileResult ReadFileRecord(const QString &path, unsigned char *buffer, int size);

// Creates the file or truncates an existing one, writes size bytes and closes
// it, which is closed in every case. Fewer bytes written give DiskFull.
RemFileResult WriteFileRecord(const QString &path, const unsigned char *data, int size);
