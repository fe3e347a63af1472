#pragma once

#include "console_log.h"
#include "link_session.h"
#include "program_paths.h"
#include "render.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

// Writes a settings file naming the port into dir, beside a program called
// "korvane" there: the tests' stand-in for the file a user writes beside the
// program. Returns that program's paths.
inline ProgramPaths WriteSettingsForPort(const QString &dir, const QString &port)
{
    ProgramPaths paths;
    paths.ProgramDir = QFile::encodeName(dir).toStdString() + '/';
    paths.ProgramBaseName = "korvane";
    QFile file(QFile::decodeName(QByteArray::fromStdString(paths.SettingsFilePath().string())));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("[init]\nport=" + QFile::encodeName(port) + "\n");
    }
    return paths;
}

// A link to the switch as a test drives it: the session, its console, and
// the port name its next open uses.
struct LinkFixture
{
    explicit LinkFixture(serial::Backend &backend = serial::nativeBackend())
        : link(
            console, [this] { return port; }, backend)
    { }
    void usePort(const QString &path) { port = QFile::encodeName(path).toStdString(); }

    ConsoleLog console;
    std::string port;
    LinkSession link;
};

inline Frame ToFrame(const QByteArray &bytes)
{
    return Frame(bytes.begin(), bytes.end());
}

inline QByteArray BytesOf(const std::uint8_t *data, std::uint32_t count)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
}

// Bytes as a transaction's "R: " line shows them.
inline QString RenderedReply(const QByteArray &bytes)
{
    std::string text;
    for (const char byte : bytes) {
        RenderByte(text, static_cast<std::uint8_t>(byte), false);
    }
    return QString::fromStdString(text);
}

// The "S: " line's form of the bytes.
inline QString HexListOf(const QByteArray &bytes)
{
    return QString::fromStdString(HexList(ToFrame(bytes)));
}
