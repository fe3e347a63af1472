/*
 * Keeps the text as lines with their pixel widths in m_lines, and turns edits into line operations
 * followed by signals that give the change both as lines and as an offset. The user's edits go
 * through replace, which records a Change, and then through apply, which undo and redo share;
 * logged lines enter through prependLine and leave both undo stacks alone. A Change counts its
 * line from the bottom, so startOf finds it again after lines were logged above. m_userLineBelow
 * and m_caretBelow stand for an empty last line that is not in m_lines until showUserLine adds it.
 */
#include "log_document.h"

#include "log_words.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

// The lines of a text as typed, pasted or logged, whatever its line breaks.
QStringList splitLines(const QString &text)
{
    // The result is never empty: an empty text gives one empty line, so prependLine can take
    // last() unchecked.
    if (std::none_of(text.begin(), text.end(), isLineBreak)) {
        return {text};
    }
    QString normalized = text;
    // Pairs go first, or the loop below would turn "\r\n" into two breaks and add an empty line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar &c : normalized) {
        if (isLineBreak(c)) {
            c = QLatin1Char('\n');
        }
    }
    return normalized.split(QLatin1Char('\n'));
}

// Sees '\n' alone, so other breaks must have been normalized by splitLines before.
int lineBreaksIn(const QString &text)
{
    return int(text.count(QLatin1Char('\n')));
}

// Where a text put at a place ends.
LogPosition endOf(LogPosition from, const QString &text)
{
    const int breaks = lineBreaksIn(text);
    if (breaks == 0) {
        return {from.line, from.column + int(text.size())};
    }
    return {from.line + breaks, int(text.size() - text.lastIndexOf(QLatin1Char('\n')) - 1)};
}

} // namespace

LogDocument::LogDocument(QObject *parent)
    : QObject(parent)
    , m_measure([](QStringView) { return 0; })
{
    // There is at least one line from the start, which clamped and end need: with none, the upper
    // bound lineCount() - 1 would be -1.
    m_lines.insert(0, QStringView(), 0);
}

void LogDocument::setMeasure(Measure measure)
{
    m_measure = std::move(measure);
    remeasure();
}

void LogDocument::remeasure()
{
    for (int line = 0; line < lineCount(); ++line) {
        if (m_lines.length(line) > 0) {
            const QString text = m_lines.text(line);
            m_lines.replace(line, text, m_measure(text));
        }
    }
}

QString LogDocument::toPlainText() const
{
    return text({0, 0}, end());
}

QString LogDocument::text(Position from, Position to) const
{
    from = clamped(from);
    to = clamped(to);
    if (to < from) {
        std::swap(from, to);
    }
    if (from.line == to.line) {
        return m_lines.text(from.line).mid(from.column, to.column - from.column);
    }
    QString text;
    // The distance between the line starts, corrected by both columns: from column 1 of "abc" to
    // column 1 of "de" below it is 4 - 0 + 1 - 1 = 4, the length of "bc\nd".
    text.reserve(qsizetype(m_lines.offsetOf(to.line) - m_lines.offsetOf(from.line)) + to.column
                 - from.column);
    text.append(QStringView(m_lines.text(from.line)).mid(from.column));
    for (int line = from.line + 1; line < to.line; ++line) {
        text.append(QLatin1Char('\n'));
        m_lines.appendText(line, text);
    }
    text.append(QLatin1Char('\n'));
    text.append(QStringView(m_lines.text(to.line)).left(to.column));
    return text;
}

int LogDocument::offsetOf(Position position) const
{
    position = clamped(position);
    return int(m_lines.offsetOf(position.line)) + position.column;
}

LogDocument::Position LogDocument::positionOf(int offset) const
{
    const int line = m_lines.lineAt(offset);
    // An offset that falls on a line break clamps to the end of the line before the break.
    return clamped({line, offset - int(m_lines.offsetOf(line))});
}

LogDocument::Position LogDocument::clamped(Position position) const
{
    const int line = std::clamp(position.line, 0, lineCount() - 1);
    return {line, std::clamp(position.column, 0, m_lines.length(line))};
}

LogDocument::Position LogDocument::end() const
{
    return {lineCount() - 1, m_lines.length(lineCount() - 1)};
}

std::pair<LogDocument::Position, LogDocument::Position> LogDocument::wordAt(Position position) const
{
    // The line is used as given, unlike in text or offsetOf, so it must exist; the word never
    // spans lines.
    const auto [start, end] = LogWords::at(lineText(position.line), position.column);
    return {{position.line, start}, {position.line, end}};
}

QString LogDocument::selectedText() const
{
    return text(selectionStart(), selectionEnd());
}

void LogDocument::setCursor(Position position, bool keepAnchor)
{
    // Placing the caret explicitly takes it off the hidden line, even when its visible position
    // stays the same; m_userLineBelow is kept, so the line itself can still come back.
    m_caretBelow = false;
    const Position cursor = clamped(position);
    moveCursor(cursor, keepAnchor ? m_anchor : cursor);
}

