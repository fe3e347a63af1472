/*
 * Formats a byte nibble by nibble, keeping a leading zero: 10 gives "0x0A".
 */
#include "hex_byte.h"

QString HexByte(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    const char text[] = {'0', 'x', digits[byte >> 4], digits[byte & 0x0F]};
    return QString::fromLatin1(text, 4);
}
