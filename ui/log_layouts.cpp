/*
 * Keeps layouts of recently used log lines, to tell where characters lie and to draw them. A query
 * fetches the line's entry, which moves to the front of a list ordered by use, then finds the
 * piece holding the column or x and lays it out if needed. Long lines are cut into pieces measured
 * up front, so that only the pieces in use need a layout. Entries are keyed by distance from the
 * last line, and the oldest are dropped to bound memory.
 */
#include "log_layouts.h"

#include "log_lines.h"

#include <QPainter>

#include <algorithm>

namespace {

// Wide enough for any line: lines never wrap.
constexpr qreal UnlimitedWidth = 8e6;
// A laid-out character keeps its glyphs, advances, offsets and attributes:
// about this many bytes, measured on the pane's own lines.
constexpr qsizetype BytesPerCharacter = 64;
constexpr qsizetype BytesPerLine = 1024;
// By these figures a laid-out line of 100 characters costs about 7.6 KB, so roughly 1,100 of them
// fit.
constexpr qsizetype Budget = 8 * 1024 * 1024;
// Longer lines are laid out in pieces of about this length.
constexpr int PieceLength = 1024;
// Of a line in pieces, no more than this is kept laid out.
constexpr qsizetype LaidOutPerLine = 32 * PieceLength;

// Reads the character before at, so at must be 1 or more. Surrogate halves, combining marks and
// variation selectors stay with what they follow, a zero-width joiner with both neighbours.
bool joinsPrevious(QStringView text, int at)
{
    const char32_t c = text.at(at).unicode();
    return text.at(at).isLowSurrogate() || QChar::isMark(c) || c == 0x200D
        || (c >= 0xFE00 && c <= 0xFE0F) || text.at(at - 1).unicode() == 0x200D;
}

// Where a piece of a long line ends: after a blank near its length, so that
// words are shaped whole, and never inside a character.
int pieceEnd(QStringView text, int start)
{
    const int length = int(text.size());
    int end = start + PieceLength;
    if (end >= length) {
        return length;
    }
    // Looks back over 64 characters: from start 0, a last blank at 1000 ends the piece at 1001.
    // Without one the cut is at 1024, or later if that would split a character.
    for (int at = end; at > end - 64; --at) {
        if (text.at(at - 1).isSpace()) {
            return at;
        }
    }
    while (end < length && joinsPrevious(text, end)) {
        ++end;
    }
    return end;
}

} // namespace

LogLayouts::LogLayouts(const LogLines &lines, Measure measure)
    : m_lines(lines)
    , m_measure(std::move(measure))
{ }

LogLayouts::~LogLayouts() = default;

void LogLayouts::setFont(const QFont &font)
{
    m_font = font;
    clear();
}

void LogLayouts::setCapacity(int lines)
{
    m_capacity = std::max(1, lines);
    trim();
}

qreal LogLayouts::x(int line, int column)
{
    // entry() has to come first: it puts the line at the front, which trim() leaves alone, so both
    // references outlast the trim() inside layoutOf().
    Entry &line_ = entry(line);
    Piece &piece = pieceAt(line_, column);
    return piece.x + layoutOf(line_, piece).lineAt(0).cursorToX(column - piece.start);
}

int LogLayouts::column(int line, qreal x)
{
    Entry &line_ = entry(line);
    Piece &piece = pieceAtX(line_, x);
    return piece.start + layoutOf(line_, piece).lineAt(0).xToCursor(x - piece.x);
}

qreal LogLayouts::width(int line)
{
    Entry &line_ = entry(line);
    // A line in one piece learns its width from its layout; for pieces the measured widths do, and
    // nothing is laid out.
    if (line_.pieces.size() == 1) {
        return layoutOf(line_, line_.pieces.front()).lineAt(0).naturalTextWidth();
    }
    const Piece &last = line_.pieces.back();
    return last.x + last.width;
}

