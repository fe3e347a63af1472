/*
 * Walks the UTF-8 bytes once, copying plain ones and replacing each backslash escape with its
 * byte; *ok turns true only after the whole text has been accepted.
 */
#include "escaped_text.h"

#include <cctype>

QByteArray decodeEscapedText(const QString &text, bool *ok)
{
    const QByteArray source = text.toUtf8();
    QByteArray bytes;
    *ok = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source.at(i) != '\\') {
            bytes.append(source.at(i));
            continue;
        }
        // A backslash at the very end has nothing to escape, so the text is refused.
        if (++i == source.size()) {
            return {};
        }
        switch (source.at(i)) {
        case 'r':
            bytes.append('\r');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 't':
            bytes.append('\t');
            break;
        case '\\':
            bytes.append('\\');
            break;
        case 'x': {
            // Near the end mid() gives fewer than two bytes, hence the size test: \x4 is refused,
            // \x41 gives the byte 41 hex.
            const QByteArray digits = source.mid(i + 1, 2);
            const bool twoDigits = digits.size() == 2 && isxdigit(uchar(digits.at(0)))
                && isxdigit(uchar(digits.at(1)));
            if (!twoDigits) {
                return {};
            }
            bytes.append(char(digits.toInt(nullptr, 16)));
            i += 2;
            break;
        }
        default:
            return {};
        }
    }
    *ok = true;
    return bytes;
}
