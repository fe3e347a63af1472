// How LogLine scales with the size of the log pane: every line goes to the
// top, and the pane keeps every line.

#include "tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    QTextStream out(stdout);
    out << "lines in pane   ms per 1000 LogLine calls\n";

    const QString line = QStringLiteral("R: 0x4F 0x4B <CR><LF>");
    int total = 0;
    for (const int target : {1000, 10000, 100000, 300000}) {
        while (total < target - 1000) {
            form.LogLine(line);
            ++total;
        }
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i) {
            form.LogLine(line);
        }
        total += 1000;
        QApplication::processEvents();
        out << QStringLiteral("%1").arg(total, 13) << QStringLiteral("%1").arg(clock.elapsed(), 30)
            << "\n";
        out.flush();
    }
    return 0;
}
