/*
 * Shows and edits a text of unwrapped lines in a scroll area, built so that lines can be put on
 * top cheaply. The text and the measured widths are in m_lines, and the selection runs between
 * m_anchor and m_cursor, which are equal when nothing is selected. Typing, pasting and deleting
 * all end in replaceRange, which changes the lines, then the scroll bars, then the caret, and then
 * emits textChanged. Painting, hit testing and caret steps share the laid-out lines that layoutOf
 * caches. The vertical scroll bar counts lines and the horizontal one pixels, and both are read
 * afresh at each paint.
 */
#include "log_text_edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// The room Qt's own text boxes leave around their text.
constexpr int Margin = 4;
constexpr int CaretWidth = 1;
// Wide enough for any line: lines never wrap.
constexpr qreal UnlimitedWidth = 8e6;

// Lets splitLines return ordinary one-line text as it is, without copying and normalizing it.
bool hasLineBreak(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
            || c == QChar::LineSeparator;
    });
}

// The lines of a text as typed, pasted or logged, whatever its line breaks.
QStringList splitLines(const QString &text)
{
    if (!hasLineBreak(text)) {
        return {text};
    }
    QString normalized = text;
    // Pairs go first: were the lone carriage returns replaced before them, "a\r\nb" would become
    // three lines with an empty one in the middle.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    normalized.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Empty parts are kept, so "a\n" gives "a" and an empty line, and there is at least one part
    // for callers to take as first and last.
    return normalized.split(QLatin1Char('\n'));
}

// Marks count as part of a word so that a letter followed by a combining accent is not split by a
// double click.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

// Text that a key press types into the box: printable, and not a Ctrl
// shortcut (Ctrl+Alt is AltGr on some keyboards and types).
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        return false;
    }
    // Return and Backspace carry control characters as their text and fail here. All characters
    // are tested, as one event can carry several when key presses are compressed.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() || c == QLatin1Char('\t'); });
}

enum class Step {
    NextCharacter,
    PreviousCharacter,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
};

// One caret step with the two standard keys that ask for it, with and without extending the
// selection.
struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Step step;
};

const KeyMove KeyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::NextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::PreviousCharacter},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::StartOfText},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::EndOfText},
};

// Read by event to claim these keys before the window's shortcuts get them. What each one does is
// decided in editByKey.
const QKeySequence::StandardKey EditKeys[] = {
    QKeySequence::SelectAll,
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

} // namespace

LogTextEdit::LogTextEdit(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    m_lines.insert(0, QStringView(), 0);
}

LogTextEdit::~LogTextEdit() = default;

void LogTextEdit::prependLine(const QString &text)
{
    const QStringList parts = splitLines(text);
    if (lineCount() == 1 && m_lines.length(0) == 0) {
        // The empty line of an empty box takes the text; a caret there ends up after it.
        m_lines.clear();
        m_cursor = m_anchor = {int(parts.size()) - 1, int(parts.last().size())};
    } else {
        m_cursor.line += int(parts.size());
        m_anchor.line += int(parts.size());
    }
    if (parts.size() == 1) {
        // One line takes the short way, without a list of widths, as this is the usual case for a
        // log.
        m_lines.insert(0, text, measure(text));
    } else {
        QList<int> widths;
        for (const QString &part : parts) {
            widths.append(measure(part));
        }
        m_lines.insert(0, parts, widths);
    }
    // The scroll bar's value is not moved along with the text, so a pane scrolled to the top
    // brings the new line into view.
    updateScrollBars();
    viewport()->update();
    emit textChanged();
}

QString LogTextEdit::toPlainText() const
{
    // One line break between each pair of lines, so one fewer than the lines. Knowing the size
    // beforehand saves growing the string again and again.
    qsizetype size = lineCount() - 1;
    for (int line = 0; line < lineCount(); ++line) {
        size += m_lines.length(line);
    }
    QString text;
    text.reserve(size);
    for (int line = 0; line < lineCount(); ++line) {
        if (line > 0) {
            text.append(QLatin1Char('\n'));
        }
        m_lines.appendText(line, text);
    }
    return text;
}

