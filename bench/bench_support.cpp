/*
 * Gives the benchmarks their common tools: sample statistics, memory and CPU readings, child
 * processes with timed output, and aligned tables. Samples are collected as plain vectors of
 * doubles, reduced by Median or Percentile, turned into text by Fixed or Thousands and handed to a
 * Table, which holds its rows until print. Times of child programs come from the monotonic clock,
 * so a stamp a child takes from that clock can be set against the start RunTimed reports.
 * IntOption and BinaryDir, and with it Simulator, need the application object to exist first.
 */
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace bench {

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the argument that follows the name. The fallback serves when the name is absent or comes
// last; a value that is not a number gives 0, not the fallback.
int IntOption(const QString &name, int fallback)
{
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(name);
    return at > 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

// Nearest rank, without interpolation: for 20 samples and p = 95 the rank is 19, so the second
// largest is returned. The clamp keeps p = 0 from indexing before the first sample. The vector is
// a copy, so sorting leaves the caller's order alone.
double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// An even count gives the mean of the middle two: 1, 2, 4, 9 gives 3. No samples give 0.
double Median(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// The second field of statm is the resident set in pages, hence the page size: 2500 pages of 4096
// bytes are 10 240 000 bytes. A file that cannot be opened, as when the process has gone, gives 0.
static std::int64_t residentFrom(const QString &statm)
{
    QFile file(statm);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

std::int64_t ResidentBytes()
{
    return residentFrom(QStringLiteral("/proc/self/statm"));
}

std::int64_t ResidentBytes(qint64 pid)
{
    return residentFrom(QStringLiteral("/proc/%1/statm").arg(pid));
}

// Large blocks that malloc maps on their own are counted apart from the arenas; without hblkhd
// they would be missing.
std::int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

// Hands free heap pages back to the system, so that memory already freed weighs less in a later
// resident reading.
void TrimHeap()
{
    malloc_trim(0);
}

// Meant for differences between two calls. A thread that has ended has no entry here any more, so
// its time drops out of the sum.
Clock::duration CpuTime(qint64 pid)
{
    // Nanoseconds on a CPU, summed over the threads: finer than the clock ticks of /proc/PID/stat.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 ns = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (file.open(QIODevice::ReadOnly)) {
            ns += file.readAll().split(' ').value(0).toLongLong();
        }
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

qint64 MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString BinaryDir()
{
    return QCoreApplication::applicationDirPath();
}

bool WriteSettings(const QString &path, const QString &port)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write("[init]\nport=" + QFile::encodeName(port) + "\n") > 0;
}

// Blocks until the simulator has printed its port's path, so a caller can use path() straight
// away. On failure the path stays empty and the error is set.
Simulator::Simulator(const QString &link, const QStringList &options)
{
    m_process.setProgram(BinaryDir() + QStringLiteral("/korvane-switch-sim"));
    m_process.setArguments(QStringList {QStringLiteral("--link"), link} + options);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    // The first line is the port's path, once the terminal is served.
    if (!m_process.waitForStarted() || !m_process.waitForReadyRead(5000)) {
        m_error =
            QStringLiteral("korvane-switch-sim did not start: %1").arg(m_process.errorString());
        return;
    }
    // The first bytes may be only part of the line; wait for the rest until five seconds pass
    // without output or the process ends.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) { }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

Simulator::~Simulator()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

QList<TimedLine> RunTimed(const QString &program, const QStringList &arguments, qint64 *startNs,
                          qint64 *endNs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Taken before the launch, so that creating the process counts in the measured time.
    const qint64 start = MonotonicNs();
    process.start(program, arguments);
    QList<TimedLine> lines;
    process.waitForStarted();
    // Output may still be buffered after the process has ended, hence the second condition. The
    // loop gives up after 60 seconds of silence; a last piece without a line end is not returned.
    while (process.state() == QProcess::Running || process.bytesAvailable() > 0) {
        if (!process.canReadLine() && !process.waitForReadyRead(60000)) {
            break;
        }
        // One stamp for all lines that arrived together, so their times are equal.
        const qint64 now = MonotonicNs();
        while (process.canReadLine()) {
            lines.append({now, QString::fromLocal8Bit(process.readLine()).trimmed()});
        }
    }
    process.waitForFinished();
    const qint64 end = MonotonicNs();
    if (startNs) {
        *startNs = start;
    }
    if (endNs) {
        *endNs = end;
    }
    return lines;
}

Table::Table(QStringList header)
{
    m_rows.append(std::move(header));
}

void Table::addRow(QStringList cells)
{
    m_rows.append(std::move(cells));
}

void Table::print(const QString &title) const
{
    // Widths need every row, so they are gathered before anything is written; rows may differ in
    // length.
    QList<int> widths;
    for (const QStringList &row : m_rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) {
                widths.append(0);
            }
            widths[i] = std::max(widths[i], int(row[i].size()));
        }
    }
    QTextStream out(stdout);
    out << "\n" << title << "\n\n";
    for (int r = 0; r < m_rows.size(); ++r) {
        QStringList cells;
        for (int i = 0; i < m_rows[r].size(); ++i) {
            cells.append(i == 0 ? m_rows[r][i].leftJustified(widths[i])
                                : m_rows[r][i].rightJustified(widths[i]));
        }
        out << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
        if (r == 0) {
            QStringList rule;
            for (int i = 0; i < widths.size(); ++i) {
                // A cell has a blank on either side, so the rule is two characters wider: width 5
                // gives six dashes and a final dash or colon. The colon marks a right-aligned
                // Markdown column.
                rule.append(QString(widths[i] + 1, QLatin1Char('-'))
                            + (i == 0 ? QLatin1Char('-') : QLatin1Char(':')));
            }
            out << "|" << rule.join(QLatin1Char('|')) << "|\n";
        }
    }
    out.flush();
}

QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString Thousands(std::int64_t value)
{
    QString digits = QString::number(value);
    // Working from the right keeps the positions still to come valid: 1000000 becomes "1000 000",
    // then "1 000 000".
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(' '));
    }
    return digits;
}

} // namespace bench
