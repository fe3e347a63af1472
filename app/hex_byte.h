#pragma once

#include <QString>

// The hex form of a byte: "0x" and two upper-case hexadecimal digits.
QString HexByte(unsigned char byte);