void LogTextEdit::setPlainText(const QString &text)
{
    // splitLines gives one empty part for an empty text, so clear(), which comes through here,
    // leaves one empty line and not none.
    const QStringList parts = splitLines(text);
    QList<int> widths;
    for (const QString &part : parts) {
        widths.append(measure(part));
    }
    m_lines.clear();
    m_lines.insert(0, parts, widths);
    // The old positions may lie beyond the new text, so they are reset before anything below can
    // use them.
    m_cursor = m_anchor = {};
    m_wantedX = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit textChanged();
}

void LogTextEdit::clear()
{
    setPlainText(QString());
}

void LogTextEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void LogTextEdit::setCursorPosition(Position position, bool keepAnchor)
{
    // Callers may pass any position; one outside the text is moved to the nearest line and column
    // that exist.
    m_cursor = clamped(position);
    if (!keepAnchor) {
        m_anchor = m_cursor;
    }
    // Any move ends a run of up and down steps, so the remembered x is dropped. moveByKey puts it
    // back after its own vertical moves.
    m_wantedX = -1;
    caretMoved();
}

QRect LogTextEdit::cursorRect(Position position) const
{
    position = clamped(position);
    const qreal x = Margin - horizontalScrollBar()->value() + xOf(position);
    const int y = Margin + (position.line - topLine()) * lineHeight();
    return QRect(qFloor(x), y, CaretWidth, lineHeight());
}

QString LogTextEdit::selectedText() const
{
    const Position start = selectionStart();
    const Position end = selectionEnd();
    if (start.line == end.line) {
        // Within one line both columns count from the same start, so the length is their
        // difference. Across lines, the first gives its tail, the last its head, and those between
        // are taken whole.
        return m_lines.text(start.line).mid(start.column, end.column - start.column);
    }
    QString text = m_lines.text(start.line).mid(start.column);
    for (int line = start.line + 1; line < end.line; ++line) {
        text.append(QLatin1Char('\n'));
        m_lines.appendText(line, text);
    }
    text.append(QLatin1Char('\n'));
    text.append(m_lines.text(end.line).left(end.column));
    return text;
}

// Replaces the selection, or inserts at the caret when there is none; an empty text deletes the
// selection. It does not look at m_readOnly, so the paths that start from the user check it before
// coming here.
void LogTextEdit::insertPlainText(const QString &text)
{
    replaceRange(selectionStart(), selectionEnd(), text);
}

void LogTextEdit::selectAll()
{
    m_anchor = {};
    // The caret goes to the end, so the pane scrolls down to the last line.
    m_cursor = {lineCount() - 1, m_lines.length(lineCount() - 1)};
    m_wantedX = -1;
    caretMoved();
    offerSelection();
}

void LogTextEdit::copy()
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void LogTextEdit::cut()
{
    if (hasSelection() && !m_readOnly) {
        // Copied first, since the selection is gone once the text is replaced.
        copy();
        insertPlainText(QString());
    }
}

void LogTextEdit::paste()
{
    if (m_readOnly) {
        return;
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
        insertPlainText(text);
    }
}

// The width of a line in whole pixels, rounded up so that the horizontal scroll range is not short
// of the last fraction. It has to be taken again for every line when the font changes.
int LogTextEdit::measure(QStringView text) const
{
    if (text.isEmpty()) {
        return 0;
    }
    ensureMetrics();
    // In a fixed-pitch font, printable Latin-1 text is the sum of its stored advances: 11
    // characters of 7.2 make 79.2, kept as 80. A tab, a control character or anything above 0xFF
    // ends the shortcut, as its width cannot be read from the table.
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
            return qCeil(width);
        }
    }
    // Laid out as the pane lays out its lines, tab stops included.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    return qCeil(QFontMetricsF(font()).horizontalAdvance(text.toString(), option));
}

