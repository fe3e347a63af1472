// What opening a port costs: korvanectl echo against the simulator on its
// pseudo-terminal, and the same pty behind ser2net on the loopback address
// through rfc2217:// and socket://; from the program's start to its "S: "
// line (the open), and to its end (the whole run, the close included).
//
//   bench_open_cost [--runs N]

#include "bench_support.h"
#include "ser2net_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace bench;

struct Costs
{
    std::vector<double> toSend;
    std::vector<double> toEnd;
};

Costs measure(const QString &port, int runs)
{
    Costs costs;
    const QString program = BinaryDir() + QStringLiteral("/korvanectl");
    for (int i = 0; i < runs; ++i) {
        // ser2net gives the device up a moment after its client has gone;
        // until then it refuses the next one.
        QThread::msleep(300);
        qint64 start = 0;
        qint64 end = 0;
        const QList<TimedLine> lines = RunTimed(
            program, {QStringLiteral("--port"), port, QStringLiteral("echo")}, &start, &end);
        for (const TimedLine &line : lines) {
            if (line.text.startsWith(QLatin1String("S: "))) {
                costs.toSend.push_back(double(line.ns - start) / 1e6);
            }
        }
        if (lines.size() == 2 && lines.last().text == QLatin1String("R: Echo!")) {
            costs.toEnd.push_back(double(end - start) / 1e6);
        } else {
            for (const TimedLine &line : lines) {
                qWarning("%s: %s", qPrintable(port), qPrintable(line.text));
            }
        }
    }
    return costs;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = IntOption(QStringLiteral("--runs"), 20);

    QTemporaryDir folder;
    Simulator simulator(folder.filePath(QStringLiteral("switch")));
    if (!simulator.isRunning()) {
        qCritical("the simulator did not start: %s", qPrintable(simulator.error()));
        return 1;
    }
    Ser2NetServer server(simulator.path());
    if (!server.start()) {
        qCritical("%s", qPrintable(server.errorString()));
        return 1;
    }

    const Costs local = measure(simulator.path(), runs);
    if (int(local.toEnd.size()) != runs) {
        qCritical("korvanectl failed on the local port");
        return 1;
    }
    const double localOpen = Median(local.toSend);
    const double localRun = Median(local.toEnd);
    Table result({QStringLiteral("port"), QStringLiteral("to \"S:\" ms"),
                  QStringLiteral("whole run ms"), QStringLiteral("open / local"),
                  QStringLiteral("run / local")});
    result.addRow({QStringLiteral("local pty"), ms(localOpen), ms(localRun), QStringLiteral("1.00"),
                   QStringLiteral("1.00")});
    for (const QString &scheme : {QStringLiteral("rfc2217"), QStringLiteral("socket")}) {
        const Costs costs = measure(server.url(scheme), runs);
        if (int(costs.toEnd.size()) != runs) {
            qCritical("korvanectl failed through %s://", qPrintable(scheme));
            return 1;
        }
        const double open = Median(costs.toSend);
        const double run = Median(costs.toEnd);
        result.addRow({scheme + QStringLiteral("://, ser2net on loopback"), ms(open), ms(run),
                       QString::number(open / localOpen, 'f', 2),
                       QString::number(run / localRun, 'f', 2)});
    }
    result.print(QStringLiteral("Opening a port, korvanectl echo, median of %1 runs").arg(runs));
    return 0;
}