int LogLayouts::nextCursorPosition(int line, int column, QTextLayout::CursorMode mode)
{
    Entry &line_ = entry(line);
    Piece &piece = pieceAt(line_, column);
    return piece.start + layoutOf(line_, piece).nextCursorPosition(column - piece.start, mode);
}

int LogLayouts::previousCursorPosition(int line, int column, QTextLayout::CursorMode mode)
{
    if (column <= 0) {
        return 0;
    }
    Entry &line_ = entry(line);
    // Searching by column - 1 picks the piece that ends at the column: with a border at 1024,
    // column 1024 steps back into the first piece instead of sticking at the start of the second.
    Piece &piece = pieceAt(line_, column - 1);
    return piece.start + layoutOf(line_, piece).previousCursorPosition(column - piece.start, mode);
}

void LogLayouts::draw(QPainter *painter, int line, const QPointF &origin, const Drawing &drawing)
{
    const int caret = drawing.caret;
    const Preedit *preedit = drawing.preedit;
    Entry &line_ = entry(line);
    const int length = int(line_.text.size());
    qreal shift = 0; // what the input method's text pushes to the right
    for (std::size_t i = 0; i < line_.pieces.size(); ++i) {
        Piece &piece = line_.pieces[i];
        const int end = piece.start + piece.length;
        // At a border the caret belongs to the piece that starts there, so it is drawn once; only
        // the line's end belongs to the piece before it.
        const bool hasCaret =
            caret >= piece.start && (caret < end || (caret == end && end == length));
        const bool hasPreedit = hasCaret && preedit && !preedit->text.isEmpty();
        // Pieces out of view are skipped without a layout. A line in one piece is not, as its
        // width may not be known yet, nor is the piece with the input method's text, whose growth
        // shifts those after it.
        if (!hasPreedit
            && (piece.x + shift >= drawing.right
                || piece.x + shift + piece.width + drawing.caretWidth < drawing.left)
            && line_.pieces.size() > 1) {
            continue;
        }
        QList<QTextLayout::FormatRange> selections;
        // Clipped to the piece: a selection from 1000 to 1100 over pieces 0 to 1024 and 1024 to
        // 2048 gives 24 characters at 1000, then 76 at 0.
        const int from = std::max(drawing.selectedFrom, piece.start) - piece.start;
        const int to = std::min(drawing.selectedTo, end) - piece.start;
        if (to > from) {
            selections.append({from, to - from, drawing.selected});
        }
        const QPointF at = origin + QPointF(piece.x + shift, 0);
        if (!hasPreedit) {
            QTextLayout &layout = layoutOf(line_, piece);
            layout.draw(painter, at, selections);
            if (hasCaret && drawing.caretShown) {
                layout.drawCursor(painter, at, caret - piece.start, drawing.caretWidth);
            }
            continue;
        }
        // The input method's text is drawn into the piece, not kept with it.
        const int column = caret - piece.start;
        auto layout = makeLayout(line_.text.mid(piece.start, piece.length), [&](QTextLayout &l) {
            l.setPreeditArea(column, preedit->text);
            QList<QTextLayout::FormatRange> formats;
            for (QTextLayout::FormatRange range : preedit->formats) {
                range.start += column;
                formats.append(range);
            }
            l.setFormats(formats);
        });
        layout->draw(painter, at, selections);
        if (drawing.caretShown) {
            layout->drawCursor(painter, at, column + preedit->cursor, drawing.caretWidth);
        }
        // A piece 500 wide that grows to 540 pushes the later ones 40 to the right.
        shift = layout->lineAt(0).naturalTextWidth() - piece.width;
    }
}

