#include "rem_file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

RemFileDialog::RemFileDialog(QWidget *parent, const QString &title, AcceptMode mode)
    : QFileDialog(parent, title)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    // The entries read "*.rem" and "*.*"; the second matches names without a dot too.
    setNameFilters({QStringLiteral("*.rem (*.rem)"), QStringLiteral("*.* (*)")});
    setDefaultSuffix(QStringLiteral("rem"));
    setAcceptMode(mode);
    setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
}

void RemFileDialog::accept()
{
    // Qt's save dialog takes any name; the file would then fail to be created
    // and the missing folder be offered at the next showing.
    const QStringList files = selectedFiles();
    if (acceptMode() == QFileDialog::AcceptSave && !files.isEmpty()) {
        const QFileInfo file(files.constFirst());
        const QString folder = file.absolutePath();
        if (!file.isDir() && !QFileInfo(folder).isDir()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("%1\nThe path does not exist.\n"
                                    "Please verify the correct path was given.")
                                     .arg(QDir::toNativeSeparators(folder)));
            return;
        }
    }
    QFileDialog::accept();
}

void RemFileDialog::hideEvent(QHideEvent *event)
{
    // A name confirmed with Enter closes the dialog while the name field's
    // completion list is open. The list closes itself only once the field
    // has lost the focus, which a window system moves later; left open, it
    // would take the next click anywhere in the program just to close.
    for (QCompleter *completer : findChildren<QCompleter *>()) {
        completer->popup()->hide();
    }
    QFileDialog::hideEvent(event);
}
