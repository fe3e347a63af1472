#pragma once

#include "ir_table.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include <array>

class QLineEdit;
class QPushButton;

// The "Remote control" dialog: the 80 entries of IRTable as editable fields,
// and buttons to take them over, discard them, reset the fields, and save or
// load a code table file.
class CodeTableDialog : public QDialog
{
    Q_OBJECT

public:
    // The owner (the main window) is not the Qt parent; the dialog is only
    // centred over it whenever it is shown.
    CodeTableDialog(IrTable &table, const QString &programDir, QWidget *owner = nullptr);

    // IRTable entries 0 to 79 into the fields, as "0x" and two hex digits.
    void ShowValues();
    // The fields into IRTable entries 0 to 79, up to the first invalid one,
    // which gets the focus and an error box; true when all were valid.
    bool CollectValues();
    // Shows the dialog modally: Accepted after "Store Data", otherwise Rejected.
    QDialog::DialogCode ShowModal();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The widgets keep their old names as object names ("BitBtn1", "sd", "Edit0" ...).
    QPushButton *m_storeButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_loadButton = nullptr;
    std::array<QLineEdit *, IRTableEntries> m_fields = {};
    QFileDialog *m_saveDialog = nullptr;
    QFileDialog *m_openDialog = nullptr;

    // Points the file dialogs at the program's folder and sets every field
    // to "0x00"; IRTable stays as it is.
    void resetFields();
    void storeClicked();
    void saveClicked();
    void loadClicked();

    void centreOverOwner();
    QFileDialog *fileDialog(QFileDialog *&dialog, const char *name, const QString &title,
                            QFileDialog::AcceptMode mode);
    QString chooseFile(QFileDialog *dialog, QString &lastFile, QString &folder);

    IrTable &m_table;
    QString m_programDir;
    QPointer<QWidget> m_owner;
    QString m_lastSavedFile;
    QString m_lastOpenedFile;
    QString m_saveFolder;
    QString m_openFolder;
    // Centred with the owner's frame taken for the dialog's own, which the
    // window manager had not given it yet.
    bool m_frameAssumed = false;
};