// Fills the line height and the advances on first use after a font change, so that each line
// measured does not ask the font again.
void LogTextEdit::ensureMetrics() const
{
    if (m_metricsKnown) {
        return;
    }
    m_metricsKnown = true;
    const QFontMetricsF metrics(font());
    // At least 1, because other methods divide by the line height.
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_fixedPitch = QFontInfo(font()).fixedPitch();
    // measure reads the table for fixed-pitch fonts only, so it is left unfilled for others.
    if (m_fixedPitch) {
        for (int code = 0; code < 256; ++code) {
            m_advances[std::size_t(code)] = metrics.horizontalAdvance(QChar(code));
        }
    }
}

int LogTextEdit::lineHeight() const
{
    ensureMetrics();
    return m_lineHeight;
}

void LogTextEdit::fontChanged()
{
    m_metricsKnown = false;
    // The cache finds layouts by text alone, so those made with the old font would still be found
    // and drawn.
    m_layouts.clear();
    for (int line = 0; line < lineCount(); ++line) {
        // An empty line is 0 wide in any font and needs no new measure.
        if (m_lines.length(line) > 0) {
            const QString text = m_lines.text(line);
            m_lines.replace(line, text, measure(text));
        }
    }
    if (isVisible()) {
        updateScrollBars();
        viewport()->update();
    }
}

// Puts a text in place of all between two positions, where from must not come after to. Lines that
// exist before and after are replaced in place, and only the difference in number is inserted or
// removed.
void LogTextEdit::replaceRange(Position from, Position to, const QString &text)
{
    // What stays of the first and last line is saved before either is overwritten.
    const QString head = m_lines.text(from.line).left(from.column);
    const QString tail = m_lines.text(to.line).mid(to.column);
    QStringList parts = splitLines(text);
    // Counted before head and tail are joined on. Putting "X" over columns 1 to 3 of "abcd" gives
    // "aXd" with the caret at 1 + 1 = 2; putting "X\nY" there gives "aX" and "Yd" with the caret
    // at column 1 of the second line.
    const int caretColumn = int(parts.last().size()) + (parts.size() == 1 ? int(head.size()) : 0);
    parts.first().prepend(head);
    parts.last().append(tail);

    const int oldCount = to.line - from.line + 1;
    const int common = std::min(oldCount, int(parts.size()));
    for (int i = 0; i < common; ++i) {
        m_lines.replace(from.line + i, parts[i], measure(parts[i]));
    }
    if (parts.size() > oldCount) {
        const QStringList added = parts.mid(common);
        QList<int> widths;
        for (const QString &part : added) {
            widths.append(measure(part));
        }
        m_lines.insert(from.line + common, added, widths);
    } else if (oldCount > common) {
        m_lines.remove(from.line + common, oldCount - common);
    }

    m_cursor = m_anchor = {from.line + int(parts.size()) - 1, caretColumn};
    m_wantedX = -1;
    // The ranges come before caretMoved: a scroll bar limits its value to its range, so a caret on
    // a line just added at the bottom could not be scrolled to with the old one.
    updateScrollBars();
    caretMoved();
    emit textChanged();
}

// The layout of a line from the cache, or a new one put at its front. Layouts are found by text,
// so equal lines share one and an edited line simply finds no match. The reference is good until a
// later call drops the layout or the font changes.
QTextLayout &LogTextEdit::layoutOf(int line) const
{
    const QString text = m_lines.text(line);
    const auto found =
        std::find_if(m_layouts.begin(), m_layouts.end(),
                     [&text](const CachedLayout &cached) { return cached.text == text; });
    if (found != m_layouts.end()) {
        // Moves the match to the front and the ones before it back by one, which keeps the least
        // recently used at the end.
        std::rotate(m_layouts.begin(), found, found + 1);
        return *m_layouts.front().layout;
    }

    auto layout = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    // One line is made and, without wrapping, it holds the whole text. The other methods therefore
    // read lineAt(0), for an empty text too.
    QTextLine textLine = layout->createLine();
    textLine.setLeadingIncluded(true);
    textLine.setLineWidth(UnlimitedWidth);
    textLine.setPosition(QPointF(0, 0));
    layout->endLayout();

    // Room for the lines on screen twice over: a repaint or a scroll by a page finds them all.
    const std::size_t keep = std::size_t(2 * (fullyVisibleLines() + 2));
    if (m_layouts.size() >= keep) {
        // Drops the least recently used and leaves a place for the new one. With 40 lines in view,
        // keep is 84, so 83 stay. More than one can go when the pane has become smaller.
        m_layouts.resize(keep - 1);
    }
    m_layouts.insert(m_layouts.begin(), CachedLayout {text, std::move(layout)});
    return *m_layouts.front().layout;
}

