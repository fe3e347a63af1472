/*
 * Turns bytes into log text, with HexByte as the building block of the other two functions.
 */
#include "render.h"

std::string HexByte(std::uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    // For 165 the halves are 10 and 5, giving "0xA5".
    return {'0', 'x', digits[byte >> 4], digits[byte & 0x0F]};
}

std::string HexList(const Frame &bytes)
{
    std::string text;
    text.reserve(bytes.size() * 5);
    for (const std::uint8_t byte : bytes) {
        text += HexByte(byte);
        text += ' ';
    }
    return text;
}

void RenderByte(std::string &text, std::uint8_t byte, bool hexAll)
{
    // Tested before hexAll, so line ends keep their names in hex mode.
    if (byte == 0x0D) {
        text += "<CR>";
    } else if (byte == 0x0A) {
        text += "<LF>";
    } else if (!hexAll && byte >= 0x20 && byte <= 0x7E) {
        text += char(byte);
    } else {
        text += HexByte(byte);
        text += ' ';
    }
}
