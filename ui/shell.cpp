#include "shell.h"

#include "serial.h"
#include "system_error_text.h"

#include <QApplication>
#include <QMessageBox>

const QString ApplicationTitle = QStringLiteral("<Korvane>");

namespace {

// The system's boxes start a new line at a carriage return; Qt's at a line feed.
QString displayText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, displayText(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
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

QString SystemErrorText()
{
    return SystemErrorText(serial::GetLastError());
}
