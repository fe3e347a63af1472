// How a key typed into the middle of a line of a megabyte costs, with its
// repaint, in several scripts, in the window's log pane. Offscreen.
//
//   bench_typing [--keys N] [--characters N] [--script NAME]

#include "bench_support.h"
#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace bench;

// One row of the table. The key's length in UTF-16 units enters the length check after the run, so
// it may be longer than one unit.
struct Script
{
    const char *name;
    const char16_t *words; // repeated to the line's length, numbered
    const char16_t *key;   // what each key types
};

const Script Scripts[] = {
    {"Latin-1", u"lorem ipsum dolor ", u"x"},
    {"Cyrillic", u"\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440 ", u"\u0436"},
    {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ", u"\u05D0"},
    {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
     u"\u0628"},
    {"Chinese", u"\u4F60\u597D\u4E16\u754C\u6587\u5B57\u3002", u"\u5B57"},
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int keys = IntOption(QStringLiteral("--keys"), 100);
    const int characters = IntOption(QStringLiteral("--characters"), 1000000);
    QTemporaryDir folder;
    const ProgramPaths paths {folder.path().toStdString() + "/", "korvane"};

    Table timing({QStringLiteral("script"), QStringLiteral("characters"),
                  QStringLiteral("median ms"), QStringLiteral("99th percentile ms")});
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype scriptOption = arguments.indexOf(QStringLiteral("--script"));
    // value() gives an empty string past the end of the list, so "--script" without a name runs
    // every script, as leaving it out does.
    const QString only = scriptOption >= 0 ? arguments.value(scriptOption + 1) : QString();
    for (const Script &script : Scripts) {
        if (!only.isEmpty() && only != QLatin1String(script.name)) {
            continue;
        }
        const QString words = QString::fromUtf16(script.words);
        QString line;
        // Room for the overshoot too: the last round may start one character short and still add
        // the words, a number and a space.
        line.reserve(characters + words.size() + 16);
        // Numbered, so that no two stretches of the line are alike.
        for (int i = 0; line.size() < characters; ++i) {
            line += words;
            line += QString::number(i);
            line += QLatin1Char(' ');
        }
        // Cuts the overshoot, since the check at the end counts on exactly this length.
        line.truncate(characters);
        // A new port and window for each script, so no text or layout carries over. The port is
        // declared first and so outlives the window that uses it.
        SilentPort port;
        auto form = std::make_unique<MainWindow>(paths, port);
        form->show();
        // Shown, and "Port opened" logged.
        for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds(300);
             Clock::now() < end;) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        LogTextEdit &pane = *form->findChild<LogTextEdit *>();
        pane.setPlainText(line);
        pane.setCursorPosition({0, characters / 2});
        // Lets the work caused by the new text and cursor happen here, outside the first sample.
        QApplication::processEvents();

        const QString typed = QString::fromUtf16(script.key);
        std::vector<double> samples;
        for (int k = 0; k < keys; ++k) {
            // The key code says nothing; the text carried by the event is what gets inserted.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
            const Clock::time_point start = Clock::now();
            // sendEvent returns when the pane has handled the key; a repaint it asked for is only
            // posted and runs in processEvents, so both belong inside the measured time.
            QApplication::sendEvent(&pane, &press);
            QApplication::processEvents();
            samples.push_back(Milliseconds(Clock::now() - start));
        }
        // Guards against timing keys that were ignored: 100 keys of one unit must turn 1 000 000
        // into 1 000 100, all still on the cursor's line.
        if (pane.document().lineLength(pane.cursorPosition().line)
            != characters + keys * typed.size()) {
            qFatal("the keys were not typed");
        }
        // With 100 keys the 99th percentile by nearest rank is the second slowest, so a single
        // outlier does not show.
        timing.addRow({QString::fromLatin1(script.name), Thousands(characters),
                       Fixed(Median(samples), 2), Fixed(Percentile(samples, 99), 2)});
    }
    timing.print(QStringLiteral("A key typed in the middle of one long line, with its repaint "
                                "(offscreen, %1 keys each)")
                     .arg(keys));
    return 0;
}
