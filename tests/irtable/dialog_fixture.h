/*
 * Finds widgets of the dialog by object name, which lets tests operate them without access to its
 * members, and lists the class names of the modal windows a watcher saw.
 */
#pragma once

// Reaching into the "Remote control" dialog and what the modal watcher saw.

#include "code_table_dialog.h"
#include "modal_watcher.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

inline QPushButton *button(CodeTableDialog &form, const char *name)
{
    return form.findChild<QPushButton *>(QLatin1String(name));
}

inline QFileDialog *fileDialog(CodeTableDialog &form, const char *name)
{
    // Null until the dialog has needed that file dialog for the first time.
    return form.findChild<QFileDialog *>(QLatin1String(name));
}

inline QLineEdit *edit(CodeTableDialog &form, int n)
{
    return form.findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n));
}

inline QStringList seenClasses(const ModalWatcher &watcher)
{
    QStringList classes;
    for (const SeenModal &seen : watcher.seen()) {
        classes << seen.className;
    }
    return classes;
}