void LogDocument::setSelection(Position anchor, Position cursor)
{
    m_caretBelow = false;
    moveCursor(clamped(cursor), clamped(anchor));
}

void LogDocument::moveCursor(Position cursor, Position anchor)
{
    if (cursor == m_cursor && anchor == m_anchor) {
        return;
    }
    m_cursor = cursor;
    m_anchor = anchor;
    emit cursorChanged();
}

void LogDocument::insertLines(int index, const QStringList &texts)
{
    QList<int> widths;
    for (const QString &text : texts) {
        widths.append(m_measure(text));
    }
    m_lines.insert(index, texts, widths);
}

void LogDocument::prependLine(const QString &text)
{
    const QStringList parts = splitLines(text);
    const int added = int(parts.size());
    // With m_userLineBelow set, a single empty line is a logged one, so the next text goes above
    // it instead of replacing it.
    if (lineCount() == 1 && m_lines.length(0) == 0 && !m_userLineBelow) {
        // The empty line of an empty text takes the text on screen; a caret
        // there ends up after it, and stays on the user's line below.
        m_userLineBelow = true;
        m_caretBelow = true;
        m_lines.clear();
        insertLines(0, parts);
        emit linesChanged(0, 1, added);
        // No trailing break here, since the text replaces the empty line; below, the inserted text
        // ends in one that parts it from the old first line.
        emit contentsChanged(0, QString(), parts.join(QLatin1Char('\n')));
        moveCursor({added - 1, int(parts.last().size())}, {added - 1, int(parts.last().size())});
        return;
    }
    if (added == 1) {
        m_lines.insert(0, text, m_measure(text));
    } else {
        insertLines(0, parts);
    }
    // Whole lines come in above, so only the line numbers shift, and they do so before the
    // signals, so that listeners read a caret that fits the new text.
    m_cursor.line += added;
    m_anchor.line += added;
    emit linesChanged(0, 0, added);
    emit contentsChanged(0, QString(), parts.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    emit cursorChanged();
}

void LogDocument::setPlainText(const QString &text)
{
    const int removed = lineCount();
    const QStringList parts = splitLines(text);
    emit aboutToChange({}, end());
    m_lines.clear();
    insertLines(0, parts);
    // The recorded places count lines of the old text and would point anywhere in the new one.
    m_undo.clear();
    m_redo.clear();
    m_userLineBelow = m_caretBelow = false;
    m_cursor = m_anchor = {};
    emit linesChanged(0, removed, lineCount());
    emit textReset();
    emit cursorChanged();
}

void LogDocument::replaceSelection(const QString &text, Edit edit)
{
    replace(selectionStart(), selectionEnd(), text, edit);
}

void LogDocument::replace(Position from, Position to, const QString &text, Edit edit)
{
    from = clamped(from);
    to = clamped(to);
    if (to < from) {
        std::swap(from, to);
    }
    if (m_caretBelow && to == m_cursor) {
        // Typing goes to the user's line, and deleting back takes its line break only.
        const Position lineEnd = to;
        to = showUserLine();
        from = from == lineEnd ? to : lineEnd;
    }
    m_caretBelow = false;
    Change change;
    change.removed = this->text(from, to);
    change.inserted = splitLines(text).join(QLatin1Char('\n'));
    // An edit that changes nothing adds no undo step and keeps what can be redone.
    if (change.removed.isEmpty() && change.inserted.isEmpty()) {
        return;
    }
    // Must come before apply: startOf counts from the current number of lines, which still fits
    // the last change.
    const Join join = joinWithLastEdit(from, to, change.inserted, edit);
    const Position after = apply(from, to, change.inserted);
    change.linesBelow = userLineCount() - 1 - after.line;
    change.column = from.column;
    change.edit = edit;
    if (join == Join::None) {
        m_undo.push_back(std::move(change));
    } else {
        Change &last = m_undo.back();
        if (join == Join::Before) {
            last.removed.prepend(change.removed);
            last.column = change.column;
        } else {
            last.removed += change.removed;
            last.inserted += change.inserted;
        }
        // A joined Delete may take a line break and so leave fewer lines below than the run had
        // before.
        last.linesBelow = change.linesBelow;
    }
    m_redo.clear();
    moveCursor(after, after);
}

// Whether a keystroke continues the run of typing or deleting before it, so
// that both are undone as one, and on which side of it.
LogDocument::Join LogDocument::joinWithLastEdit(Position from, Position to, const QString &text,
                                                Edit edit) const
{
    if (m_undo.empty() || edit == Edit::Other || edit != m_undo.back().edit) {
        return Join::None;
    }
    const Change &last = m_undo.back();
    const Position lastStart = startOf(last, last.inserted);
    if (edit == Edit::Typing) {
        // Typing over a selection or with a line break starts a new undo step, and so does typing
        // anywhere but right after the last typed text.
        const bool continues = from == to && !text.contains(QLatin1Char('\n'))
            && !last.inserted.contains(QLatin1Char('\n'))
            && from == endOf(lastStart, last.inserted);
        return continues ? Join::After : Join::None;
    }
    if (!text.isEmpty()) {
        return Join::None;
    }
    // Delete removes after the run, Backspace before it; a run may mix both.
    if (from == lastStart) {
        // In "abcd" with the caret after "b", Backspace takes "b" and leaves the run's start at
        // column 1. Delete then takes "c" from there and is appended; another Backspace ends there
        // and puts "a" in front, giving "abc" at column 0.
        return Join::After;
    }
    return to == lastStart ? Join::Before : Join::None;
}

// Past the last line while the user's empty line is hidden below it.
LogDocument::Position LogDocument::startOf(const Change &change, const QString &now) const
{
    return {userLineCount() - 1 - change.linesBelow - lineBreaksIn(now), change.column};
}

LogDocument::Position LogDocument::showUserLine()
{
    // Cleared as the real line comes in, so userLineCount stays the same and recorded changes keep
    // their places. The added break is not recorded, so undo does not take it away.
    m_userLineBelow = false;
    m_caretBelow = false;
    const Position end = this->end();
    return apply(end, end, QStringLiteral("\n"));
}

void LogDocument::undo()
{
    replay(m_undo, m_redo, false);
}

void LogDocument::redo()
{
    replay(m_redo, m_undo, true);
}

// Takes the newest change off one stack, undoes or redoes it, and puts it on
// the other; the caret goes after the text that comes back.
void LogDocument::replay(std::vector<Change> &from, std::vector<Change> &to, bool forward)
{
    if (from.empty()) {
        return;
    }
    Change change = std::move(from.back());
    from.pop_back();
    const QString &now = forward ? change.removed : change.inserted;
    const QString &then = forward ? change.inserted : change.removed;
    Position start = startOf(change, now);
    // The change lies on the hidden line, which has to exist before clamped, or the text would
    // land on the logged line above.
    if (start.line >= lineCount()) {
        showUserLine();
    }
    m_caretBelow = false;
    start = clamped(start);
    const Position after = apply(start, endOf(start, now), then);
    // The same Change serves both directions: swapping its texts leaves the number of lines below
    // and the starting column as they were.
    to.push_back(std::move(change));
    moveCursor(after, after);
}

// Replaces the range with a text without line breaks other than '\n' and
// says where the new text ends.
LogDocument::Position LogDocument::apply(Position from, Position to, const QString &text)
{
    from = clamped(from);
    to = clamped(to);
    emit aboutToChange(from, to);
    // Offset, removed text, head and tail are all read before the lines change, since the signals
    // and the new lines need the old text.
    const int offset = offsetOf(from);
    const QString removed = this->text(from, to);
    const QString head = m_lines.text(from.line).left(from.column);
    const QString tail = m_lines.text(to.line).mid(to.column);
    QStringList parts = text.split(QLatin1Char('\n'));
    const Position after = endOf(from, text);
    // Replacing from column 2 of "hello" to column 3 of "world" with "X\nY" gives "heX" and "Yld";
    // a text without breaks gets head and tail on the same line.
    parts.first().prepend(head);
    parts.last().append(tail);

    const int oldCount = to.line - from.line + 1;
    // Lines that both sides have are overwritten in place; only the difference is inserted or
    // removed.
    const int common = std::min(oldCount, int(parts.size()));
    for (int i = 0; i < common; ++i) {
        m_lines.replace(from.line + i, parts[i], m_measure(parts[i]));
    }
    if (parts.size() > oldCount) {
        const QStringList added = parts.mid(common);
        insertLines(from.line + common, added);
    } else if (oldCount > common) {
        m_lines.remove(from.line + common, oldCount - common);
    }
    // The caret and the anchor keep their places in the text around the change.
    const auto follow = [&](Position p) {
        // A caret right at the start stays before the new text; replace and replay move it behind
        // afterwards, while showUserLine leaves it on the logged line.
        if (p < from || p == from) {
            return p;
        }
        if (p < to) {
            return after;
        }
        // In the "hello" and "world" example, a caret at column 4 of "world" moves to 1 + 4 - 3 =
        // 2, still between "l" and "d".
        if (p.line == to.line) {
            return Position {after.line, after.column + p.column - to.column};
        }
        return Position {p.line + after.line - to.line, p.column};
    };
    m_cursor = follow(m_cursor);
    m_anchor = follow(m_anchor);
    emit linesChanged(from.line, oldCount, int(parts.size()));
    emit contentsChanged(offset, removed, text);
    return after;
}
