#pragma once

// Reads one value from an INI file with the rules of the Windows profile
// reader: case-insensitive section and key names, blanks around names and
// values dropped, one pair of enclosing quotes removed, ';' comments, the
// first matching key of the first matching section, values cut to 2047
// characters, the default for a missing file, section or key.
// Nothing is ever written.

#include <QByteArray>
#include <QString>

QByteArray ReadProfileString(const QString &filePath, const QByteArray &section,
                             const QByteArray &key, const QByteArray &defaultValue);
