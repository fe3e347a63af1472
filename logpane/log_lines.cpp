/*
 * Keeps the log's lines from top to bottom, with their texts in shared blocks or separate arrays,
 * a count of lines per width, and a Fenwick tree of lengths that turns character offsets into
 * lines and back. The tree counts from the bottom, so lines put on top only append to it, while
 * inserting elsewhere or removing rebuilds it. A change to a line must update its width count and
 * its sum as well.
 */
#include "log_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Enough for thousands of logged lines, few enough to leave little unused.
constexpr std::size_t BlockSize = 64 * 1024;

} // namespace

// Hands out space by moving the used mark of the block being filled. More than 8 KiB, an eighth of
// a block, gives null, and the Line constructor then allocates an array.
char *LogLines::Blocks::take(std::size_t bytes, std::size_t alignment)
{
    if (bytes > BlockSize / 8) {
        return nullptr;
    }
    // Rounded up because one-byte and two-byte texts share a block: with 5 bytes used, an
    // alignment of 2 starts at 6.
    std::size_t at = m_filling ? (m_filling->used + alignment - 1) / alignment * alignment : 0;
    if (!m_filling || at + bytes > BlockSize) {
        if (m_filling && m_filling->live == 0) {
            m_blocks.erase(m_filling->data.get());
        }
        Block block;
        block.data.reset(new char[BlockSize]);
        const char *start = block.data.get();
        m_filling = &m_blocks.emplace(start, std::move(block)).first->second;
        at = 0;
    }
    m_filling->used = at + bytes;
    m_filling->live += bytes;
    return m_filling->data.get() + at;
}

// Blocks are keyed by start address, so the last one starting at or before the text holds it. The
// size must be the one taken, or the live count goes wrong. An emptied block is freed, but the one
// being filled starts over.
void LogLines::Blocks::give(const char *text, std::size_t bytes)
{
    auto found = std::prev(m_blocks.upper_bound(text));
    Block &block = found->second;
    block.live -= bytes;
    if (block.live > 0) {
        return;
    }
    if (&block == m_filling) {
        block.used = 0;
    } else {
        m_blocks.erase(found);
    }
}

void LogLines::Blocks::clear()
{
    m_blocks.clear();
    m_filling = nullptr;
}

LogLines::Line::Line(QStringView text, int width, Blocks *blocks)
    : m_length(std::uint32_t(text.size()))
    , m_width(std::uint32_t(std::clamp(width, 0, (1 << 30) - 1)))
    , m_wide(0)
    , m_inBlock(0)
{
    if (text.isEmpty()) {
        return;
    }
    // One character from U+0100 up makes the whole line take two bytes a character instead of one.
    m_wide = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x100; });
    const std::size_t size = bytes();
    m_data = blocks ? blocks->take(size, m_wide ? sizeof(QChar) : 1) : nullptr;
    m_inBlock = m_data != nullptr;
    if (!m_data) {
        m_data = new char[size];
    }
    if (m_wide) {
        std::memcpy(m_data, text.data(), size);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_data[i] = char(text[i].unicode());
        }
    }
}

// Without blocks, text in a block is left for the caller to drop with the block; a separate array
// is deleted either way.
void LogLines::Line::free(Blocks *blocks)
{
    if (m_inBlock) {
        if (blocks) {
            blocks->give(m_data, bytes());
        }
    } else {
        delete[] m_data;
    }
    m_data = nullptr;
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
        out.append(reinterpret_cast<const QChar *>(m_data), qsizetype(m_length));
    } else {
        out.append(QLatin1String(m_data, qsizetype(m_length)));
    }
}

int LogLines::maximumWidth() const
{
    return m_widths.empty() ? 0 : m_widths.rbegin()->first;
}

// Each line counts one extra for its line break, which the last one lacks: "ab" and "cde" give 3 +
// 4 - 1 = 6.
qint64 LogLines::characterCount() const
{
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

LogLines::~LogLines()
{
    clear();
}

void LogLines::insert(int index, QStringView text, int width)
{
    Line line(text, width, index == 0 ? &m_blocks : nullptr);
    if (index == 0) {
        m_lines.push_front(std::move(line));
    } else if (index == count()) {
        m_lines.push_back(std::move(line));
    } else {
        m_lines.insert(m_lines.begin() + index, std::move(line));
    }
    // Counts the stored width, which the constructor clamped, so that uncountWidth finds the same
    // key later.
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
        lines.emplace_back(texts[i], widths[i], index == 0 ? &m_blocks : nullptr);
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
    // Needs the old length, so it comes before the line is overwritten.
    const qint64 delta = qint64(text.size()) - line.length();
    line.free(&m_blocks);
    line = Line(text, width, nullptr);
    countWidth(line.width());
    addToSum(index, delta);
}

void LogLines::remove(int index, int count)
{
    const auto first = m_lines.begin() + index;
    for (auto line = first; line != first + count; ++line) {
        uncountWidth(line->width());
        line->free(&m_blocks);
    }
    m_lines.erase(first, first + count);
    rebuildSums();
}

void LogLines::clear()
{
    // The blocks go as a whole.
    for (Line &line : m_lines) {
        line.free(nullptr);
    }
    m_blocks.clear();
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
    // A width no line has any more must go, since maximumWidth takes the last key.
    if (found != m_widths.end() && --found->second == 0) {
        m_widths.erase(found);
    }
}

// Node k (1-based) of the tree sums the bottom-up lines k - lowbit(k) .. k - 1.
namespace {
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
    // Ascending order makes each node complete before it is added to its parent, so one pass is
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
    // Visits the nodes that cover the line: of 5 lines, the bottom one (index 4) is in nodes 1, 2
    // and 4.
    for (int k = size - index; k <= size; k += lowBit(k)) {
        m_sums[std::size_t(k - 1)] += delta;
    }
}
