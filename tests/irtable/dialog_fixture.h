#pragma once

// Reaching into the "Remote control" dialog and what the modal watcher saw.

#include "modal_watcher.h"
#include "tform2.h"

#include <QLineEdit>
#include <QStringList>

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
