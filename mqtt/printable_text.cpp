/*
 * Goes through at most maxBytes bytes and appends each as it is or as an escape, so the result can
 * grow to four times that length plus the dots.
 */
#include "printable_text.h"

std::string PrintableText(const std::string &text, std::size_t maxBytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string printable;
    const std::size_t shown = text.size() > maxBytes ? maxBytes : text.size();
    for (std::size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            printable += "\\n";
        } else if (byte == '\r') {
            printable += "\\r";
        } else if (byte == '\t') {
            printable += "\\t";
        } else if (byte == '\\') {
            printable += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            // Each half of the byte picks one digit: 0xC3 gives hex[12] and hex[3], "\xC3".
            printable += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xF];
        } else {
            printable += char(byte);
        }
    }
    if (shown < text.size()) {
        printable += "...";
    }
    return printable;
}