qreal LogTextEdit::xOf(Position position) const
{
    return layoutOf(position.line).lineAt(0).cursorToX(position.column);
}

LogTextEdit::Position LogTextEdit::positionAt(const QPoint &point) const
{
    // Rounded down, not toward zero, so that a point above the first row gives -1 and not 0. A
    // drag past the top edge then reaches the line above, and the caret moving there scrolls it
    // into view.
    const int row = int(std::floor(double(point.y() - Margin) / lineHeight()));
    const int line = std::clamp(topLine() + row, 0, lineCount() - 1);
    // Undoes the margin and the scroll offset that cursorRect applies.
    const qreal x = point.x() - Margin + horizontalScrollBar()->value();
    return {line, layoutOf(line).lineAt(0).xToCursor(x)};
}

LogTextEdit::Position LogTextEdit::clamped(Position position) const
{
    const int line = std::clamp(position.line, 0, lineCount() - 1);
    return {line, std::clamp(position.column, 0, m_lines.length(line))};
}

LogTextEdit::Position LogTextEdit::nextCharacter(Position position, bool byWord) const
{
    if (position.column >= m_lines.length(position.line)) {
        // From the end of a line, a step by character or by word goes to the start of the next. At
        // the end of the text the position comes back unchanged, which deleteOrSelect takes as
        // nothing to delete.
        return position.line + 1 < lineCount() ? Position {position.line + 1, 0} : position;
    }
    const QTextLayout::CursorMode mode =
        byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    // The layout does the stepping, so the caret does not stop inside a surrogate pair or between
    // a letter and its combining mark.
    return {position.line, layoutOf(position.line).nextCursorPosition(position.column, mode)};
}

LogTextEdit::Position LogTextEdit::previousCharacter(Position position, bool byWord) const
{
    if (position.column == 0) {
        return position.line > 0 ? Position {position.line - 1, m_lines.length(position.line - 1)}
                                 : position;
    }
    const QTextLayout::CursorMode mode =
        byWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    return {position.line, layoutOf(position.line).previousCursorPosition(position.column, mode)};
}

LogTextEdit::Position LogTextEdit::verticalMove(Position position, int lines)
{
    // The x is taken once, at the first of a run of vertical moves, and is negative when none is
    // remembered. Going down from column 40 through a line of 5 characters therefore comes back to
    // column 40 on the next long line.
    if (m_wantedX < 0) {
        m_wantedX = xOf(position);
    }
    // Beyond the first or last line the caret stays on that line, at the remembered x.
    const int line = std::clamp(position.line + lines, 0, lineCount() - 1);
    return {line, layoutOf(line).lineAt(0).xToCursor(m_wantedX)};
}

