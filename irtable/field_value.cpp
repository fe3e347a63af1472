#include "field_value.h"

#include "str_to_int.h"

std::string NormalizeFieldText(const std::string &text)
{
    // Only a to z, byte by byte: the other bytes of UTF-8 text stay as they
    // are, so no other letter turns into an ASCII one.
    std::string result = StripControlAndBlanks(text);
    for (char &c : result) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return result;
}

int ParseFieldValue(const std::string &text)
{
    const std::optional<std::int32_t> value = StrToInt(NormalizeFieldText(text));
    if (!value || *value < 0 || *value > 255) {
        return -1;
    }
    return *value;
}
