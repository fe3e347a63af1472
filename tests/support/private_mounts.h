#pragma once

// Mounts of this test's own: after EnterPrivateMounts() what the test mounts
// over a system file or folder (the resolver's settings, the lock folder) is
// seen by the calling thread, the threads and processes it starts, and
// nobody else. Needs root, as CI runs; the reason is returned on failure.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

inline QString MountFailure(const char *what, const QString &where)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), where, QString::fromLocal8Bit(std::strerror(errno)));
}

inline QString EnterPrivateMounts()
{
    if (::geteuid() != 0) {
        return QStringLiteral("mounts of the test's own need root");
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return MountFailure("unshare", QStringLiteral("mount namespace"));
    }
    // Nothing mounted from here on may reach the machine's own mounts.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return MountFailure("make private", QStringLiteral("/"));
    }
    return {};
}

// Mounts source (a file or a folder) over target.
inline QString BindOver(const QString &source, const QString &target)
{
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                nullptr, MS_BIND, nullptr)
        != 0) {
        return MountFailure("bind", target);
    }
    return {};
}