bool LogTextEdit::moveByKey(QKeyEvent *event)
{
    for (const KeyMove &move : KeyMoves) {
        // Tested first, so a key that selects keeps the anchor where it is. Without it,
        // setCursorPosition brings the anchor along and the selection ends.
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move)) {
            continue;
        }
        const int page = fullyVisibleLines();
        Position target = m_cursor;
        switch (move.step) {
        case Step::NextCharacter:
        case Step::NextWord:
            target = nextCharacter(m_cursor, move.step == Step::NextWord);
            break;
        case Step::PreviousCharacter:
        case Step::PreviousWord:
            target = previousCharacter(m_cursor, move.step == Step::PreviousWord);
            break;
        case Step::NextLine:
        case Step::PreviousLine:
        case Step::NextPage:
        case Step::PreviousPage: {
            const bool byPage = move.step == Step::NextPage || move.step == Step::PreviousPage;
            const bool down = move.step == Step::NextLine || move.step == Step::NextPage;
            const int lines = (byPage ? page : 1) * (down ? 1 : -1);
            target = verticalMove(m_cursor, lines);
            if (byPage) {
                // The view scrolls by as many lines as the caret moves, which keeps the caret on
                // the same row of the pane unless the text ends first.
                verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
            }
            // setCursorPosition forgets the wanted x, so it is saved here and put back for the
            // next vertical move.
            const qreal keptX = m_wantedX;
            setCursorPosition(target, select);
            m_wantedX = keptX;
            return true;
        }
        case Step::StartOfLine:
            target = {m_cursor.line, 0};
            break;
        case Step::EndOfLine:
            target = {m_cursor.line, m_lines.length(m_cursor.line)};
            break;
        case Step::StartOfText:
            target = {};
            break;
        case Step::EndOfText:
            target = {lineCount() - 1, m_lines.length(lineCount() - 1)};
            break;
        }
        setCursorPosition(target, select);
        return true;
    }
    return false;
}

bool LogTextEdit::editByKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    // Selecting and copying are done above, as they leave the text alone. From here on a key
    // changes the text, and a read-only box leaves it to the base class.
    if (m_readOnly) {
        return false;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Delete)) {
        deleteOrSelect(nextCharacter(m_cursor, false));
    } else if (event->key() == Qt::Key_Backspace
               && !(event->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier)) {
        deleteOrSelect(previousCharacter(m_cursor, false));
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteOrSelect(previousCharacter(m_cursor, true));
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteOrSelect(nextCharacter(m_cursor, true));
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        const int end = m_lines.length(m_cursor.line);
        // At the end of a line the key takes out the line break, joining the next line to this
        // one.
        deleteOrSelect(m_cursor.column < end ? Position {m_cursor.line, end}
                                             : nextCharacter(m_cursor, false));
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)
               || event->matches(QKeySequence::InsertLineSeparator)) {
        insertPlainText(QStringLiteral("\n"));
    } else if (isTypedText(event)) {
        insertPlainText(event->text());
    } else {
        return false;
    }
    return true;
}

// A selection is deleted as it stands; without one, the text between the
// caret and the other place.
void LogTextEdit::deleteOrSelect(Position other)
{
    if (hasSelection()) {
        insertPlainText(QString());
    } else if (other != m_cursor) {
        // The other place can be on either side of the caret, and replaceRange needs the earlier
        // one first.
        replaceRange(std::min(m_cursor, other), std::max(m_cursor, other), QString());
    }
}

void LogTextEdit::selectWordAt(Position position)
{
    const QString text = m_lines.text(position.line);
    int start = position.column;
    int end = position.column;
    // The character after the position or, at the end of the line, the one before it. In "foo
    // bar", column 7 looks at the "r" and selects columns 4 to 7. An empty line gives -1 and
    // selects nothing.
    const int at = start < text.size() ? start : start - 1;
    if (at >= 0 && isWordCharacter(text[at])) {
        start = end = at;
        while (start > 0 && isWordCharacter(text[start - 1])) {
            --start;
        }
        while (end < text.size() && isWordCharacter(text[end])) {
            ++end;
        }
    } else if (at >= 0) {
        // A blank or a sign is selected alone: column 3 of "foo bar" selects just the blank.
        start = at;
        end = at + 1;
    }
    m_anchor = {position.line, start};
    m_cursor = {position.line, end};
    m_wantedX = -1;
    caretMoved();
}

int LogTextEdit::topLine() const
{
    return verticalScrollBar()->value();
}

int LogTextEdit::fullyVisibleLines() const
{
    // A viewport 200 high with lines of 16 shows (200 - 8) / 16 = 12 of them. It is never below 1,
    // so that paging moves the caret even in a tiny pane.
    return std::max(1, (viewport()->height() - 2 * Margin) / lineHeight());
}

