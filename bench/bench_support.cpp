#include "bench_support.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace bench {

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double Median(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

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

std::int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

void TrimHeap()
{
    malloc_trim(0);
}

Clock::duration CpuTime(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The command name may hold blanks; the fields after it are counted from its ")".
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return {};
    }
    const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(ticks) / double(sysconf(_SC_CLK_TCK))));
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
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(' '));
    }
    return digits;
}

} // namespace bench
