#include "log_layouts.h"

#include "log_lines.h"

#include <QTextLayout>

#include <algorithm>

namespace {

// Wide enough for any line: lines never wrap.
constexpr qreal UnlimitedWidth = 8e6;
// A laid-out character keeps its glyphs, advances, offsets and attributes:
// about this many bytes, measured on the pane's own lines.
constexpr qsizetype BytesPerCharacter = 64;
constexpr qsizetype BytesPerLayout = 1024;
// A very long line is let in alone.
constexpr qsizetype Budget = 8 * 1024 * 1024;

} // namespace

LogLayouts::LogLayouts(const LogLines &lines)
    : m_lines(lines)
{ }

LogLayouts::~LogLayouts() = default;

void LogLayouts::setFont(const QFont &font)
{
    m_font = font;
    clear();
}

QTextLayout &LogLayouts::layout(int line)
{
    const int fromBottom = m_lines.count() - 1 - line;
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [fromBottom](const Entry &e) { return e.fromBottom == fromBottom; });
    if (found != m_entries.end()) {
        m_entries.splice(m_entries.begin(), m_entries, found);
        return *m_entries.front().layout;
    }

    auto layout = std::make_unique<QTextLayout>(m_lines.text(line), m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    textLine.setLeadingIncluded(true);
    textLine.setLineWidth(UnlimitedWidth);
    textLine.setPosition(QPointF(0, 0));
    layout->endLayout();

    const qsizetype cost = BytesPerLayout + BytesPerCharacter * m_lines.length(line);
    while (!m_entries.empty() && (m_cost + cost > Budget || int(m_entries.size()) >= m_capacity)) {
        m_cost -= m_entries.back().cost;
        m_entries.pop_back();
    }
    m_cost += cost;
    m_entries.push_front(Entry {fromBottom, cost, std::move(layout)});
    return *m_entries.front().layout;
}

void LogLayouts::linesChanged(int line, int removed, int added)
{
    // Counted from the bottom, the lines below the change stay where they
    // are; those above it move by what it added.
    const int firstChanged = m_lines.count() - line - added; // from the bottom
    const int lastChanged = firstChanged + removed - 1;      // before the change
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (entry->fromBottom >= firstChanged && entry->fromBottom <= lastChanged) {
            m_cost -= entry->cost;
            entry = m_entries.erase(entry);
            continue;
        }
        if (entry->fromBottom > lastChanged) {
            entry->fromBottom += added - removed;
        }
        ++entry;
    }
}

void LogLayouts::clear()
{
    m_entries.clear();
    m_cost = 0;
}
