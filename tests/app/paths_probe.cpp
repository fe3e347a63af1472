// Run from a copy in a folder the test made: prints the folder the program
// finds itself in, as hex bytes, then lets the main window send "Info" over
// the port its settings file there names, and prints the log.

#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    const ProgramPaths paths = RunningProgramPaths();
    QApplication application(argc, argv);
    MainWindow form(paths);

    // A box would wait for a user who is not there: it is printed and closed.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, &form, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                std::printf("box=%s\n", qPrintable(box->text()));
            }
            modal->close();
        }
    });
    boxCloser.start(50);

    if (QAction *info = form.findChild<QAction *>(QStringLiteral("Info1"))) {
        info->trigger();
    }
    std::printf("dir=%s\n", QByteArray::fromStdString(paths.ProgramDir).toHex().constData());
    if (auto *log = form.findChild<LogTextEdit *>(QStringLiteral("m"))) {
        for (const QString &line : log->toPlainText().split(QLatin1Char('\n'))) {
            std::printf("log=%s\n", qPrintable(line));
        }
    }
    return 0;
}
