#include "log_layouts.h"

#include "log_bidi.h"
#include "log_lines.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Wide enough for any line: lines never wrap.
constexpr qreal UnlimitedWidth = 8e6;
// A laid-out character keeps its glyphs, advances, offsets and attributes:
// about this many bytes, measured on the pane's own lines.
constexpr qsizetype BytesPerCharacter = 64;
constexpr qsizetype BytesPerLine = 1024;
constexpr qsizetype Budget = 8 * 1024 * 1024;
// Longer lines are laid out in pieces of about this length.
constexpr int PieceLength = 1024;
constexpr int ShortestPiece = PieceLength / 4;
constexpr int LongestPiece = 4 * PieceLength;
// Of a line in pieces, no more than this is kept laid out.
constexpr qsizetype LaidOutPerLine = 32 * PieceLength;
// Widths of pieces kept: those of a few lines of megabytes.
constexpr qsizetype MeasuredPieces = 16 * 1024;

// The code point that starts at a place, or 0 inside a surrogate pair.
char32_t codePointAt(QStringView text, int at)
{
    if (at < 0 || at >= text.size() || text.at(at).isLowSurrogate()) {
        return 0;
    }
    if (text.at(at).isHighSurrogate() && at + 1 < text.size()) {
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    }
    return text.at(at).unicode();
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a place lies inside a character as the user sees it. Flags and
// skin tones are kept whole: no piece ends between two regional indicators
// or before an emoji modifier.
bool joinsPrevious(QStringView text, int at)
{
    const char32_t c = text.at(at).unicode();
    if (text.at(at).isLowSurrogate() || QChar::isMark(c) || c == 0x200D
        || (c >= 0xFE00 && c <= 0xFE0F) || text.at(at - 1).unicode() == 0x200D) {
        return true;
    }
    const char32_t next = codePointAt(text, at);
    if (next >= 0x1F3FB && next <= 0x1F3FF) {
        return true;
    }
    return isRegionalIndicator(next) && at >= 2 && isRegionalIndicator(codePointAt(text, at - 2));
}

// A hash of the characters before a place.
std::uint32_t markBefore(QStringView text, int at)
{
    std::uint32_t hash = 0;
    for (int i = at - 2; i >= std::max(0, at - 10); --i) {
        hash = hash * 31 + text.at(i).unicode();
    }
    return (hash * 2654435761U) >> 22; // ten bits
}

// Where a piece of a long line ends, and whether it reads against the line
// (a run of the other direction). The ends depend only on the text around
// them, not on where the line's first piece began, so that an edit changes
// the piece it falls in and leaves the others as they were: after one blank
// in about 32, chosen by the characters before it (so words are shaped
// whole), or in a text without blanks after one character in about 1 024;
// never inside a character. So that the pieces keep the line's order when
// they are set side by side, a piece ends only between characters that both
// read with the line or both against it, or where a run of the other
// direction too long for one piece begins; and a piece of such a run ends
// where the run does.
std::pair<int, bool> pieceEnd(QStringView text, int start, bool rightToLeft)
{
    const int length = int(text.size());
    int last = std::min(length, start + LongestPiece);
    const LogBidi bidi(text, start, last, rightToLeft);
    const bool against = bidi.against(start);
    const auto boundary = [&](int at) { return !joinsPrevious(text, at); };
    const auto turns = [&](int at, bool toAgainst) {
        return bidi.against(at - 1) != toAgainst && bidi.against(at) == toAgainst && boundary(at);
    };
    int runEnds = -1;
    if (against) {
        for (int at = start + 1; at < last && runEnds < 0; ++at) {
            runEnds = turns(at, false) ? at : -1;
        }
    }
    if (start + PieceLength >= length) {
        return {runEnds >= 0 ? runEnds : length, against};
    }
    if (runEnds >= 0) {
        last = runEnds;
    }
    const auto even = [&](int at) {
        return bidi.against(at - 1) == against && bidi.against(at) == against && boundary(at);
    };
    for (int at = start + ShortestPiece; at < last; ++at) {
        const char16_t before = text.at(at - 1).unicode();
        if ((before == u' ' || before == u'\t') && markBefore(text, at) % 32 == 0 && even(at)) {
            return {at, against};
        }
    }
    for (int at = start + ShortestPiece; at < last; ++at) {
        if (markBefore(text, at) == 0 && even(at)) {
            return {at, against};
        }
    }
    if (runEnds >= 0) {
        return {runEnds, against};
    }
    if (!against) {
        for (int at = last - 1; at > start; --at) {
            if (turns(at, true)) {
                return {at, against};
            }
        }
    }
    for (int at = start + PieceLength; at < last; ++at) {
        if (even(at)) {
            return {at, against};
        }
    }
    int end = start + PieceLength;
    while (end < length && joinsPrevious(text, end)) {
        ++end;
    }
    return {end, against};
}

qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype size = std::min(a.size(), b.size());
    constexpr qsizetype Block = 256;
    qsizetype at = 0;
    while (at + Block <= size && std::memcmp(a.data() + at, b.data() + at, Block * 2) == 0) {
        at += Block;
    }
    while (at < size && a[at] == b[at]) {
        ++at;
    }
    return at;
}

