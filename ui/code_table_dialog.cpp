#include "code_table_dialog.h"

#include "button_pictures.h"
#include "field_value.h"
#include "native_path.h"
#include "rem_file.h"
#include "rem_file_dialog.h"
#include "render.h"
#include "shell.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

namespace {

// The Windows dialog font is not on every system; the others look alike.
QFont dialogFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

// The top of each row of fields; rows 7 and 8 lie one pixel further apart.
constexpr int RowTops[10] = {18, 50, 82, 114, 146, 178, 210, 242, 275, 307};

struct RowLabel
{
    const char16_t *text;
    int left;
    int top;
};

// Label1 to Label10: the last two rows come first.
constexpr RowLabel RowLabels[10] = {
    {u"^", 16, 282}, {u"\u02C7", 16, 320}, {u"1", 15, 22},  {u"2", 15, 54},  {u"3", 17, 88},
    {u"4", 15, 118}, {u"5", 15, 150},      {u"6", 15, 182}, {u"7", 15, 214}, {u"8", 17, 246},
};

void showFileError(const RemFileResult &result)
{
    ShowError(QString::fromLocal8Bit(RemFileErrorMessage(result).c_str()));
}

} // namespace

CodeTableDialog::CodeTableDialog(IrTable &table, const QString &programDir, QWidget *owner)
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_table(table)
    , m_programDir(programDir)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Remote control"));
    setFont(dialogFont(11));
    setFixedSize(473, 410);

    const QFont bigFont = dialogFont(16);
    for (int i = 0; i < 10; ++i) {
        auto *label = new QLabel(QString::fromUtf16(RowLabels[i].text), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFont(bigFont);
        label->move(RowLabels[i].left, RowLabels[i].top);
        label->adjustSize();
    }

    auto makeButton = [this](const char *name, const QString &caption, const QIcon &picture,
                             int left, int top) {
        auto *button = new QPushButton(picture, caption, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(left, top, 100, 25);
        button->setIconSize(QSize(16, 16));
        // Enter in a field must click nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    m_storeButton =
        makeButton("BitBtn1", QStringLiteral("Store Data"), StoreDataPicture(), 14, 343);
    m_cancelButton = makeButton("BitBtn2", QStringLiteral("Cancel"), CancelPicture(), 122, 343);

    QWidget *previous = nullptr;
    for (int n = 0; n < IRTableEntries; ++n) {
        auto *edit = new QLineEdit(this);
        m_fields[n] = edit;
        edit->setObjectName(QStringLiteral("Edit%1").arg(n));
        edit->setFont(bigFont);
        edit->setGeometry(32 + 54 * (n % 8), RowTops[n / 8], 50, 28);
        if (previous) {
            setTabOrder(previous, edit);
        }
        previous = edit;
    }

    m_clearButton = makeButton("BitBtn3", QStringLiteral("Clear"), ClearPicture(), 230, 343);
    m_saveButton = makeButton("BitBtn4", QStringLiteral("Save Data"), SaveDataPicture(), 14, 376);
    m_loadButton = makeButton("BitBtn5", QStringLiteral("Load Data"), LoadDataPicture(), 122, 376);
    for (QWidget *button :
         {m_storeButton, m_cancelButton, m_clearButton, m_saveButton, m_loadButton}) {
        setTabOrder(previous, button);
        previous = button;
    }

    connect(m_storeButton, &QPushButton::clicked, this, &CodeTableDialog::storeClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &CodeTableDialog::reject);
    connect(m_clearButton, &QPushButton::clicked, this, &CodeTableDialog::resetFields);
    connect(m_saveButton, &QPushButton::clicked, this, &CodeTableDialog::saveClicked);
    connect(m_loadButton, &QPushButton::clicked, this, &CodeTableDialog::loadClicked);

    resetFields();
}

void CodeTableDialog::ShowValues()
{
    for (int n = 0; n < IRTableEntries; ++n) {
        m_fields[n]->setText(QString::fromLatin1(HexByte(m_table[n]).c_str()));
    }
}

bool CodeTableDialog::CollectValues()
{
    for (int n = 0; n < IRTableEntries; ++n) {
        QLineEdit *edit = m_fields[n];
        const QString raw = edit->text();
        const int value = ParseFieldValue(raw.toStdString());
        if (value < 0) {
            edit->setFocus();
            ShowError(QStringLiteral("Invalid value %1:%2! (0..255)").arg(QString::number(n), raw));
            return false;
        }
        m_table[n] = static_cast<std::uint8_t>(value);
    }
    return true;
}

void CodeTableDialog::resetFields()
{
    m_saveFolder = m_programDir;
    m_openFolder = m_programDir;
    for (QLineEdit *edit : m_fields) {
        edit->setText(QStringLiteral("0x00"));
    }
}

QDialog::DialogCode CodeTableDialog::ShowModal()
{
    return exec() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void CodeTableDialog::storeClicked()
{
    if (CollectValues()) {
        accept();
    }
}

void CodeTableDialog::saveClicked()
{
    if (!CollectValues()) {
        return;
    }
    QFileDialog *dialog =
        fileDialog(m_saveDialog, "sd", QStringLiteral("Save"), QFileDialog::AcceptSave);
    const QString path = chooseFile(dialog, m_lastSavedFile, m_saveFolder);
    if (path.isEmpty()) {
        return;
    }
    const RemFileResult result = SaveRemFile(SystemPath(path), m_table);
    if (!result.ok()) {
        showFileError(result);
    }
}

void CodeTableDialog::loadClicked()
{
    QFileDialog *dialog =
        fileDialog(m_openDialog, "od", QStringLiteral("Open"), QFileDialog::AcceptOpen);
    const QString path = chooseFile(dialog, m_lastOpenedFile, m_openFolder);
    if (path.isEmpty()) {
        return;
    }
    const RemFileResult result = LoadRemFile(SystemPath(path), m_table);
    if (!result.ok()) {
        showFileError(result);
        return;
    }
    ShowValues();
}

QFileDialog *CodeTableDialog::fileDialog(QFileDialog *&dialog, const char *name,
                                         const QString &title, QFileDialog::AcceptMode mode)
{
    // Made at first use: each costs tens of milliseconds to build and, once
    // built, watches its folder for changes, neither of which the start-up
    // or an idle window should pay for.
    if (!dialog) {
        dialog = new RemFileDialog(this, title, mode);
        dialog->setObjectName(QLatin1String(name));
    }
    return dialog;
}

QString CodeTableDialog::chooseFile(QFileDialog *dialog, QString &lastFile, QString &folder)
{
    // Every showing offers the file chosen last, in the folder of the last
    // choice (the program's after "Clear"), however the previous showing was
    // left: a cancelled one changes nothing.
    dialog->setDirectory(folder);
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        name->clear();
    }
    if (!lastFile.isEmpty()) {
        dialog->selectFile(QFileInfo(lastFile).fileName());
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return QString();
    }
    lastFile = dialog->selectedFiles().constFirst();
    folder = QFileInfo(lastFile).absolutePath();
    return lastFile;
}

namespace {

QMargins frameOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

} // namespace

void CodeTableDialog::centreOverOwner()
{
    // By outer sizes. Before its first showing the dialog has no frame yet;
    // the window manager that framed the owner frames it alike, so the
    // owner's frame stands in until the dialog's own is known.
    QMargins frame = frameOf(this);
    m_frameAssumed = frame.isNull();
    if (m_frameAssumed) {
        frame = frameOf(m_owner);
    }
    const QRect outer = m_owner->frameGeometry();
    const QSize own = size().grownBy(frame);
    const QPoint topLeft(qMax(outer.left() + (outer.width() - own.width()) / 2, 0),
                         qMax(outer.top() + (outer.height() - own.height()) / 2, 0));
    // move() places the frame once there is one, and the client area before.
    move(m_frameAssumed ? topLeft + QPoint(frame.left(), frame.top()) : topLeft);
}

void CodeTableDialog::showEvent(QShowEvent *event)
{
    if (m_owner && !event->spontaneous()) {
        centreOverOwner();
    }
    QDialog::showEvent(event);
}

bool CodeTableDialog::event(QEvent *event)
{
    // The first showing is centred again once the dialog has its own frame,
    // which may differ from the owner's (a fixed-size dialog has no handle).
    if (m_frameAssumed && m_owner
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Move)
        && !frameOf(this).isNull()) {
        centreOverOwner();
    }
    return QDialog::event(event);
}

void CodeTableDialog::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape is "Cancel", whatever has the focus; with a modifier it is nothing.
        if (modifiers == Qt::NoModifier) {
            m_cancelButton->click();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // No button is the default one, but Enter clicks the focused button.
        auto *button = qobject_cast<QPushButton *>(focusWidget());
        if (modifiers == Qt::NoModifier && button && button->parent() == this) {
            button->click();
            return;
        }
        event->ignore();
        return;
    }
    default:
        event->ignore();
        return;
    }
}
