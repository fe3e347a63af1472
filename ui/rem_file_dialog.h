#pragma once

#include <QFileDialog>

// The file dialogs of the "Remote control" dialog: Qt's own widget dialog
// (tests drive it), offering "*.rem" and "*.*", adding ".rem" to a name typed
// without an extension. The save dialog refuses a name in a folder that does
// not exist and stays open, as the platform's dialog does. It adds no
// signals or properties, so it has no meta-object of its own and shows as
// the QFileDialog it is.
class RemFileDialog : public QFileDialog
{
public:
    RemFileDialog(QWidget *parent, const QString &title, AcceptMode mode);

protected:
    void accept() override;
    void hideEvent(QHideEvent *event) override;
};
