#pragma once

#include "log_text_edit.h"

#include <QAction>
#include <QStringList>
#include <QTest>

// The main window's parts, found by the object names they keep from the old
// form ("m", "posli1", "Timer1", "sb1", "MainMenu1" ...).
template<typename T = QAction> T *FormPart(const QObject &form, const char *name)
{
    return form.findChild<T *>(QLatin1String(name));
}

// Chooses a menu item as the user does; a missing item fails the test.
inline void Choose(const QObject &form, const char *name)
{
    if (QAction *action = FormPart(form, name)) {
        action->trigger();
    } else {
        QTest::qFail(qPrintable(QStringLiteral("no menu item %1").arg(QLatin1String(name))),
                     __FILE__, __LINE__);
    }
}

inline LogTextEdit *LogPane(const QObject &form)
{
    return FormPart<LogTextEdit>(form, "m");
}

inline QString LogText(const QObject &form)
{
    const LogTextEdit *log = LogPane(form);
    return log ? log->toPlainText() : QStringLiteral("<no log pane>");
}

// Newest line first, as the pane shows them.
inline QStringList LogLines(const QObject &form)
{
    return LogText(form).split(QLatin1Char('\n'));
}

inline void ClearLog(const QObject &form)
{
    if (LogTextEdit *log = LogPane(form)) {
        log->clear();
    }
}
