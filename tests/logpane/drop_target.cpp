// Another program to drag text into: a window with a line box, which prints
// on standard output "at X Y" (the box's centre on the screen) once shown,
// "over" while a drag it would take is above it, and "text T" whenever its
// text changes. The end of the input ends it.

#include <QApplication>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class DropBox : public QLineEdit
{
protected:
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QLineEdit::dragMoveEvent(event);
        if (event->isAccepted()) {
            say(QStringLiteral("over"));
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("drop-target"));
    auto *box = new DropBox;
    (new QVBoxLayout(&window))->addWidget(box);
    window.resize(300, 80);
    QObject::connect(box, &QLineEdit::textChanged, box,
                     [](const QString &text) { say(QStringLiteral("text ") + text); });
    window.move(600, 100);
    window.show();
    // Once the window manager has put the window where it stays.
    QTimer whenShown;
    QObject::connect(&whenShown, &QTimer::timeout, box, [&] {
        if (window.windowHandle()->isExposed() && window.isActiveWindow()) {
            whenShown.stop();
            const QPoint centre = box->mapToGlobal(box->rect().center());
            say(QStringLiteral("at %1 %2").arg(centre.x()).arg(centre.y()));
        }
    });
    whenShown.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QApplication::quit();
        }
    });
    return application.exec();
}