void LogLayouts::linesChanged(int line, int removed, int added)
{
    // Counted from the bottom, the lines below the change stay where they
    // are; those above it move by what it added.
    const int firstChanged = m_lines.count() - line - added; // from the bottom
    const int lastChanged = firstChanged + removed - 1;      // before the change
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (entry->fromBottom >= firstChanged && entry->fromBottom <= lastChanged) {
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
}

LogLayouts::Entry &LogLayouts::entry(int line)
{
    const int fromBottom = m_lines.count() - 1 - line;
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [fromBottom](const Entry &e) { return e.fromBottom == fromBottom; });
    if (found != m_entries.end()) {
        m_entries.splice(m_entries.begin(), m_entries, found);
        return m_entries.front();
    }

    Entry made;
    made.fromBottom = fromBottom;
    made.text = m_lines.text(line);
    const int length = int(made.text.size());
    // Up to 2048 characters stay whole. An empty line still gets one piece, so the lookups can
    // rely on a first piece.
    if (length <= 2 * PieceLength) {
        Piece piece;
        piece.length = length;
        made.pieces.push_back(std::move(piece));
    } else {
        qreal x = 0;
        for (int start = 0; start < length;) {
            Piece piece;
            piece.start = start;
            piece.length = pieceEnd(made.text, start) - start;
            piece.x = x;
            // Measured now for the whole line, so that every piece has its x before any is laid
            // out.
            piece.width = m_measure(QStringView(made.text).mid(start, piece.length));
            x += piece.width;
            start += piece.length;
            made.pieces.push_back(std::move(piece));
        }
    }
    m_entries.push_front(std::move(made));
    trim();
    return m_entries.front();
}

LogLayouts::Piece &LogLayouts::pieceAt(Entry &entry, int column)
{
    // Finds the first piece that starts after the column and steps back one; the line's end thus
    // falls to the last piece.
    auto after = std::upper_bound(entry.pieces.begin(), entry.pieces.end(), column,
                                  [](int c, const Piece &piece) { return c < piece.start; });
    return after == entry.pieces.begin() ? entry.pieces.front() : *(after - 1);
}

LogLayouts::Piece &LogLayouts::pieceAtX(Entry &entry, qreal x)
{
    auto after = std::upper_bound(entry.pieces.begin(), entry.pieces.end(), x,
                                  [](qreal at, const Piece &piece) { return at < piece.x; });
    return after == entry.pieces.begin() ? entry.pieces.front() : *(after - 1);
}

QTextLayout &LogLayouts::layoutOf(Entry &entry, Piece &piece)
{
    if (!piece.layout) {
        // When the line would pass 32768 laid-out characters, all its layouts go first, so a
        // layout reference from an earlier call on the same line may no longer hold.
        if (entry.pieces.size() > 1 && entry.laidOut + piece.length > LaidOutPerLine) {
            for (Piece &other : entry.pieces) {
                other.layout.reset();
            }
            entry.laidOut = 0;
        }
        piece.layout = makeLayout(
            entry.pieces.size() == 1 ? entry.text : entry.text.mid(piece.start, piece.length));
        if (entry.pieces.size() == 1) {
            piece.width = piece.layout->lineAt(0).naturalTextWidth();
        }
        entry.laidOut += piece.length;
        trim();
    }
    return *piece.layout;
}

std::unique_ptr<QTextLayout>
LogLayouts::makeLayout(const QString &text, const std::function<void(QTextLayout &)> &prepare) const
{
    auto layout = std::make_unique<QTextLayout>(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Has to come before beginLayout(), so that the input method's text and formats are shaped
    // with the line.
    if (prepare) {
        prepare(*layout);
    }
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    textLine.setLeadingIncluded(true);
    textLine.setLineWidth(UnlimitedWidth);
    textLine.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

qsizetype LogLayouts::cost(const Entry &entry) const
{
    return BytesPerLine + 2 * entry.text.size() + qsizetype(entry.pieces.size() * sizeof(Piece))
        + BytesPerCharacter * entry.laidOut;
}

// Drops the lines used longest ago, never the one in use.
void LogLayouts::trim()
{
    qsizetype total = 0;
    int kept = 0;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        total += cost(*entry);
        ++kept;
        // The total runs from the newest entry, so the first one over a limit goes with everything
        // older; the front one stays even when it alone exceeds the budget.
        if (entry != m_entries.begin() && (total > Budget || kept > m_capacity)) {
            entry = m_entries.erase(entry, m_entries.end());
        } else {
            ++entry;
        }
    }
}