qsizetype commonSuffix(QStringView a, QStringView b)
{
    const qsizetype size = std::min(a.size(), b.size());
    constexpr qsizetype Block = 256;
    qsizetype at = 0;
    while (at + Block <= size
           && std::memcmp(a.data() + a.size() - at - Block, b.data() + b.size() - at - Block,
                          Block * 2)
               == 0) {
        at += Block;
    }
    while (at < size && a[a.size() - at - 1] == b[b.size() - at - 1]) {
        ++at;
    }
    return at;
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
    const QFontMetricsF metrics(font);
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_fixedPitch = QFontInfo(font).fixedPitch();
    if (m_fixedPitch) {
        for (int code = 0; code < 256; ++code) {
            m_advances[std::size_t(code)] = metrics.horizontalAdvance(QChar(code));
        }
    }
    m_pieceWidths.clear();
    m_split.clear();
    m_splitText.clear();
    clear();
}

qreal LogLayouts::advance(QStringView text) const
{
    if (text.isEmpty()) {
        return 0;
    }
    if (m_fixedPitch) {
        qreal width = 0;
        bool plain = true;
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0xFF) {
                plain = false;
                break;
            }
            width += m_advances[code];
        }
        if (plain) {
            return width;
        }
    }
    // Laid out as the lines are, tab stops included.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    return QFontMetricsF(m_font).horizontalAdvance(text.toString(), option);
}

qreal LogLayouts::measure(QStringView text) const
{
    return m_measure ? m_measure(text) : advance(text);
}

qreal LogLayouts::lineWidth(QStringView text)
{
    const int length = int(text.size());
    if (length <= 2 * PieceLength) {
        return measure(text);
    }
    return split(text).back().x;
}

// The pieces of a long line, each with its start and its x, and its end as
// the last. Of the line measured before, as when it was edited, the pieces
// before and after the change are kept: only the changed ones are looked for
// and measured again.
const std::vector<LogLayouts::PieceEnd> &LogLayouts::split(QStringView text)
{
    const QStringView old = m_splitText;
    if (old == text && !m_split.empty()) {
        return m_split;
    }
    // The ends depend on the line's direction: one that turned keeps none.
    const bool rightToLeft = text.isRightToLeft();
    if (rightToLeft != m_splitRightToLeft) {
        m_split.clear();
        m_splitRightToLeft = rightToLeft;
    }
    const qsizetype length = text.size();
    const qsizetype prefix = m_split.empty() ? 0 : commonPrefix(old, text);
    const qsizetype suffix = m_split.empty() ? 0 : commonSuffix(old.mid(prefix), text.mid(prefix));
    const qsizetype delta = length - old.size();

    // A piece depends on the text from its start to its longest end, and a
    // few words beyond.
    std::vector<PieceEnd> pieces;
    std::size_t kept = 0;
    while (kept + 1 < m_split.size()
           && m_split[kept].start + LongestPiece + LogBidi::Context <= prefix) {
        pieces.push_back(m_split[kept++]);
    }
    qreal x = kept < m_split.size() ? m_split[kept].x : 0;
    for (int start = kept < m_split.size() ? m_split[kept].start : 0; start < length;) {
        // In the unchanged end, where an old piece began, the old ones follow.
        if (start > 0 && start - LogBidi::Context >= length - suffix) {
            const auto same = std::lower_bound(
                m_split.begin(), m_split.end(), start - delta,
                [](const PieceEnd &piece, qsizetype at) { return piece.start < at; });
            if (same != m_split.end() && same->start == start - delta) {
                const qreal shift = x - same->x;
                for (auto piece = same; piece != m_split.end(); ++piece) {
                    pieces.push_back({int(piece->start + delta), piece->x + shift, piece->against});
                }
                break;
            }
        }
        const auto [end, against] = pieceEnd(text, start, rightToLeft);
        pieces.push_back({start, x, against});
        x += pieceWidth(text.mid(start, end - start));
        start = end;
    }
    if (pieces.empty() || pieces.back().start != length) {
        pieces.push_back({int(length), x});
    }
    m_split = std::move(pieces);
    m_splitText = text.toString();
    return m_split;
}

