/*
 * Keeps the log's lines with their measured widths, and answers for the greatest width and for
 * character offsets without walking the lines. m_lines runs from the top down, while m_sums is a
 * binary indexed tree over the same lines from the bottom up, so that a line put on top only
 * appends a node. m_widths tallies the lines of each width. A change to m_lines has to be matched
 * in both.
 */
#include "log_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

LogLines::Line::Line(QStringView text, int width)
    : m_length(std::uint32_t(text.size()))
    , m_width(std::uint32_t(std::max(width, 0)))
    , m_wide(0)
{
    if (text.isEmpty()) {
        return;
    }
    // Text below U+0100 takes one byte a character, other text two. m_wide records which, and
    // appendTo reads the buffer by it.
    const bool latin1 =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    if (latin1) {
        m_data.reset(new char[text.size()]);
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_data[i] = char(text[i].unicode());
        }
    } else {
        m_wide = 1;
        m_data.reset(new char[text.size() * sizeof(QChar)]);
        std::memcpy(m_data.get(), text.data(), text.size() * sizeof(QChar));
    }
}

QString LogLines::Line::text() const
{
    QString out;
    appendTo(out);
    return out;
}

void LogLines::Line::appendTo(QString &out) const
{
    if (m_wide) {
        out.append(reinterpret_cast<const QChar *>(m_data.get()), qsizetype(m_length));
    } else {
        out.append(QLatin1String(m_data.get(), qsizetype(m_length)));
    }
}

int LogLines::maximumWidth() const
{
    // The keys are in order and uncountWidth erases those that reach zero, so the last key is the
    // widest line still held.
    return m_widths.empty() ? 0 : m_widths.rbegin()->first;
}

qint64 LogLines::characterCount() const
{
    // Each line is summed with a line break after it; the last line has none, hence the 1 taken
    // off.
    return m_lines.empty() ? 0 : sumOfBottom(count()) - 1;
}

qint64 LogLines::offsetOf(int index) const
{
    return sumOfBottom(count()) - sumOfBottom(count() - index);
}

int LogLines::lineAt(qint64 offset) const
{
    // The bottom-up line whose sum first reaches what lies from the offset on.
    qint64 rest = sumOfBottom(count()) - std::clamp<qint64>(offset, 0, characterCount());
    const int size = count();
    int bottom = 0;
    int step = 1;
    while (step * 2 <= size) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        if (bottom + step <= size && m_sums[std::size_t(bottom + step - 1)] < rest) {
            bottom += step;
            rest -= m_sums[std::size_t(bottom - 1)];
        }
    }
    return std::max(0, size - 1 - bottom);
}

void LogLines::insert(int index, QStringView text, int width)
{
    Line line(text, width);
    if (index == 0) {
        m_lines.push_front(std::move(line));
    } else if (index == count()) {
        m_lines.push_back(std::move(line));
    } else {
        m_lines.insert(m_lines.begin() + index, std::move(line));
    }
    countWidth(m_lines[std::size_t(index)].width());
    if (index == 0) {
        appendSum(m_lines.front().length());
    } else {
        rebuildSums();
    }
}

void LogLines::insert(int index, const QStringList &texts, const QList<int> &widths)
{
    std::deque<Line> lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        lines.emplace_back(texts[i], widths[i]);
        countWidth(lines.back().width());
    }
    m_lines.insert(m_lines.begin() + index, std::make_move_iterator(lines.begin()),
                   std::make_move_iterator(lines.end()));
    if (index == 0) {
        // Bottom-up, the new lines come after those below them.
        for (int i = int(texts.size()) - 1; i >= 0; --i) {
            appendSum(m_lines[std::size_t(i)].length());
        }
    } else {
        rebuildSums();
    }
}

void LogLines::replace(int index, QStringView text, int width)
{
    Line &line = m_lines[std::size_t(index)];
    uncountWidth(line.width());
    // Taken before the line is overwritten, as it needs the old length.
    const qint64 delta = qint64(text.size()) - line.length();
    line = Line(text, width);
    countWidth(line.width());
    addToSum(index, delta);
}

void LogLines::remove(int index, int count)
{
    const auto first = m_lines.begin() + index;
    for (auto line = first; line != first + count; ++line) {
        uncountWidth(line->width());
    }
    m_lines.erase(first, first + count);
    rebuildSums();
}

void LogLines::clear()
{
    m_lines.clear();
    m_widths.clear();
    m_sums.clear();
}

void LogLines::countWidth(int width)
{
    ++m_widths[width];
}

void LogLines::uncountWidth(int width)
{
    const auto found = m_widths.find(width);
    if (found != m_widths.end() && --found->second == 0) {
        m_widths.erase(found);
    }
}

// Node k (1-based) of the tree sums the bottom-up lines k - lowbit(k) .. k - 1.
namespace {
// The lowest set bit, which is the number of lines node k covers: 2 for node 6, 8 for node 8.
int lowBit(int k)
{
    return k & -k;
}
} // namespace

qint64 LogLines::sumOfBottom(int lines) const
{
    qint64 sum = 0;
    for (int k = lines; k > 0; k -= lowBit(k)) {
        sum += m_sums[std::size_t(k - 1)];
    }
    return sum;
}

// The sum for a line put on top, which is the last bottom-up.
void LogLines::appendSum(int length)
{
    const int k = int(m_sums.size()) + 1;
    qint64 sum = qint64(length) + 1;
    // Node 4, for example, adds nodes 3 and 2 to its own line.
    for (int child = k - 1; child > k - lowBit(k); child -= lowBit(child)) {
        sum += m_sums[std::size_t(child - 1)];
    }
    m_sums.push_back(sum);
}

void LogLines::rebuildSums()
{
    const int size = count();
    m_sums.resize(std::size_t(size));
    for (int k = 1; k <= size; ++k) {
        m_sums[std::size_t(k - 1)] = m_lines[std::size_t(size - k)].length() + 1;
    }
    // Going upwards, a node is complete by the time it is added to its parent, so one pass is
    // enough.
    for (int k = 1; k <= size; ++k) {
        const int parent = k + lowBit(k);
        if (parent <= size) {
            m_sums[std::size_t(parent - 1)] += m_sums[std::size_t(k - 1)];
        }
    }
}

void LogLines::addToSum(int index, qint64 delta)
{
    const int size = count();
    for (int k = size - index; k <= size; k += lowBit(k)) {
        m_sums[std::size_t(k - 1)] += delta;
    }
}
