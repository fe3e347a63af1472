#include "profile_text.h"

#include <cstdint>

namespace {

// The Windows reader fills a 2048-byte buffer, one byte of which is the
// terminating zero.
constexpr std::size_t MaxValueLength = 2047;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: the names are bytes in no known code page.
bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string withoutEnclosingQuotes(const std::string &value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string finishedValue(const std::string &rawValue)
{
    std::string value = withoutEnclosingQuotes(trimmed(rawValue));
    // The value is a C string to Windows and ends at a zero byte; a zero
    // byte left inside would silently shorten the port name at the open.
    const std::size_t zero = value.find('\0');
    if (zero != std::string::npos) {
        value.resize(zero);
    }
    if (value.size() > MaxValueLength) {
        value.resize(MaxValueLength);
    }
    return value;
}

void appendUtf8(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(const std::string &bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const auto unit = [&](std::size_t i) {
        const auto hi = std::uint8_t(bytes[bigEndian ? i : i + 1]);
        const auto lo = std::uint8_t(bytes[bigEndian ? i + 1 : i]);
        return std::uint32_t(hi << 8 | lo);
    };
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

std::string ProfileTextOf(const std::string &bytes)
{
    // Notepad and other Windows editors save as UTF-16 with a mark, or put a
    // UTF-8 mark in front, which would otherwise hide a header on line one.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        return utf16ToUtf8(bytes, false);
    }
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) {
        return utf16ToUtf8(bytes, true);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return bytes.substr(3);
    }
    return bytes;
}

std::optional<std::string> FindProfileValue(const std::string &text, const std::string &section,
                                            const std::string &key)
{
    bool inWantedSection = false;
    bool wantedSectionSeen = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // A carriage return alone ends a line too, as Windows reads it.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }

        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string::npos && close > 0) {
                // Only the first section of that name is searched.
                if (wantedSectionSeen) {
                    return std::nullopt;
                }
                inWantedSection = sameName(trimmed(line.substr(1, close - 1)), section);
                wantedSectionSeen = inWantedSection;
                continue;
            }
        }

        if (!inWantedSection) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        if (sameName(trimmed(line.substr(0, equals)), key)) {
            return finishedValue(line.substr(equals + 1));
        }
    }
    return std::nullopt;
}
