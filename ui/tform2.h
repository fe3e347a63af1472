#pragma once

#include "ir_table.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include <array>

class QLineEdit;
class QPushButton;

// The results of a modal showing.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The "Remote control" dialog: the 80 entries of IRTable as editable fields,
// and buttons to take them over, discard them, reset the fields, and save or
// load a code table file.
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    // The owner (the main window) is not the Qt parent; the dialog is only
    // centred over it whenever it is shown.
    TForm2(IrTable &table, const QString &programDir, QWidget *owner = nullptr);

    // IRTable entries 0 to 79 into the fields, as "0x" and two hex digits.
    void ShowValues();
    // The fields into IRTable entries 0 to 79, up to the first invalid one,
    // which gets the focus and an error box; true when all were valid.
    bool CollectValues();
    // Points the file dialogs at the program's folder and sets every field
    // to "0x00"; IRTable stays as it is.
    void FormCreate();
    // Shows the dialog modally: mrOk after "Store Data", otherwise mrCancel.
    int ShowModal();

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();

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

    void centreOverOwner();
    QFileDialog *fileDialog(QFileDialog *&dialog, const char *name, const QString &title,
                            QFileDialog::AcceptMode mode);
    QString chooseFile(QFileDialog *dialog, QString &lastFile, QString &folder);

    IrTable &m_table;
    QString m_programDir;
    QPointer<QWidget> owner;
    QString sdFileName;
    QString odFileName;
    QString sdFolder;
    QString odFolder;
    // Centred with the owner's frame taken for the dialog's own, which the
    // window manager had not given it yet.
    bool frameAssumed = false;
};
