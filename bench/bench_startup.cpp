// Start-up: from process start to the window on screen, the port configured
// and "Port opened" in the log, for Korvane against the simulator and for a
// bare Qt main window with a text box and a menu, runs alternating; and the
// resident set of each once started.
//
//   bench_startup [--runs N]

#include "bench_support.h"
#include "map_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

using namespace bench;

// What one start reported: milliseconds from process start per event.
struct Start
{
    std::map<QString, double> ms;
    double residentMb = 0;
};

Start run(const QString &program, const MapWatch &maps)
{
    qint64 startNs = 0;
    const QList<TimedLine> lines = RunTimed(program, {}, &startNs);
    Start start;
    const qint64 mapped = maps.firstMapAfter(startNs);
    if (mapped >= 0) {
        start.ms[QStringLiteral("mapped")] = double(mapped - startNs) / 1e6;
    }
    for (const TimedLine &line : lines) {
        const QStringList fields = line.text.split(QLatin1Char(' '));
        if (fields.size() != 2) {
            continue;
        }
        if (fields[0] == QLatin1String("resident")) {
            start.residentMb = fields[1].toDouble() / 1e6;
        } else {
            start.ms[fields[0]] = double(fields[1].toLongLong() - startNs) / 1e6;
        }
    }
    return start;
}

// The median over the runs that reached every one of the events; the
// latest of them counts in each run.
double median(const QList<Start> &starts, const QStringList &events, int *reached = nullptr)
{
    std::vector<double> samples;
    for (const Start &start : starts) {
        double latest = 0;
        bool all = true;
        for (const QString &event : events) {
            const auto found = start.ms.find(event);
            all = all && found != start.ms.end();
            if (found != start.ms.end()) {
                latest = std::max(latest, found->second);
            }
        }
        if (all) {
            samples.push_back(latest);
        }
    }
    if (reached) {
        *reached = int(samples.size());
    }
    return Median(samples);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = IntOption(QStringLiteral("--runs"), 20);

    QTemporaryDir folder;
    Simulator simulator(folder.filePath(QStringLiteral("switch")));
    if (!simulator.isRunning()) {
        qCritical("%s", qPrintable(simulator.error()));
        return 1;
    }
    // The probe reads its settings file beside itself, as the program does.
    const QString probe = folder.filePath(QStringLiteral("bench_startup_probe"));
    if (!QFile::copy(BinaryDir() + QStringLiteral("/bench_startup_probe"), probe)
        || !WriteSettings(probe + QStringLiteral(".ini"), simulator.path())) {
        qCritical("cannot set up the probe in %s", qPrintable(folder.path()));
        return 1;
    }
    const QString bare = BinaryDir() + QStringLiteral("/bench_bare_window");

    MapWatch maps;
    QList<Start> bareStarts;
    QList<Start> korvaneStarts;
    for (int i = 0; i < runs; ++i) {
        bareStarts.append(run(bare, maps));
        korvaneStarts.append(run(probe, maps));
    }

    // On X the window is on screen once the server maps it, which the
    // benchmark sees itself; offscreen, once Qt handles its first expose.
    const QString onScreen = maps.isWatching() ? QStringLiteral("mapped") : QStringLiteral("shown");
    const QString painted = QStringLiteral("painted");
    const QString configured = QStringLiteral("configured");
    int reached = 0;
    const double bareOnScreen = median(bareStarts, {onScreen});
    const double barePainted = median(bareStarts, {painted});
    const double korvaneReady = median(korvaneStarts, {onScreen, configured}, &reached);
    const double korvanePainted = median(korvaneStarts, {painted, configured});
    const auto ms = [](double value) { return Fixed(value, 1); };
    const auto both = [&](const QString &name, const QString &event) {
        return QStringList {name, ms(median(bareStarts, {event})),
                            ms(median(korvaneStarts, {event})), QString()};
    };
    const auto korvaneOnly = [&](const QString &name, const QString &event) {
        return QStringList {name, QStringLiteral("-"), ms(median(korvaneStarts, {event})),
                            QString()};
    };

    Table table({QStringLiteral("from process start to"), QStringLiteral("bare Qt window ms"),
                 QStringLiteral("Korvane ms"), QStringLiteral("Korvane / bare window")});
    table.addRow(both(QStringLiteral("application object made"), QStringLiteral("application")));
    table.addRow(both(QStringLiteral("main window built"), QStringLiteral("built")));
    if (maps.isWatching()) {
        table.addRow(both(QStringLiteral("window on screen (mapped by the X server)"), onScreen));
    }
    table.addRow(both(QStringLiteral("first expose handled"), QStringLiteral("shown")));
    table.addRow(both(QStringLiteral("first frame drawn"), painted));
    table.addRow(korvaneOnly(QStringLiteral("port configured"), configured));
    table.addRow({QStringLiteral("window on screen and port configured"), ms(bareOnScreen),
                  ms(korvaneReady), Fixed(korvaneReady / bareOnScreen, 2)});
    table.addRow({QStringLiteral("first frame drawn and port configured"), ms(barePainted),
                  ms(korvanePainted), Fixed(korvanePainted / barePainted, 2)});
    table.addRow(
        korvaneOnly(QStringLiteral("\"Port opened\" in the log"), QStringLiteral("opened")));
    std::vector<double> bareResident;
    std::vector<double> korvaneResident;
    for (int i = 0; i < runs; ++i) {
        bareResident.push_back(bareStarts[i].residentMb);
        korvaneResident.push_back(korvaneStarts[i].residentMb);
    }
    table.addRow({QStringLiteral("resident MB once started"), Fixed(Median(bareResident), 1),
                  Fixed(Median(korvaneResident), 1), QString()});
    table.print(QStringLiteral("Start-up, median of %1 runs each, from process start (QPA %2; %3 "
                               "of %1 Korvane runs reached the port)")
                    .arg(runs)
                    .arg(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")))
                    .arg(reached));
    return reached == runs ? 0 : 1;
}
