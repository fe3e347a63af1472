/*
 * Reads program paths as UTF-8 and turns dialog names into wide paths with backslashes.
 */
#include "native_path.h"

#include <QDir>

QString ProgramText(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::filesystem::path SystemPath(const QString &name)
{
    return std::filesystem::path(QDir::toNativeSeparators(name).toStdWString());
}
