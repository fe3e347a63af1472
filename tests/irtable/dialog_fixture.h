#pragma once

// Reaching into the "Remote control" dialog and what the modal watcher saw.

#include "modal_watcher.h"
#include "tform2.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

inline QPushButton *button(TForm2 &form, const char *name)
{
    return form.findChild<QPushButton *>(QLatin1String(name));
}

inline QFileDialog *fileDialog(TForm2 &form, const char *name)
{
    return form.findChild<QFileDialog *>(QLatin1String(name));
}

inline QLineEdit *edit(TForm2 &form, int n)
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
