#pragma once

// Reads one value from an INI file with the rules of the Windows profile
// reader: case-insensitive section and key names, blanks around names and
// values dropped, one pair of enclosing quotes removed, ';' comments, the
// first matching key of the first matching section, values cut to 2047
// characters, the default for a missing file, section or key. Files in 8-bit
// text and in UTF-16 with a byte-order mark are read; a UTF-8 mark is skipped.
// Anything that is not a regular file counts as missing and is never waited
// on. Nothing is ever written.

#include <filesystem>
#include <string>

std::string ReadProfileString(const std::filesystem::path &filePath, const std::string &section,
                              const std::string &key, const std::string &defaultValue);