qreal LogLayouts::pieceWidth(QStringView piece)
{
    // Keyed by a hash: two pieces of one hash in one font are all but impossible.
    const std::size_t key = qHash(piece, std::size_t(piece.size()));
    const auto found = m_pieceWidths.constFind(key);
    if (found != m_pieceWidths.constEnd()) {
        return *found;
    }
    const qreal width = measure(piece);
    if (m_pieceWidths.size() >= MeasuredPieces) {
        m_pieceWidths.clear();
    }
    m_pieceWidths.insert(key, width);
    return width;
}

void LogLayouts::setCapacity(int lines)
{
    m_capacity = std::max(1, lines);
    trim();
}

qreal LogLayouts::x(int line, int column)
{
    Entry &line_ = entry(line);
    Piece &piece = pieceAt(line_, column);
    return piece.visualX + layoutOf(line_, piece).lineAt(0).cursorToX(column - piece.start);
}

int LogLayouts::column(int line, qreal x)
{
    Entry &line_ = entry(line);
    Piece &piece = pieceAtX(line_, x);
    return piece.start + layoutOf(line_, piece).lineAt(0).xToCursor(x - piece.visualX);
}

qreal LogLayouts::width(int line)
{
    Entry &line_ = entry(line);
    if (line_.pieces.size() == 1) {
        return layoutOf(line_, line_.pieces.front()).lineAt(0).naturalTextWidth();
    }
    return piecesWidth(line_);
}

// No piece ends inside a character, so a character's edges are its piece's.
int LogLayouts::nextCharacter(int line, int column)
{
    Entry &line_ = entry(line);
    Piece &piece = pieceAt(line_, column);
    return piece.start + layoutOf(line_, piece).nextCursorPosition(column - piece.start);
}

int LogLayouts::previousCharacter(int line, int column)
{
    if (column <= 0) {
        return 0;
    }
    Entry &line_ = entry(line);
    Piece &piece = pieceAt(line_, column - 1);
    return piece.start + layoutOf(line_, piece).previousCursorPosition(column - piece.start);
}

void LogLayouts::draw(QPainter *painter, int line, const QPointF &origin, const Drawing &drawing)
{
    const int caret = drawing.caret;
    Entry &line_ = entry(line);
    const int length = int(line_.text.size());
    const auto hasCaret = [&](const Piece &piece) {
        const int end = piece.start + piece.length;
        return caret >= piece.start && (caret < end || (caret == end && end == length));
    };
    // The input method's text is drawn into the piece with the caret, not
    // kept with it, and pushes what stands right of that piece further right.
    const Preedit *preedit = drawing.preedit;
    const Piece *composing = nullptr;
    std::unique_ptr<QTextLayout> composed;
    qreal grown = 0;
    if (preedit && !preedit->text.isEmpty()) {
        const auto found = std::find_if(line_.pieces.begin(), line_.pieces.end(), hasCaret);
        if (found != line_.pieces.end()) {
            composing = &*found;
            const int column = caret - found->start;
            composed = makeLayout(line_.text.mid(found->start, found->length),
                                  directionOf(line_, *found), [&](QTextLayout &l) {
                                      l.setPreeditArea(column, preedit->text);
                                      QList<QTextLayout::FormatRange> formats;
                                      for (QTextLayout::FormatRange range : preedit->formats) {
                                          range.start += column;
                                          formats.append(range);
                                      }
                                      l.setFormats(formats);
                                  });
            grown = composed->lineAt(0).naturalTextWidth() - found->width;
        }
    }
    for (Piece &piece : line_.pieces) {
        const qreal x =
            piece.visualX + (composing && piece.visualX > composing->visualX ? grown : 0);
        const bool isComposing = &piece == composing;
        if (!isComposing && line_.pieces.size() > 1
            && (x >= drawing.right || x + piece.width + drawing.caretWidth < drawing.left)) {
            continue;
        }
        QList<QTextLayout::FormatRange> selections;
        const int from = std::max(drawing.selectedFrom, piece.start) - piece.start;
        const int to = std::min(drawing.selectedTo, piece.start + piece.length) - piece.start;
        if (to > from) {
            selections.append({from, to - from, drawing.selected});
        }
        const QPointF at = origin + QPointF(x, 0);
        QTextLayout &layout = isComposing ? *composed : layoutOf(line_, piece);
        layout.draw(painter, at, selections);
        if (isComposing && drawing.caretShown) {
            layout.drawCursor(painter, at, caret - piece.start + preedit->cursor,
                              drawing.caretWidth);
        } else if (hasCaret(piece) && drawing.caretShown) {
            layout.drawCursor(painter, at, caret - piece.start, drawing.caretWidth);
        }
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
    if (length <= 2 * PieceLength) {
        Piece piece;
        piece.length = length;
        made.pieces.push_back(std::move(piece));
    } else {
        const std::vector<PieceEnd> &ends = split(made.text);
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
            Piece piece;
            piece.start = ends[i].start;
            piece.length = ends[i + 1].start - ends[i].start;
            piece.x = ends[i].x;
            piece.width = ends[i + 1].x - ends[i].x;
            piece.against = ends[i].against;
            made.pieces.push_back(std::move(piece));
        }
        made.rightToLeft = m_splitRightToLeft;
        place(made);
    }
    m_entries.push_front(std::move(made));
    trim();
    return m_entries.front();
}

