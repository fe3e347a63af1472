/*
 * Converts between POSIX path bytes and QString with Qt's file-name encoding, so both directions
 * match.
 */
#include "native_path.h"

#include <QFile>

QString ProgramText(const std::string &text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

std::filesystem::path SystemPath(const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
    return std::filesystem::path(std::string(bytes.constData(), std::size_t(bytes.size())));
}
