// How one LogLine costs with 1 000 to 1 000 000 lines already in the pane,
// with its repaint, and what the pane's lines cost in resident memory and
// in the heap. Offscreen.
// With --accessible, a stand-in screen reader takes every event the pane
// sends and reads the text each one reports.
//
//   bench_logline [--max-lines N] [--samples N] [--accessible]

#include "accessibility_switch.h"
#include "bench_support.h"
#include "main_window.h"
#include "program_paths.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace bench;

struct LineKind
{
    const char *name;
    // The i-th line of this kind; every line differs, as a real log's do.
    QString (*text)(int i);
};

// "0x", two upper-case hex digits and a blank, as the log writes a byte.
void appendHex(QString &text, int byte)
{
    const char *digits = "0123456789ABCDEF";
    text += QLatin1String("0x");
    text += QLatin1Char(digits[(byte >> 4) & 0xF]);
    text += QLatin1Char(digits[byte & 0xF]);
    text += QLatin1Char(' ');
}

QString frameLine(int i)
{
    QString text = QStringLiteral("S: ");
    appendHex(text, i);
    appendHex(text, i >> 8);
    appendHex(text, 0);
    return text;
}

QString replyLine(int i)
{
    QString text = QStringLiteral("R: ");
    text.reserve(3 + 82 * 5);
    for (int k = 0; k < 82; ++k) {
        appendHex(text, i + 7 * k);
    }
    return text;
}

// A frame and its reply, in turn, as the program logs them.
QString mixedLine(int i)
{
    return i % 2 == 0 ? frameLine(i / 2) : replyLine(i / 2);
}

const LineKind Kinds[] = {
    {"\"S: \" frame", frameLine},
    {"82-byte reply in hex", replyLine},
    {"frame and reply in turn", mixedLine},
};

// Reads what each text event names, as a screen reader speaking it would.
void readTextEvent(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::TextInserted) {
        return;
    }
    const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
    QAccessibleInterface *pane = event->accessibleInterface();
    if (QAccessibleTextInterface *text = pane ? pane->textInterface() : nullptr) {
        const int start = inserted->changePosition();
        volatile qsizetype read =
            text->text(start, start + int(inserted->textInserted().size())).size();
        (void)read;
    }
}

void settle(int ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int maxLines = IntOption(QStringLiteral("--max-lines"), 1000000);
    const int samplesPerSize = IntOption(QStringLiteral("--samples"), 1000);
    if (QCoreApplication::arguments().contains(QStringLiteral("--accessible"))) {
        QAccessible::installUpdateHandler(readTextEvent);
        if (!setAccessibilityActive(true)) {
            qFatal("accessibility cannot be turned on");
        }
    }
    QTemporaryDir folder;
    const ProgramPaths paths {folder.path().toStdString() + "/", "korvane"};

    Table timing({QStringLiteral("line"), QStringLiteral("lines in the pane"),
                  QStringLiteral("median ms"), QStringLiteral("99th percentile ms")});
    Table memory({QStringLiteral("line"), QStringLiteral("characters"), QStringLiteral("lines"),
                  QStringLiteral("heap MB"), QStringLiteral("resident MB"),
                  QStringLiteral("heap bytes a line"), QStringLiteral("resident bytes a line")});

    for (const LineKind &kind : Kinds) {
        SilentPort port;
        auto form = std::make_unique<MainWindow>(paths, port);
        form->show();
        settle(300); // shown, and "Port opened" logged
        TrimHeap();
        const std::int64_t heapBefore = HeapInUse();
        const std::int64_t residentBefore = ResidentBytes();

        int lines = 1; // "Port opened"
        int next = 0;
        for (const int size : {1000, 10000, 100000, 1000000}) {
            if (size > maxLines) {
                break;
            }
            while (lines < size - samplesPerSize) {
                form->LogLine(kind.text(next++));
                // A turn of the event loop now and then paints, as a running program does.
                if (++lines % 64 == 0) {
                    QApplication::processEvents();
                }
            }
            std::vector<double> samples;
            for (int s = 0; s < samplesPerSize; ++s) {
                const QString text = kind.text(next++);
                const Clock::time_point start = Clock::now();
                form->LogLine(text);
                QApplication::processEvents();
                samples.push_back(Milliseconds(Clock::now() - start));
                ++lines;
            }
            timing.addRow({QString::fromLatin1(kind.name), Thousands(size),
                           Fixed(Median(samples), 3), Fixed(Percentile(samples, 99), 3)});
        }

        QApplication::processEvents();
        const std::int64_t heap = HeapInUse() - heapBefore;
        const std::int64_t resident = ResidentBytes() - residentBefore;
        const double characters = (kind.text(0).size() + kind.text(1).size()) / 2.0;
        memory.addRow({QString::fromLatin1(kind.name), Fixed(characters, 0), Thousands(lines),
                       Fixed(double(heap) / 1e6, 1), Fixed(double(resident) / 1e6, 1),
                       Fixed(double(heap) / lines, 0), Fixed(double(resident) / lines, 0)});
        form.reset();
        TrimHeap();
    }

    timing.print(QStringLiteral("One LogLine with its repaint (offscreen, %1 samples each)")
                     .arg(samplesPerSize));
    memory.print(QStringLiteral("Memory of the pane's lines (growth since the window was shown)"));
    return 0;
}
