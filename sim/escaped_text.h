#ifndef ESCAPED_TEXT_H
#define ESCAPED_TEXT_H

#include <QByteArray>
#include <QString>

// Bytes from a command-line text: \r, \n, \t, \\ and \xHH stand for their
// bytes, anything else for its UTF-8 encoding. Sets *ok to false and returns
// nothing for an unknown escape or a \x without two hex digits.
QByteArray decodeEscapedText(const QString &text, bool *ok);

#endif // ESCAPED_TEXT_H