void LogTextEdit::updateScrollBars()
{
    const int page = fullyVisibleLines();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(page);
    vertical->setRange(0, std::max(0, lineCount() - page));
    const int width = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(width);
    // The widest line, the margins and the caret after its end must fit: 1000 + 8 + 1 in a
    // viewport of 400 gives a range of 609.
    horizontal->setRange(0, std::max(0, m_lines.maximumWidth() + 2 * Margin + CaretWidth - width));
}

// Scrolls by as little as brings the caret into view, and not at all when it is there already.
void LogTextEdit::ensureCursorVisible()
{
    QScrollBar *vertical = verticalScrollBar();
    const int page = fullyVisibleLines();
    if (m_cursor.line < vertical->value()) {
        vertical->setValue(m_cursor.line);
    } else if (m_cursor.line >= vertical->value() + page) {
        vertical->setValue(m_cursor.line - page + 1);
    }
    QScrollBar *horizontal = horizontalScrollBar();
    const int x = qRound(xOf(m_cursor));
    // The span of x in which the caret keeps clear of both margins. In a viewport of 400 it is
    // 391, so a caret at 500 scrolls to 109.
    const int room = std::max(0, viewport()->width() - 2 * Margin - CaretWidth);
    if (x < horizontal->value()) {
        horizontal->setValue(x);
    } else if (x > horizontal->value() + room) {
        horizontal->setValue(x - room);
    }
}

void LogTextEdit::restartBlink()
{
    // Starts with the caret shown, so it stays visible while it is being moved or typed at.
    m_caretShown = hasFocus();
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a whole cycle, so 1000 ms switches the caret every 500. A time below 2
    // would halve to a timer of 0; the caret then stays on without blinking.
    if (m_caretShown && flashTime >= 2) {
        m_blink.start(flashTime / 2, this);
    } else {
        m_blink.stop();
    }
}

// The common end of every caret change. m_cursor must be set and the scroll ranges up to date
// before it is called.
void LogTextEdit::caretMoved()
{
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

// Called when a selection is complete, such as at the end of a drag, and not at each mouse move,
// since it builds the whole selected text.
void LogTextEdit::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void LogTextEdit::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int top = topLine();
    const int first = top + std::max(0, (area.top() - Margin) / lineHeight());
    const int last =
        std::min(lineCount() - 1, top + std::max(0, area.bottom() - Margin) / lineHeight());
    const qreal left = Margin - horizontalScrollBar()->value();
    const Position start = selectionStart();
    const Position end = selectionEnd();

    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));

    for (int line = first; line <= last; ++line) {
        QTextLayout &layout = layoutOf(line);
        const QPointF origin(left, Margin + (line - top) * lineHeight());
        QList<QTextLayout::FormatRange> selections;
        if (hasSelection() && start.line <= line && line <= end.line) {
            const int from = line == start.line ? start.column : 0;
            const int to = line == end.line ? end.column : m_lines.length(line);
            // An empty line inside the selection has no characters to mark and shows only the
            // blank painted below.
            if (to > from) {
                selections.append({from, to - from, selected});
            }
            if (line < end.line) {
                // The selected line break shows as a blank's width after the text.
                const qreal x = origin.x() + layout.lineAt(0).naturalTextWidth();
                painter.fillRect(QRectF(x, origin.y(),
                                        QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')),
                                        lineHeight()),
                                 selected.background());
            }
        }
        layout.draw(&painter, origin, selections);
        if (line == m_cursor.line && m_caretShown) {
            layout.drawCursor(&painter, origin, m_cursor.column, CaretWidth);
        }
    }
}

void LogTextEdit::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both the number of lines in a page and the horizontal range come from the size of the
    // viewport.
    updateScrollBars();
}

