#pragma once

#include <string>

// A field's text (UTF-8) as the dialog reads it: characters of codes 0 to 32
// dropped from both ends and the letters a to z turned into A to Z.
std::string NormalizeFieldText(const std::string &text);

// The value of a field's raw text, 0 to 255, or -1 when it is not one. The
// normalized text must be an integer of the program's conversion (StrToInt).
int ParseFieldValue(const std::string &text);
