/*
 * Parses a whole string as a signed 32-bit integer, in hexadecimal after a "$", "x" or "0x" prefix
 * and otherwise in decimal with an optional sign. Malformed or out-of-range text gives nullopt.
 * StrToInt skips no blanks, so text that may carry them has to go through StripControlAndBlanks
 * first.
 */
#include "str_to_int.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    return -1;
}

int hexPrefixLength(const QString &text)
{
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('x'))
        || text.startsWith(QLatin1Char('X'))) {
        return 1;
    }
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        return 2;
    }
    return 0;
}

} // namespace

std::optional<std::int32_t> StrToInt(const QString &text)
{
    // A sign before a prefix is not accepted: "-$10" goes on to the decimal branch and fails at
    // the "$".
    const int prefix = hexPrefixLength(text);
    if (prefix > 0) {
        if (text.size() == prefix) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (int i = prefix; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + std::uint64_t(digit);
            // Checked after each digit, so the 64-bit value cannot overflow on long input.
            if (value > 0xFFFFFFFFu) {
                return std::nullopt;
            }
        }
        // The 32 bits are taken as two's complement: "$FFFFFFFF" gives -1.
        return std::int32_t(std::uint32_t(value));
    }

    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9') {
            return std::nullopt;
        }
        value = value * 10 + (u - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    return std::int32_t(negative ? -value : value);
}

// Trims characters up to code 32 at both ends only; text made up of them alone comes back empty.
QString StripControlAndBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 32) {
        --end;
    }
    return text.mid(begin, end - begin);
}