void LogTextEdit::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool LogTextEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the box acts on are its own, not the window's shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool own =
            std::any_of(std::begin(KeyMoves), std::end(KeyMoves),
                        [key](const KeyMove &move) {
                            return key->matches(move.move) || key->matches(move.select);
                        })
            || std::any_of(std::begin(EditKeys), std::end(EditKeys),
                           [key](QKeySequence::StandardKey edit) { return key->matches(edit); })
            // Plain typing only: Ctrl+Alt types on some keyboards, but as a
            // shortcut of the window it is the window's.
            || (!m_readOnly && !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
                && isTypedText(key));
        if (own) {
            // Nothing is edited yet: accepting makes Qt send the key again as an ordinary press,
            // which reaches keyPressEvent.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Tab types a tab, as in any plain text box, rather than moving the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Moves are tried before edits. A key neither of them takes goes on to the base class.
    if (moveByKey(event) || editByKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text goes in, replacing the selection as typed text does.
    if (!m_readOnly && !event->commitString().isEmpty()) {
        insertPlainText(event->commitString());
    }
    event->accept();
}

QVariant LogTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle:
        // cursorRect counts from the viewport, but the input method expects the coordinates of the
        // whole widget.
        return QRectF(cursorRect(m_cursor)).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return m_cursor.column;
    case Qt::ImAnchorPosition:
        // The input method is given the caret's line as the surrounding text, and positions are
        // columns in it. An anchor on another line has no column there, so the caret's own is
        // given, and the current selection is reported as empty.
        return m_anchor.line == m_cursor.line ? m_anchor.column : m_cursor.column;
    case Qt::ImSurroundingText:
        return m_lines.text(m_cursor.line);
    case Qt::ImCurrentSelection:
        return m_anchor.line == m_cursor.line ? selectedText() : QString();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogTextEdit::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // With Shift the anchor stays, so the click extends the selection to the pointer.
        setCursorPosition(positionAt(point), event->modifiers() & Qt::ShiftModifier);
        m_selecting = true;
    } else if (event->button() == Qt::MiddleButton && !m_readOnly
               && QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // Drops any selection and puts the caret under the pointer, so the text is inserted there
        // and replaces nothing.
        setCursorPosition(positionAt(point));
        if (!text.isEmpty()) {
            insertPlainText(text);
        }
    }
    event->accept();
}

void LogTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    // m_selecting is set by a left press in the text, so moves that follow any other press select
    // nothing.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    setCursorPosition(positionAt(event->position().toPoint()), true);
}

void LogTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        offerSelection();
    }
}

void LogTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // m_selecting stays false here, so moving the pointer slightly before the button is
        // released does not change the selected word.
        selectWordAt(positionAt(event->position().toPoint()));
        offerSelection();
    }
}

void LogTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu has to outlive this method; it deletes itself when it
    // closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this, menu](const QString &text, QKeySequence::StandardKey key, bool enabled,
                                  auto action) {
        QAction *item = menu->addAction(text);
        item->setShortcut(key);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    // What is enabled is settled as the menu opens, from the selection, the clipboard and
    // m_readOnly at that moment.
    const bool editable = !m_readOnly;
    add(tr("Cu&t"), QKeySequence::Cut, editable && hasSelection(), [this] { cut(); });
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    add(tr("&Paste"), QKeySequence::Paste,
        editable && !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    add(tr("Delete"), QKeySequence::UnknownKey, editable && hasSelection(),
        [this] { insertPlainText(QString()); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, lineCount() > 1 || m_lines.length(0) > 0,
        [this] { selectAll(); });
    menu->popup(event->globalPos());
}

void LogTextEdit::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void LogTextEdit::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    // Cleared as well as stopping the timer, or a caret in its visible phase would stay painted in
    // a box without focus.
    m_caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void LogTextEdit::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fontChanged();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        viewport()->update();
    }
}

void LogTextEdit::timerEvent(QTimerEvent *event)
{
    // Other timers of the widget belong to the base class and must reach it.
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    // With the caret out of sight there is nothing to repaint, though the phase has still been
    // switched. The row just past the full ones counts as in sight, as part of it can show at the
    // bottom.
    if (m_cursor.line < topLine() || m_cursor.line > topLine() + fullyVisibleLines()) {
        return;
    }
    // A pixel more on each side, because cursorRect rounds x down while the caret is drawn at its
    // exact place.
    viewport()->update(cursorRect(m_cursor).adjusted(-1, 0, 1, 0));
}
