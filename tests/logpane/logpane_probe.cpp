// A window with the log pane alone, for accessibility clients to read: two
// lines, the focus, the caret at offset 3. Each line read from standard input
// is logged on top; the end of the input ends the program. With --reference,
// a QPlainTextEdit stands in for the pane, to show what clients expect.

#include "log_text_edit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <functional>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool reference = application.arguments().contains(QStringLiteral("--reference"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("logpane-probe"));
    auto *layout = new QVBoxLayout(&window);
    std::function<void(const QString &)> logLine;
    QWidget *pane = nullptr;
    if (reference) {
        auto *edit = new QPlainTextEdit(&window);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setPlainText(QStringLiteral("Port opened"));
        logLine = [edit](const QString &text) {
            QTextCursor top(edit->document());
            top.insertText(text + QLatin1Char('\n'));
        };
        logLine(QStringLiteral("S: 0x00 0x00 0x00 "));
        QTextCursor caret = edit->textCursor();
        caret.setPosition(3);
        edit->setTextCursor(caret);
        pane = edit;
    } else {
        auto *edit = new LogTextEdit(&window);
        edit->setObjectName(QStringLiteral("m"));
        edit->setPlainText(QStringLiteral("Port opened"));
        logLine = [edit](const QString &text) { edit->prependLine(text); };
        logLine(QStringLiteral("S: 0x00 0x00 0x00 "));
        edit->setCursorPosition({0, 3});
        pane = edit;
    }
    pane->setAccessibleName(QStringLiteral("Log"));
    layout->addWidget(pane);
    window.resize(480, 240);
    window.show();
    pane->setFocus();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, int(count));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            logLine(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    return application.exec();
}
