#pragma once

// What the benchmarks share: statistics, the process's memory, a table
// printer, and a port that opens and stays silent.

#include "serial.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration);

// The p-th percentile (0..100) of the samples, nearest rank.
double Percentile(std::vector<double> samples, double p);
double Median(std::vector<double> samples);

// Resident set of this process or of another one, in bytes.
std::int64_t ResidentBytes();
std::int64_t ResidentBytes(qint64 pid);
// Bytes the heap has handed out and not taken back (small blocks and mmapped ones).
std::int64_t HeapInUse();
// Gives freed heap memory back to the system, so that the next resident
// figure starts from what is really in use.
void TrimHeap();

// CPU time (user and system) a process has used so far.
Clock::duration CpuTime(qint64 pid);

// Nanoseconds on the monotonic clock, which every process on the machine shares.
qint64 MonotonicNs();

// The number after the option NAME on the command line, or fallback.
int IntOption(const QString &name, int fallback);

// Where the benchmark programs, the program and the simulator were built.
QString BinaryDir();

// Writes a settings file naming the port.
bool WriteSettings(const QString &path, const QString &port);

// korvane-switch-sim on a pseudo-terminal of its own, for as long as the object lives.
class Simulator
{
public:
    explicit Simulator(const QString &link, const QStringList &options = {});
    ~Simulator();
    bool isRunning() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; } // the port name
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_path;
    QString m_error;
};

// A line a child process wrote, with the moment it was read.
struct TimedLine
{
    qint64 ns;
    QString text;
};

// Runs a program to its end, reading its output lines as they come.
QList<TimedLine> RunTimed(const QString &program, const QStringList &arguments,
                          qint64 *startNs = nullptr, qint64 *endNs = nullptr);

// A plain text table, columns right-aligned except the first.
class Table
{
public:
    explicit Table(QStringList header);
    void addRow(QStringList cells);
    void print(const QString &title) const;

private:
    QList<QStringList> m_rows;
};

QString Fixed(double value, int decimals);
QString Thousands(std::int64_t value);

// A port that opens, takes every setting and every frame, and never has
// anything to read; its poll fails at once, so no timer tick pauses.
class SilentPort : public serial::Backend
{
public:
    serial::Handle CreateFileA(const std::string &) override { return 7; }
    bool GetCommState(serial::Handle, serial::Dcb &) override { return true; }
    bool SetCommState(serial::Handle, const serial::Dcb &) override { return true; }
    bool EscapeCommFunction(serial::Handle, serial::Escape) override { return true; }
    bool GetCommTimeouts(serial::Handle, serial::CommTimeouts &) override { return true; }
    bool SetCommTimeouts(serial::Handle, const serial::CommTimeouts &) override { return true; }
    bool ClearCommError(serial::Handle, std::uint32_t *) override { return false; }
    bool ReadFile(serial::Handle, void *, std::uint32_t, std::uint32_t *read) override
    {
        *read = 0;
        return true;
    }
    bool WriteFile(serial::Handle, const void *, std::uint32_t count,
                   std::uint32_t *written) override
    {
        *written = count;
        return true;
    }
    bool CloseHandle(serial::Handle) override { return true; }
    std::uint32_t GetLastError() override { return 0; }
};

} // namespace bench
