#pragma once

#include "polling.h"
#include "program_paths.h"

#include <QFile>
#include <QString>

// Points the settings file at a port: the tests' stand-in for the file a
// user writes beside the program.
inline void WriteSettingsForPort(const QString &dir, const QString &port)
{
    ProgramDir = dir + QLatin1Char('/');
    ProgramBaseName = QStringLiteral("korvane");
    QFile file(SettingsFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("[init]\nport=" + port.toLocal8Bit() + "\n");
    }
}

// Bytes as a transaction's "R: " line shows them.
inline QString RenderedReply(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        RenderByte(text, static_cast<unsigned char>(byte), false);
    }
    return text;
}
