#include "shell.h"

#include "system_error_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

const QString ApplicationTitle = QStringLiteral("<Korvane>");

namespace {

// The system's boxes start a new line at a carriage return; Qt's at a line feed.
QString displayText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The width a caption needs in the title bar: its text in the title-bar font
// (as bold, which some window managers use) and room for the window icon and
// three frame buttons, each about a title bar high. A message box sizes
// itself to its text and would cut a longer caption.
int captionWidth(const QString &title, const QStyle *style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title)
        + 4 * style->pixelMetric(QStyle::PM_TitleBarHeight);
}

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, displayText(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The box takes the width of its layout, so a row as wide as the caption
    // needs widens it.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->addItem(new QSpacerItem(captionWidth(title, box.style()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

} // namespace

void ShowInfo(const QString &text)
{
    showBox(QMessageBox::Information, QStringLiteral("Information"), text);
}

void ShowError(const QString &text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void ShowDefaultError(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        text += QLatin1Char('.');
    }
    showBox(QMessageBox::Critical, ApplicationTitle, text);
}

QString SystemErrorText(std::uint32_t code)
{
    return QString::fromLocal8Bit(serial::SystemErrorText(code));
}
