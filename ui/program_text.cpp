/*
 * Decodes program paths: UTF-8 on Windows, Qt's file-name encoding elsewhere.
 */
#include "program_text.h"

#include <QFile>

QString ProgramText(const std::string &text)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
#else
    return QFile::decodeName(QByteArray::fromStdString(text));
#endif
}
