/*
 * Keeps the running program's directory and base name in two globals, from which the settings file
 * path is built. InitProgramPaths must run once the application object exists and before
 * SettingsFilePath, which otherwise returns just ".ini".
 */
#include "program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString ProgramDir;
QString ProgramBaseName;

void SplitProgramPath(const QString &path, const QString &separators, QString &dir,
                      QString &baseName)
{
    // With no separator in path, cut stays -1: dir becomes empty and baseName starts as the whole
    // path.
    int cut = -1;
    for (const QChar separator : separators) {
        cut = std::max(cut, int(path.lastIndexOf(separator)));
    }
    dir = path.left(cut + 1);
    baseName = path.mid(cut + 1);
    // Only the last extension goes; a name whose only dot leads it becomes empty.
    const int dot = baseName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        baseName.truncate(dot);
    }
}

void InitProgramPaths()
{
    const QString path = QDir::toNativeSeparators(
        QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
#ifdef Q_OS_WIN
    SplitProgramPath(path, QStringLiteral("\\:"), ProgramDir, ProgramBaseName);
#else
    SplitProgramPath(path, QStringLiteral("/"), ProgramDir, ProgramBaseName);
#endif
}

QString SettingsFilePath()
{
    return ProgramDir + ProgramBaseName + QLatin1String(".ini");
}
