/*
 * Turns typed text into 32-bit integers, decimal or hexadecimal, and gives an empty optional for
 * anything malformed or too large. StrToInt accepts no blanks, so ValueInRange strips the ends
 * first and then applies its bounds.
 */
#include "str_to_int.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::size_t hexPrefixLength(const std::string &text)
{
    if (text.rfind('$', 0) == 0 || text.rfind('x', 0) == 0 || text.rfind('X', 0) == 0) {
        return 1;
    }
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        return 2;
    }
    return 0;
}

} // namespace

std::optional<std::int32_t> StrToInt(const std::string &text)
{
    const std::size_t prefix = hexPrefixLength(text);
    if (prefix > 0) {
        if (text.size() == prefix) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = prefix; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            // The value is at most 0xFFFFFFFF before this step, so the product fits in 64 bits;
            // checking after each digit keeps it so for input of any length.
            value = value * 16 + std::uint64_t(digit);
            if (value > 0xFFFFFFFFu) {
                return std::nullopt;
            }
        }
        // Hex covers all 32 bits and wraps into the negative range: $FFFFFFFF gives -1.
        return std::int32_t(std::uint32_t(value));
    }

    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not. The sum
    // is kept in 64 bits so that negating it can't overflow.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    return std::int32_t(negative ? -value : value);
}

std::string StripControlAndBlanks(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Without the cast, bytes above 127 would be negative where char is signed and be stripped as
    // blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::int32_t> ValueInRange(const std::string &text, std::int32_t low,
                                         std::int32_t high)
{
    // With bounds 0 to 255, " $ff " gives 255, while $FFFFFFFF arrives as -1 and is refused.
    const std::optional<std::int32_t> value = StrToInt(StripControlAndBlanks(text));
    if (!value || *value < low || *value > high) {
        return std::nullopt;
    }
    return value;
}
