#pragma once

#include <QFont>

#include <algorithm>
#include <list>
#include <memory>

class LogLines;
class QTextLayout;

// The log pane's laid-out lines, kept while they are likely to be shown
// again. A line's layout is known by the line, counted from the bottom so
// that lines logged above leave it in place, and is dropped when the line
// changes. The cache keeps a few screens of lines within a budget of bytes,
// however long the lines.
class LogLayouts
{
public:
    explicit LogLayouts(const LogLines &lines);
    ~LogLayouts();

    void setFont(const QFont &font);
    // How many lines to keep: those on screen, with room for a scroll.
    void setCapacity(int lines) { m_capacity = std::max(1, lines); }
    // The layout of a line, made when it is not kept.
    QTextLayout &layout(int line);
    // Lines [line, line + removed) became [line, line + added).
    void linesChanged(int line, int removed, int added);
    void clear();

private:
    struct Entry
    {
        int fromBottom;
        qsizetype cost;
        std::unique_ptr<QTextLayout> layout;
    };

    const LogLines &m_lines;
    QFont m_font;
    std::list<Entry> m_entries; // the most recently used first
    qsizetype m_cost = 0;
    int m_capacity = 100;
};
