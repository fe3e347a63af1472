#pragma once

// The operating system's file calls behind the code table file; one source
// file per platform. Neither call ever waits on a pipe or a device: anything
// but a regular file is refused before a byte moves.

#include "rem_file.h"

#include <cstdint>
#include <filesystem>

// Opens an existing file for reading and writing (others may share it),
// reads size bytes and closes the file, which is closed in every case.
// Fewer bytes than asked for give ReadBeyondEndOfFile.
RemFileResult ReadFileRecord(const std::filesystem::path &path, std::uint8_t *buffer, int size);

// Writes size bytes to a new file in the same folder, flushes it to the disk
// and renames it over the named file, which keeps its permissions. On any
// failure the named file is as it was and the new one is removed. An existing
// file that may not be written is refused, as a save in place would be. A
// write that fails gives the system's code; fewer bytes written without a
// failure give DiskFull.
RemFileResult WriteFileRecord(const std::filesystem::path &path, const std::uint8_t *data,
                              int size);
