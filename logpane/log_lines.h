#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

// The lines of the log pane, the top line first, each with its width in
// pixels as the pane measured it. A line of Latin-1 text (all that the
// program itself logs) takes one byte a character, any other line two; a
// line's own cost is 24 bytes besides its text, so a pane of millions of
// lines costs little more than their text. Adding a line at the top costs
// the same however many lines there are, and so does finding a line by its
// offset in the whole text, which screen readers ask for all the time.
//
// The texts of lines added at the top, as logged lines are, lie side by side
// in large blocks rather than in a heap block each: small blocks that live
// long among the short-lived ones of each logged line would leave a hole in
// the heap a line, which the process never gives back.
class LogLines
{
public:
    LogLines() = default;
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    ~LogLines();

    int count() const { return int(m_lines.size()); }
    // The text the lines make, each but the last ended by one line break.
    qint64 characterCount() const;
    qint64 offsetOf(int index) const;
    // The line that holds an offset; a line's end belongs to it.
    int lineAt(qint64 offset) const;
    QString text(int index) const { return m_lines[std::size_t(index)].text(); }
    void appendText(int index, QString &out) const { m_lines[std::size_t(index)].appendTo(out); }
    int length(int index) const { return m_lines[std::size_t(index)].length(); }
    int width(int index) const { return m_lines[std::size_t(index)].width(); }
    // The width of the widest line; 0 without lines.
    int maximumWidth() const;

    void insert(int index, QStringView text, int width);
    // Several lines at once, in one move of the lines below them.
    void insert(int index, const QStringList &texts, const QList<int> &widths);
    void replace(int index, QStringView text, int width);
    void remove(int index, int count);
    void clear();

private:
    // Where the texts of lines added at the top are kept.
    class Blocks
    {
    public:
        // Room for a text, or nullptr when it is too long to share a block.
        char *take(std::size_t bytes, std::size_t alignment);
        // Frees a block once none of its texts is left.
        void give(const char *text, std::size_t bytes);
        void clear();

    private:
        struct Block
        {
            std::unique_ptr<char[]> data;
            std::size_t used = 0;
            std::size_t live = 0;
        };
        std::map<const char *, Block> m_blocks; // by their start
        Block *m_filling = nullptr;
    };

    // Owns its text unless the text lies in a block; the store frees it.
    class Line
    {
    public:
        // Puts the text in a block when given blocks and it fits.
        Line(QStringView text, int width, Blocks *blocks);
        // Without blocks, only a text of its own.
        void free(Blocks *blocks);
        QString text() const;
        void appendTo(QString &out) const;
        int length() const { return int(m_length); }
        int width() const { return int(m_width); }

    private:
        std::size_t bytes() const { return std::size_t(m_length) << m_wide; }

        char *m_data = nullptr;     // Latin-1 bytes, or UTF-16 code units when wide
        std::uint32_t m_length = 0; // in UTF-16 code units
        std::uint32_t m_width : 30;
        std::uint32_t m_wide : 1;
        std::uint32_t m_inBlock : 1;
    };

    void countWidth(int width);
    void uncountWidth(int width);
    // The sums are kept from the bottom line up, so that lines added at the
    // top only append to them.
    qint64 sumOfBottom(int lines) const;
    void appendSum(int length);
    void rebuildSums();
    void addToSum(int index, qint64 delta);

    Blocks m_blocks;
    std::deque<Line> m_lines;
    // A Fenwick tree over the bottom-up lines, each counting its length and
    // its line break.
    std::deque<qint64> m_sums;
    // How many lines have each width, so that the widest is known at once
    // also after it has been edited or removed.
    std::map<int, int> m_widths;
};
