// Sustained traffic: the switch sends on its own at the line rate of 9600
// baud 8N2 (872.7 bytes a second) for a minute, in small pieces as a UART
// delivers them. Reports whether the window logged every byte once and in
// order, its resident set before and after, and the longest time it did not
// answer (a probe thread posts to it every 10 ms and notes the delay).
//
//   bench_traffic [--seconds N]

#include "bench_support.h"
#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"
#include "pty_pair.h"
#include "switch_endpoint.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

using namespace bench;

constexpr double BytesPerSecond = 9600.0 / 11; // a start bit, 8 data bits, 2 stop bits

// The bytes the log shows in its "R: " lines, oldest first.
QByteArray loggedBytes(const LogTextEdit &log)
{
    // The log has its newest line on top; reversing the lines puts the bytes back in the order
    // they arrived.
    QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
    std::reverse(lines.begin(), lines.end());
    QByteArray bytes;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("R: "))) {
            continue;
        }
        // Starts after the three characters of "R: ". Reading the notation back is unambiguous for
        // this traffic only: its values rise by one from byte to byte, so '<' is never followed by
        // 'C' or 'L', nor '0' by 'x'.
        for (qsizetype i = 3; i < line.size();) {
            if (line.mid(i, 4) == QLatin1String("<CR>")) {
                bytes.append('\r');
                i += 4;
            } else if (line.mid(i, 4) == QLatin1String("<LF>")) {
                bytes.append('\n');
                i += 4;
            } else if (line.mid(i, 2) == QLatin1String("0x")) {
                bytes.append(char(line.mid(i + 2, 2).toInt(nullptr, 16)));
                // A hex byte takes five characters, "0x", two digits and a separator: "0x1F 0x20"
                // gives 31, then goes on at the second "0x".
                i += 5;
            } else {
                bytes.append(char(line[i].toLatin1()));
                i += 1;
            }
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int seconds = IntOption(QStringLiteral("--seconds"), 60);

    PtyPair pty;
    QString error;
    if (!openRawPty(&pty, &error)) {
        qCritical("no pseudo-terminal: %s", qPrintable(error));
        return 1;
    }
    SwitchEndpoint endpoint(pty.master);
    QTemporaryDir folder;
    // Written before the window is built, which finds the port name through the same folder and
    // the name "korvane".
    WriteSettings(folder.filePath(QStringLiteral("korvane.ini")), pty.slavePath);
    auto form = std::make_unique<MainWindow>(
        ProgramPaths {QFile::encodeName(folder.path()).toStdString() + "/", "korvane"});
    const auto *log = form->findChild<LogTextEdit *>(QStringLiteral("m"));
    form->show();
    // Waits in an event loop rather than sleeping, so that the window goes on polling, logging and
    // painting meanwhile.
    const auto run = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(1500); // shown, the port opened
    // No traffic has been sent yet, so the message must still be the top line.
    if (!log->toPlainText().startsWith(QLatin1String("Port opened"))) {
        qCritical("the window did not open the port");
        return 1;
    }
    const std::int64_t residentBefore = ResidentBytes();

    std::atomic<bool> stop {false};
    std::vector<double> delays;
    QObject receiver;
    // The receiver lives in the main thread, so the queued calls run there and the delays need no
    // lock. Posts pile up while the window is busy: a stall of 1 s leaves about 100 samples, from
    // 1000 ms down to 10 ms, which weights the percentiles by the length of a stall.
    std::thread probe([&] {
        while (!stop) {
            const Clock::time_point posted = Clock::now();
            QMetaObject::invokeMethod(
                &receiver,
                [&delays, posted] { delays.push_back(Milliseconds(Clock::now() - posted)); },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::thread sender([&] {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::seconds(seconds);
        long long sent = 0;
        while (Clock::now() < end) {
            // Counted from the start, not from the last round, so a late wake-up is made up for
            // and rounding never adds up. A 5 ms round is worth 4.4 bytes and sends 4 or 5; after
            // 100 ms, 87 are due in all.
            const auto due = (long long)(std::chrono::duration<double>(Clock::now() - start).count()
                                         * BytesPerSecond);
            QByteArray bytes;
            for (; sent < due; ++sent) {
                bytes.append(char(sent % 251)); // never in step with a read's length
            }
            if (!bytes.isEmpty()) {
                endpoint.sendUnsolicited(bytes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    run(seconds * 1000);
    // Joining blocks the window's thread, so it comes after the event loop has run for the
    // sender's whole time and little is left to wait for.
    sender.join();
    run(3000); // the last bytes read and logged
    stop = true;
    probe.join();
    // Delivers the probe's last posts, which still wait in the queue once its thread has ended.
    QApplication::processEvents();

    const std::int64_t residentAfter = ResidentBytes();
    const QByteArray sent = endpoint.sent();
    const QByteArray logged = loggedBytes(*log);
    // Stops at the end of the shorter array, so with bytes missing only at the end it is the
    // number logged.
    qsizetype firstDifference = 0;
    while (firstDifference < std::min(sent.size(), logged.size())
           && sent[firstDifference] == logged[firstDifference]) {
        ++firstDifference;
    }
    const bool exact = sent == logged;
    // The log goes with the form, so its text was copied out before this; the pseudo-terminal is
    // closed last, after both of its users.
    endpoint.stop();
    form.reset();
    closePty(&pty);

    Table table({QStringLiteral("figure"), QStringLiteral("value")});
    table.addRow({QStringLiteral("seconds of traffic"), QString::number(seconds)});
    table.addRow({QStringLiteral("bytes sent"), Thousands(sent.size())});
    table.addRow({QStringLiteral("bytes logged"), Thousands(logged.size())});
    table.addRow({QStringLiteral("every byte once, in order"),
                  exact ? QStringLiteral("yes")
                        : QStringLiteral("NO, first difference at byte %1").arg(firstDifference)});
    table.addRow({QStringLiteral("resident MB before"), Fixed(double(residentBefore) / 1e6, 1)});
    table.addRow({QStringLiteral("resident MB after"), Fixed(double(residentAfter) / 1e6, 1)});
    table.addRow(
        {QStringLiteral("longest time without answer, ms"), Fixed(Percentile(delays, 100), 0)});
    table.addRow(
        {QStringLiteral("99th percentile of the delay, ms"), Fixed(Percentile(delays, 99), 0)});
    table.addRow({QStringLiteral("model: the poll's read blocks up to, ms"),
                  QStringLiteral("1 000 + the poll's 10")});
    table.print(QStringLiteral("Sustained traffic at 9600 baud 8N2 (QPA %1)")
                    .arg(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))));
    // A script can tell lost, repeated or reordered bytes from the exit status; slow answers do
    // not change it.
    return exact ? 0 : 1;
}
