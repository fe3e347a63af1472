#include "rem_file.h"

#include "rem_file_io.h"
#include "shell.h"

#include <algorithm>

RemFileResult LoadRemFile(const QString &path, unsigned char (&table)[RemFileSize])
{
    unsigned char buffer[RemFileSize];
    const RemFileResult result = ReadFileRecord(path, buffer, RemFileSize);
    if (result.ok()) {
        std::copy(std::begin(buffer), std::end(buffer), std::begin(table));
    }
    return result;
}

RemFileResult SaveRemFile(const QString &path, const unsigned char (&table)[RemFileSize])
{
    return WriteFileRecord(path, table, RemFileSize);
}

QString FileErrorText(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case ReadBeyondEndOfFile:
        return QStringLiteral("Read beyond end of file");
    case DiskFull:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

QString RemFileErrorMessage(const RemFileResult &result)
{
    return FileErrorText(result.code) + QLatin1String("  ") + SystemErrorText(result.systemError);
}