LogLayouts::Piece &LogLayouts::pieceAt(Entry &entry, int column)
{
    auto after = std::upper_bound(entry.pieces.begin(), entry.pieces.end(), column,
                                  [](int c, const Piece &piece) { return c < piece.start; });
    return after == entry.pieces.begin() ? entry.pieces.front() : *(after - 1);
}

LogLayouts::Piece &LogLayouts::pieceAtX(Entry &entry, qreal x)
{
    Piece *nearest = &entry.pieces.front();
    qreal distance = std::numeric_limits<qreal>::max();
    for (Piece &piece : entry.pieces) {
        const qreal away = std::max({piece.visualX - x, x - piece.visualX - piece.width, qreal(0)});
        if (away < distance) {
            nearest = &piece;
            distance = away;
        }
    }
    return *nearest;
}

// Where the pieces stand on screen. Counted along the line's direction, they
// follow each other, except that the pieces of a run of the other direction
// follow each other the other way; a line that reads right to left starts at
// the right.
void LogLayouts::place(Entry &entry)
{
    const qreal total = piecesWidth(entry);
    auto piece = entry.pieces.begin();
    while (piece != entry.pieces.end()) {
        auto runEnd = piece + 1;
        while (piece->against && runEnd != entry.pieces.end() && runEnd->against) {
            ++runEnd;
        }
        const qreal from = piece->x;
        const qreal to = (runEnd - 1)->x + (runEnd - 1)->width;
        for (; piece != runEnd; ++piece) {
            const qreal along = piece->against ? from + to - piece->x - piece->width : piece->x;
            piece->visualX = entry.rightToLeft ? total - along - piece->width : along;
        }
    }
}

qreal LogLayouts::piecesWidth(const Entry &entry)
{
    const Piece &last = entry.pieces.back();
    return last.x + last.width;
}

QTextLayout &LogLayouts::layoutOf(Entry &entry, Piece &piece)
{
    if (!piece.layout) {
        if (entry.pieces.size() > 1 && entry.laidOut + piece.length > LaidOutPerLine) {
            for (Piece &other : entry.pieces) {
                other.layout.reset();
            }
            entry.laidOut = 0;
        }
        piece.layout = makeLayout(
            entry.pieces.size() == 1 ? entry.text : entry.text.mid(piece.start, piece.length),
            directionOf(entry, piece));
        if (entry.pieces.size() == 1) {
            piece.width = piece.layout->lineAt(0).naturalTextWidth();
        }
        entry.laidOut += piece.length;
        trim();
    }
    return *piece.layout;
}

// A piece reads the way its line does, or in a run of the other direction,
// the way the run does, whatever it starts with.
Qt::LayoutDirection LogLayouts::directionOf(const Entry &entry, const Piece &piece)
{
    if (entry.pieces.size() == 1) {
        return Qt::LayoutDirectionAuto;
    }
    return entry.rightToLeft != piece.against ? Qt::RightToLeft : Qt::LeftToRight;
}

std::unique_ptr<QTextLayout>
LogLayouts::makeLayout(const QString &text, Qt::LayoutDirection direction,
                       const std::function<void(QTextLayout &)> &prepare) const
{
    auto layout = std::make_unique<QTextLayout>(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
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
        if (entry != m_entries.begin() && (total > Budget || kept > m_capacity)) {
            entry = m_entries.erase(entry, m_entries.end());
        } else {
            ++entry;
        }
    }
}
