/*
 * Collects the first moment of each event and, once all awaited ones are there, prints every mark
 * and the resident set and ends the event loop. Callers report through mark(), while the
 * application-wide event filter adds "shown" and "painted" by itself. A 20 s timer ends an
 * incomplete start with exit code 1.
 */
#include "startup_report.h"

#include "bench_support.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

StartupReport::StartupReport(QStringList awaited)
    : m_awaited(std::move(awaited))
{
    qApp->installEventFilter(this);
    // A start that never completes still ends, with what it reached.
    QTimer::singleShot(20000, this, [this] { finish(1); });
}

void StartupReport::mark(const QString &event)
{
    // emplace leaves an existing entry alone, so a repeated event keeps its first time.
    if (m_marks.emplace(event, bench::MonotonicNs()).second) {
        finishIfDone();
    }
}

bool StartupReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && !m_marks.count(QStringLiteral("shown"))) {
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && window->isExposed()) {
            mark(QStringLiteral("shown"));
            // The expose is handled (painted and flushed) before the loop turns again.
            QTimer::singleShot(0, this, [this] { mark(QStringLiteral("painted")); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartupReport::finishIfDone()
{
    for (const QString &event : m_awaited) {
        if (!m_marks.count(event)) {
            return;
        }
    }
    finish(0);
}

void StartupReport::finish(int exitCode)
{
    // The timer or a later mark can still arrive before the loop ends; only the first call prints.
    if (m_finished) {
        return;
    }
    m_finished = true;
    for (const auto &[event, ns] : m_marks) {
        printf("%s %lld\n", qPrintable(event), static_cast<long long>(ns));
    }
    printf("resident %lld\n", static_cast<long long>(bench::ResidentBytes()));
    fflush(stdout);
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}
