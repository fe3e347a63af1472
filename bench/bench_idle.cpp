// Idle cost: CPU time that a running Korvane, connected to the simulator,
// uses over a minute with nothing received; a bare Qt window beside it for
// comparison.
//
//   bench_idle [--seconds N]

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace bench;

// Whether the process holds the terminal behind the port open.
bool holds(qint64 pid, const QString &port)
{
    const QString device = QFileInfo(port).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device) {
            return true;
        }
    }
    return false;
}

// Korvane copied into a folder with a settings file naming a simulator of its own.
struct Installed
{
    explicit Installed(const QString &folderTemplate)
        : folder(folderTemplate)
        , simulator(folder.filePath(QStringLiteral("switch")))
    {
        program = folder.filePath(QStringLiteral("korvane"));
        ready = simulator.isRunning()
            && QFile::copy(BinaryDir() + QStringLiteral("/korvane"), program)
            && WriteSettings(program + QStringLiteral(".ini"), simulator.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    QTemporaryDir folder;
    Simulator simulator;
    QString program;
    bool ready = false;
    QProcess process;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int seconds = IntOption(QStringLiteral("--seconds"), 60);

    // Korvane is run from a quiet folder (beside the build's bin/) and from one
    // under a busy /tmp: a file dialog, once made, watches its folder and the
    // one above it, and none may be made until "Save Data" or "Load Data".
    Installed quiet(QDir(BinaryDir()).filePath(QStringLiteral("../idle-XXXXXX")));
    Installed inTmp(QDir::temp().filePath(QStringLiteral("bench_idle-XXXXXX")));
    if (!quiet.ready || !inTmp.ready) {
        qCritical("cannot set up Korvane and the simulator");
        return 1;
    }
    QProcess bare;
    bare.setProcessChannelMode(QProcess::ForwardedChannels);
    bare.start(BinaryDir() + QStringLiteral("/bench_bare_window"), {QStringLiteral("--stay")});
    inTmp.process.start(inTmp.program, {});
    // Shown last, so that under a window manager it is the active window, its caret blinking.
    QThread::sleep(1);
    quiet.process.start(quiet.program, {});
    QList<QProcess *> processes {&quiet.process, &inTmp.process, &bare};
    for (QProcess *process : processes) {
        process->waitForStarted();
    }
    // Started, shown and connected once the process stops using the CPU.
    QThread::sleep(2);
    for (int i = 0; i < 20; ++i) {
        const Clock::duration before = CpuTime(quiet.process.processId());
        QThread::msleep(500);
        if (CpuTime(quiet.process.processId()) - before < std::chrono::milliseconds(5)) {
            break;
        }
    }

    std::vector<Clock::duration> before;
    for (QProcess *process : processes) {
        before.push_back(CpuTime(process->processId()));
    }
    const Clock::time_point start = Clock::now();
    QThread::sleep(seconds);
    const double wall = Milliseconds(Clock::now() - start);
    std::vector<double> cpu;
    for (int i = 0; i < processes.size(); ++i) {
        cpu.push_back(Milliseconds(CpuTime(processes[i]->processId()) - before[std::size_t(i)]));
    }
    const bool quietHolds = holds(quiet.process.processId(), quiet.simulator.path());
    const bool tmpHolds = holds(inTmp.process.processId(), inTmp.simulator.path());
    for (QProcess *process : processes) {
        process->terminate();
        process->waitForFinished(5000);
    }

    const auto yes = [](bool held) { return held ? QStringLiteral("yes") : QStringLiteral("NO"); };
    Table table({QStringLiteral("program"), QStringLiteral("CPU ms"),
                 QStringLiteral("% of one core"), QStringLiteral("port held")});
    table.addRow({QStringLiteral("Korvane, connected, nothing received"), Fixed(cpu[0], 1),
                  Fixed(cpu[0] / wall * 100, 3), yes(quietHolds)});
    table.addRow({QStringLiteral("the same, run from a folder under /tmp"), Fixed(cpu[1], 1),
                  Fixed(cpu[1] / wall * 100, 3), yes(tmpHolds)});
    table.addRow({QStringLiteral("bare Qt window"), Fixed(cpu[2], 1), Fixed(cpu[2] / wall * 100, 3),
                  QStringLiteral("-")});
    table.print(QStringLiteral("Idle over %1 s, CPU time of all threads (QPA %2)")
                    .arg(seconds)
                    .arg(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))));
    return quietHolds && tmpHolds ? 0 : 1;
}
