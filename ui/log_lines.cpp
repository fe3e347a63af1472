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
    return m_widths.empty() ? 0 : m_widths.rbegin()->first;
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
}

void LogLines::replace(int index, QStringView text, int width)
{
    Line &line = m_lines[std::size_t(index)];
    uncountWidth(line.width());
    line = Line(text, width);
    countWidth(line.width());
}

void LogLines::remove(int index, int count)
{
    const auto first = m_lines.begin() + index;
    for (auto line = first; line != first + count; ++line) {
        uncountWidth(line->width());
    }
    m_lines.erase(first, first + count);
}

void LogLines::clear()
{
    m_lines.clear();
    m_widths.clear();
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
