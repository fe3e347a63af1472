// The yardstick for Korvane's start-up: a bare Qt main window with a text
// box and a menu. With --stay it keeps running (for the idle benchmark).

#include "startup_report.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    std::unique_ptr<StartupReport> report;
    if (!QApplication::arguments().contains(QStringLiteral("--stay"))) {
        report = std::make_unique<StartupReport>(
            QStringList {QStringLiteral("shown"), QStringLiteral("painted")});
        report->mark(QStringLiteral("application"));
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setCentralWidget(new QPlainTextEdit(&window));
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Exit"), &window, &QWidget::close);
    window.resize(424, 215);
    if (report) {
        report->mark(QStringLiteral("built"));
    }
    window.show();
    return QApplication::exec();
}
