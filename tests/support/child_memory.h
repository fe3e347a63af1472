#pragma once

#include <QProcessEnvironment>

// The environment for a child whose resident memory a test measures. Under
// AddressSanitizer freed memory waits in a quarantine of 256 MB before it is
// used again, and a bound on the child's memory would measure that instead.
inline QProcessEnvironment MeasuredChildEnvironment(QProcessEnvironment environment)
{
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    return environment;
}
