#pragma once

// The profile-file rules on text already read, apart from the file access.

#include <optional>
#include <string>

// The file's bytes as 8-bit text: UTF-16 with a byte-order mark becomes UTF-8,
// a UTF-8 byte-order mark is dropped, anything else stays as it is.
std::string ProfileTextOf(const std::string &bytes);

// The value of key in section, or nothing when the section or key is missing.
std::optional<std::string> FindProfileValue(const std::string &text, const std::string &section,
                                            const std::string &key);
