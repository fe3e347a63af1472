#pragma once

// Files and table contents for the code table file tests.

#include "ir_table.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray tableBytes(const IrTable &table)
{
    return QByteArray(reinterpret_cast<const char *>(table.data()), IRTableSize);
}

// Bytes that differ at every offset, so a shift or a swap shows.
inline QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(0xC3 - 7 * i);
    }
    return bytes;
}
