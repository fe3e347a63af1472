// The MQTT bridge: a command's round trip through the broker (publish "info",
// receive its reply) next to korvanectl's for the same command, both against
// korvane-switch-sim, and the round trip of a command refused at once (the
// MQTT side alone); and the bridge's CPU time and resident memory while it
// holds the port and the broker with nothing to do.
//
//   bench_mqtt [--runs N] [--seconds N]

#include "bench_support.h"
#include "mosquitto_broker.h"
#include "mqtt_watcher.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

using namespace bench;

QString bridgeProgram()
{
    return BinaryDir() + QStringLiteral("/korvane-mqtt");
}

// Publishes COMMAND RUNS times, each once the answer on TOPIC (under the
// bridge's base topic) to the one before has arrived, and keeps the times.
bool timeAnswers(MqttWatcher &watcher, const QByteArray &command, const QString &topic, int runs,
                 std::vector<double> &times)
{
    const QString answers = QStringLiteral("korvane/bench/") + topic;
    for (int i = 0; i < runs; ++i) {
        watcher.clear();
        const Clock::time_point sent = Clock::now();
        watcher.publish(QStringLiteral("korvane/bench/command"), command);
        if (!QTest::qWaitFor([&] { return !watcher.messagesOn(answers).isEmpty(); }, 10000)) {
            return false;
        }
        times.push_back(Milliseconds(watcher.messagesOn(answers).constFirst().received - sent));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = IntOption(QStringLiteral("--runs"), 20);
    const int seconds = IntOption(QStringLiteral("--seconds"), 60);

    QTemporaryDir folder;
    Simulator simulator(folder.filePath(QStringLiteral("switch")));
    MosquittoBroker broker;
    MqttWatcher watcher;
    if (!simulator.isRunning() || !broker.start()
        || !watcher.connect(broker, {QStringLiteral("korvane/bench/#")})) {
        qCritical("cannot set up the simulator, the broker or the watcher: %s %s",
                  qPrintable(simulator.error()), qPrintable(broker.errorString()));
        return 1;
    }
    const QString empty = folder.filePath(QStringLiteral("empty.ini"));
    WriteSettings(empty, simulator.path());

    // korvanectl first, while no bridge holds the port: the whole run, and
    // its part from the "S: " line to the reply.
    std::vector<double> ctlWhole;
    std::vector<double> ctlTransaction;
    for (int i = 0; i < runs; ++i) {
        qint64 start = 0;
        qint64 end = 0;
        const QList<TimedLine> lines = RunTimed(
            BinaryDir() + QStringLiteral("/korvanectl"),
            {QStringLiteral("--port"), simulator.path(), QStringLiteral("info")}, &start, &end);
        if (lines.size() != 2 || lines[1].text != QLatin1String("R: V1")) {
            qCritical("korvanectl info did not answer");
            return 1;
        }
        ctlWhole.push_back((end - start) / 1e6);
        ctlTransaction.push_back((lines[1].ns - lines[0].ns) / 1e6);
    }

    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(bridgeProgram(),
                 {QStringLiteral("--port"), simulator.path(), QStringLiteral("--broker"),
                  broker.url(), QStringLiteral("--id"), QStringLiteral("bench"),
                  QStringLiteral("--config"), empty});
    // Online once subscribed; open once it holds the port.
    const auto ready = [&] {
        return watcher.last(QStringLiteral("korvane/bench/status")) == "online"
            && watcher.last(QStringLiteral("korvane/bench/port")) == "open";
    };
    if (!QTest::qWaitFor(ready, 15000)) {
        qCritical("the bridge did not open the port");
        return 1;
    }
    // Back to back, as a script sends them: each command as soon as the
    // answer to the one before has come.
    std::vector<double> roundTrips;
    std::vector<double> refusals;
    if (!timeAnswers(watcher, "info", QStringLiteral("reply"), runs, roundTrips)
        || !timeAnswers(watcher, "no such command", QStringLiteral("error"), runs, refusals)) {
        qCritical("the bridge did not answer");
        return 1;
    }

    // Idle: connected, the port open, polled once a second, nothing coming.
    QThread::sleep(2);
    const Clock::duration cpuBefore = CpuTime(bridge.processId());
    const Clock::time_point start = Clock::now();
    QThread::sleep(seconds);
    const double cpuMs = Milliseconds(CpuTime(bridge.processId()) - cpuBefore);
    const double wallMs = Milliseconds(Clock::now() - start);
    const std::int64_t resident = ResidentBytes(bridge.processId());
    bridge.terminate();
    bridge.waitForFinished(10000);

    Table trips({QStringLiteral("round trip"), QStringLiteral("median ms"),
                 QStringLiteral("95th percentile ms")});
    trips.addRow({QStringLiteral("info through the broker: publish to reply received"),
                  Fixed(Median(roundTrips), 1), Fixed(Percentile(roundTrips, 95), 1)});
    trips.addRow({QStringLiteral("an unknown command: publish to error received"),
                  Fixed(Median(refusals), 1), Fixed(Percentile(refusals, 95), 1)});
    trips.addRow({QStringLiteral("info, korvanectl: the whole run"), Fixed(Median(ctlWhole), 1),
                  Fixed(Percentile(ctlWhole, 95), 1)});
    trips.addRow({QStringLiteral("info, korvanectl: \"S: \" line to \"R: \" line"),
                  Fixed(Median(ctlTransaction), 1), Fixed(Percentile(ctlTransaction, 95), 1)});
    trips.print(QStringLiteral("MQTT bridge round trip, %1 runs each").arg(runs));
    Table idle({QStringLiteral("bridge idle"), QStringLiteral("CPU ms"),
                QStringLiteral("% of one core"), QStringLiteral("resident MB")});
    idle.addRow({QStringLiteral("port open, broker connected, nothing received"), Fixed(cpuMs, 1),
                 Fixed(cpuMs / wallMs * 100, 3), Fixed(resident / 1e6, 1)});
    idle.print(QStringLiteral("MQTT bridge idle over %1 s").arg(seconds));
    return 0;
}
