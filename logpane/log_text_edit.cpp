#include "log_text_edit.h"

#include "log_accessible.h"
#include "log_keys.h"
#include "log_scroll_bar.h"
#include "log_selection_mime.h"
#include "log_words.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QtMath>

#include <algorithm>

namespace {

// The room Qt's own text boxes leave around their text.
constexpr int Margin = 4;
constexpr int CaretWidth = 1;
constexpr int AutoScrollInterval = 100;
// A drag held this near the view's edge scrolls it.
constexpr int DragScrollMargin = 20;
// Auto-scroll takes a step every AutoScrollInterval up to this many pixels
// past the edge, and speeds up with the square of the distance beyond.
constexpr int SlowScrollDistance = 7;

} // namespace

LogTextEdit::LogTextEdit(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_accessibility(this, m_document)
    , m_layouts(m_document.lines())
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    setAcceptDrops(true);
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    m_document.setMeasure([this](QStringView text) {
        ensureMetrics();
        return qCeil(m_layouts.lineWidth(text));
    });
    connect(&m_document, &LogDocument::linesChanged, this, &LogTextEdit::linesChanged);
    connect(&m_document, &LogDocument::contentsChanged, this, &LogTextEdit::contentsChanged);
    connect(&m_document, &LogDocument::textReset, this, [this] {
        m_accessibility.textReset();
        emit textChanged();
    });
    connect(&m_document, &LogDocument::cursorChanged, this, &LogTextEdit::cursorChanged);
    installLogAccessibility();
}

LogTextEdit::~LogTextEdit() = default;

void LogTextEdit::prependLine(const QString &text)
{
    m_logging = true;
    m_document.prependLine(text);
    m_logging = false;
}

void LogTextEdit::setPlainText(const QString &text)
{
    m_document.setPlainText(text);
    m_wantedX = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void LogTextEdit::clear()
{
    setPlainText(QString());
}

void LogTextEdit::setCursorPosition(Position position, bool keepAnchor)
{
    m_wantedX = -1;
    m_document.setCursor(position, keepAnchor);
    ensureVisible(m_document.cursor());
}

void LogTextEdit::setSelection(Position anchor, Position cursor)
{
    m_wantedX = -1;
    m_document.setSelection(anchor, cursor);
    ensureVisible(m_document.cursor());
}

QRect LogTextEdit::cursorRect(Position position) const
{
    position = m_document.clamped(position);
    const qreal x = Margin - horizontalScrollBar()->value() + xOf(position);
    const int y = Margin + (position.line - topLine()) * lineHeight();
    return QRect(qFloor(x), y, CaretWidth, lineHeight());
}

LogTextEdit::Position LogTextEdit::positionAt(const QPoint &point) const
{
    const int row = int(std::floor(double(point.y() - Margin) / lineHeight()));
    const int line = std::clamp(topLine() + row, 0, lineCount() - 1);
    const qreal x = point.x() - Margin + horizontalScrollBar()->value();
    return {line, columnAt(line, x)};
}

void LogTextEdit::insertPlainText(const QString &text)
{
    m_document.replaceSelection(text);
}

void LogTextEdit::replaceText(Position from, Position to, const QString &text)
{
    m_document.replace(from, to, text);
}

void LogTextEdit::selectAll()
{
    setSelection({}, m_document.end());
}

void LogTextEdit::copy()
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void LogTextEdit::cut()
{
    if (hasSelection()) {
        copy();
        m_document.replaceSelection(QString());
    }
}

void LogTextEdit::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
        insertPlainText(text);
    }
}

void LogTextEdit::undo()
{
    m_document.undo();
}

void LogTextEdit::redo()
{
    m_document.redo();
}

void LogTextEdit::ensureMetrics() const
{
    if (!m_metricsKnown) {
        m_metricsKnown = true;
        m_layouts.setFont(font());
    }
}

int LogTextEdit::lineHeight() const
{
    ensureMetrics();
    return m_layouts.lineHeight();
}

void LogTextEdit::fontChanged()
{
    m_metricsKnown = false;
    ensureMetrics();
    m_document.remeasure();
    if (isVisible()) {
        updateScrollBars();
        viewport()->update();
    }
}

qreal LogTextEdit::xOf(Position position) const
{
    ensureMetrics();
    return m_layouts.x(position.line, position.column);
}

int LogTextEdit::columnAt(int line, qreal x) const
{
    ensureMetrics();
    return m_layouts.column(line, x);
}

// As in Qt's text boxes, a line reads right to left when its first strong
// character does; the arrow keys then move the other way along the text.
bool LogTextEdit::isRightToLeft(int line) const
{
    return m_document.lineText(line).isRightToLeft();
}

LogTextEdit::Position LogTextEdit::nextCharacter(Position position, bool byWord) const
{
    if (position.column >= m_document.lineLength(position.line)) {
        return position.line + 1 < lineCount() ? Position {position.line + 1, 0} : position;
    }
    if (byWord) {
        return {position.line, LogWords::next(m_document.lineText(position.line), position.column)};
    }
    ensureMetrics();
    return {position.line, m_layouts.nextCharacter(position.line, position.column)};
}

LogTextEdit::Position LogTextEdit::previousCharacter(Position position, bool byWord) const
{
    if (position.column == 0) {
        return position.line > 0
            ? Position {position.line - 1, m_document.lineLength(position.line - 1)}
            : position;
    }
    if (byWord) {
        return {position.line,
                LogWords::previous(m_document.lineText(position.line), position.column)};
    }
    ensureMetrics();
    return {position.line, m_layouts.previousCharacter(position.line, position.column)};
}

// Backspace takes one character back, not a whole cluster: after an accent
// typed as a combining mark, only the mark.
LogTextEdit::Position LogTextEdit::previousCodePoint(Position position) const
{
    if (position.column == 0) {
        return previousCharacter(position, false);
    }
    const QString text = m_document.lineText(position.line);
    int column = position.column - 1;
    if (column > 0 && text.at(column).isLowSurrogate() && text.at(column - 1).isHighSurrogate()) {
        --column;
    }
    return {position.line, column};
}

bool LogTextEdit::moveByKey(QKeyEvent *event)
{
    const Position cursor = m_document.cursor();
    const std::optional<LogKeys::Move> move = LogKeys::moveFor(event, isRightToLeft(cursor.line));
    if (!move) {
        return false;
    }
    using LogKeys::Step;
    const Step step = move->step;
    if (!move->select && hasSelection() && (step == Step::Left || step == Step::Right)) {
        // A selection collapses to the edge the key points at.
        setCursorPosition(step == Step::Right ? m_document.selectionEnd()
                                              : m_document.selectionStart());
        return true;
    }
    Position target = cursor;
    switch (step) {
    case Step::Right:
    case Step::WordRight:
        target = nextCharacter(cursor, step == Step::WordRight);
        break;
    case Step::Left:
    case Step::WordLeft:
        target = previousCharacter(cursor, step == Step::WordLeft);
        break;
    case Step::NextLine:
    case Step::PreviousLine:
    case Step::NextPage:
    case Step::PreviousPage: {
        const bool down = step == Step::NextLine || step == Step::NextPage;
        int lines = down ? 1 : -1;
        if (step == Step::NextPage || step == Step::PreviousPage) {
            // A page turns so that the line only partly shown comes to the
            // top, or goes to the bottom; the caret keeps its row.
            QScrollBar *vertical = verticalScrollBar();
            const int top = vertical->value();
            vertical->setValue(top + lines * fullyVisibleLines());
            lines = vertical->value() - top;
            if (lines == 0) {
                lines = down ? lineCount() : -lineCount();
            }
        }
        const int line = std::clamp(cursor.line + lines, 0, lineCount() - 1);
        if (line == cursor.line) {
            // At the top or bottom a selecting move reaches the text's end.
            if (move->select && std::abs(lines) == 1) {
                setCursorPosition(down ? m_document.end() : Position {}, true);
            }
            return true;
        }
        if (m_wantedX < 0) {
            m_wantedX = xOf(cursor);
        }
        const qreal wantedX = m_wantedX;
        m_document.setCursor({line, columnAt(line, wantedX)}, move->select);
        ensureVisible(m_document.cursor());
        m_wantedX = wantedX;
        return true;
    }
    case Step::StartOfLine:
        target = {cursor.line, 0};
        break;
    case Step::EndOfLine:
        target = {cursor.line, m_document.lineLength(cursor.line)};
        break;
    case Step::StartOfText:
        target = {};
        break;
    case Step::EndOfText:
        target = m_document.end();
        break;
    }
    setCursorPosition(target, move->select);
    return true;
}

bool LogTextEdit::editByKey(QKeyEvent *event)
{
    using Edit = LogDocument::Edit;
    const Position cursor = m_document.cursor();
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        deleteOrSelect(previousCodePoint(cursor), Edit::Deleting);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)
               || event->matches(QKeySequence::InsertLineSeparator)) {
        m_document.replaceSelection(QStringLiteral("\n"));
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Delete)) {
        deleteOrSelect(nextCharacter(cursor, false), Edit::Deleting);
    } else if (event->matches(QKeySequence::Backspace)) {
        deleteOrSelect(previousCodePoint(cursor), Edit::Deleting);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteOrSelect(nextCharacter(cursor, true), Edit::Other);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteOrSelect(previousCharacter(cursor, true), Edit::Other);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        deleteOrSelect({cursor.line, m_document.lineLength(cursor.line)}, Edit::Other);
    } else if (LogKeys::isTypedText(event)) {
        m_document.replaceSelection(event->text(), Edit::Typing);
    } else {
        return false;
    }
    return true;
}

// A selection is deleted as it stands; without one, the text between the
// caret and the other place.
void LogTextEdit::deleteOrSelect(Position other, LogDocument::Edit edit)
{
    const Position cursor = m_document.cursor();
    if (hasSelection()) {
        m_document.replaceSelection(QString());
    } else if (other != cursor) {
        m_document.replace(std::min(cursor, other), std::max(cursor, other), QString(), edit);
    }
}

int LogTextEdit::topLine() const
{
    return verticalScrollBar()->value();
}

int LogTextEdit::fullyVisibleLines() const
{
    return std::max(1, (viewport()->height() - 2 * Margin) / lineHeight());
}

void LogTextEdit::updateScrollBars()
{
    const int page = fullyVisibleLines();
    // Room for the lines on screen twice over: a repaint or a scroll by a page finds them all.
    m_layouts.setCapacity(2 * (page + 2));
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(page);
    const int maximum = std::max(0, lineCount() - page);
    // Qt lays out and repaints the scroll bars after every change of the
    // range; only one that shows or hides the bar, or moves it, needs that.
    const bool same = (maximum > 0) == (vertical->maximum() > 0) && maximum >= vertical->value();
    const QSignalBlocker blocker(same ? vertical : nullptr);
    vertical->setRange(0, maximum);
    const int width = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(width);
    horizontal->setRange(
        0, std::max(0, m_document.lines().maximumWidth() + 2 * Margin + CaretWidth - width));
}

void LogTextEdit::ensureVisible(Position position)
{
    QScrollBar *vertical = verticalScrollBar();
    const int page = fullyVisibleLines();
    if (position.line < vertical->value()) {
        vertical->setValue(position.line);
    } else if (position.line >= vertical->value() + page) {
        vertical->setValue(position.line - page + 1);
    }
    QScrollBar *horizontal = horizontalScrollBar();
    const int x = qRound(xOf(position));
    const int room = std::max(0, viewport()->width() - 2 * Margin - CaretWidth);
    if (x < horizontal->value()) {
        horizontal->setValue(x);
    } else if (x > horizontal->value() + room) {
        horizontal->setValue(x - room);
    }
}

void LogTextEdit::restartBlink()
{
    m_caretShown = hasFocus();
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_caretShown && flashTime >= 2) {
        m_blink.start(flashTime / 2, this);
    } else {
        m_blink.stop();
    }
}

void LogTextEdit::cursorChanged()
{
    // A logged line moves the caret with its text: it keeps blinking, and
    // the lines were scrolled with it.
    if (!m_logging) {
        restartBlink();
        viewport()->update();
    }
    if (hasFocus()) {
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    }
    m_accessibility.cursorChanged();
}

void LogTextEdit::linesChanged(int line, int removed, int added)
{
    m_layouts.linesChanged(line, removed, added);
    const int horizontal = horizontalScrollBar()->value();
    updateScrollBars();
    if (m_logging && line == 0 && removed == 0 && horizontal == horizontalScrollBar()->value()) {
        // Lines logged above move what is shown down: only they are painted.
        const QRect text = viewport()->rect().adjusted(0, Margin, 0, 0);
        viewport()->scroll(0, added * lineHeight(), text);
    } else {
        viewport()->update();
    }
}

void LogTextEdit::contentsChanged(int offset, const QString &removed, const QString &inserted)
{
    m_accessibility.textChanged(offset, removed, inserted);
    emit textChanged();
}

void LogTextEdit::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(selectionMimeData(), QClipboard::Selection);
    }
}

QMimeData *LogTextEdit::selectionMimeData() const
{
    return new LogSelectionMimeData(&m_document, m_document.selectionStart(),
                                    m_document.selectionEnd());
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
    const Position start = m_document.selectionStart();
    const Position end = m_document.selectionEnd();
    const Position cursor = m_document.cursor();

    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));

    LogLayouts::Drawing drawing;
    drawing.left = area.left() - left;
    drawing.right = area.right() + 1 - left;
    drawing.selected = selected;
    drawing.caretWidth = CaretWidth;
    drawing.caretShown = m_caretShown;
    drawing.preedit = &m_preedit;
    for (int line = first; line <= last; ++line) {
        const QPointF origin(left, Margin + (line - top) * lineHeight());
        drawing.selectedFrom = drawing.selectedTo = 0;
        if (hasSelection() && start.line <= line && line <= end.line) {
            drawing.selectedFrom = line == start.line ? start.column : 0;
            drawing.selectedTo = line == end.line ? end.column : m_document.lineLength(line);
            if (line < end.line) {
                // The selected line break shows as a blank's width after the text.
                const qreal x = origin.x() + m_layouts.width(line);
                painter.fillRect(QRectF(x, origin.y(),
                                        QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')),
                                        lineHeight()),
                                 selected.background());
            }
        }
        drawing.caret = line == cursor.line ? cursor.column : -1;
        m_layouts.draw(&painter, line, origin, drawing);
    }
    if (m_dropShown) {
        painter.fillRect(cursorRect(m_dropCaret), palette().color(QPalette::Text));
    }
}

void LogTextEdit::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LogTextEdit::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool LogTextEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (LogKeys::isTextEditShortcut(key)) {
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
    bool handled = false;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        handled = true;
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
        handled = true;
    } else {
        handled = moveByKey(event) || editByKey(event);
    }
    if (handled) {
        offerSelection();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (hasSelection()
        && (!event->preeditString().isEmpty() || !event->commitString().isEmpty()
            || event->replacementLength() > 0)) {
        // Composing over a selection replaces it at once, as typing does.
        m_document.replaceSelection(QString(), LogDocument::Edit::Typing);
    }
    if (event->replacementLength() > 0 || !event->commitString().isEmpty()) {
        const Position cursor = m_document.cursor();
        Position from = cursor;
        Position to = cursor;
        if (event->replacementLength() > 0) {
            const int length = m_document.lineLength(cursor.line);
            from.column = std::clamp(cursor.column + event->replacementStart(), 0, length);
            to.column = std::clamp(from.column + event->replacementLength(), 0, length);
        }
        m_document.replace(from, to, event->commitString(), LogDocument::Edit::Typing);
    }
    m_preedit.text = event->preeditString();
    m_preedit.cursor = int(m_preedit.text.size());
    m_preedit.formats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preedit.cursor = attribute.start;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid()) {
                m_preedit.formats.append({attribute.start, attribute.length, format});
            }
        }
    }
    viewport()->update();
    event->accept();
}

QVariant LogTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const Position cursor = m_document.cursor();
    const Position anchor = m_document.anchor();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // While composing, the caret within the text being composed.
        return QRectF(cursorRect(cursor))
            .translated(viewport()->pos())
            .translated(m_layouts.advance(QStringView(m_preedit.text).left(m_preedit.cursor)), 0);
    case Qt::ImAnchorRectangle:
        return QRectF(cursorRect(anchor)).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return cursor.column;
    case Qt::ImAnchorPosition:
        return anchor.line == cursor.line ? anchor.column : cursor.column;
    case Qt::ImSurroundingText:
        return m_document.lineText(cursor.line);
    case Qt::ImCurrentSelection:
        return anchor.line == cursor.line ? selectedText() : QString();
    case Qt::ImTextBeforeCursor:
        return m_document.lineText(cursor.line).left(cursor.column);
    case Qt::ImTextAfterCursor:
        return m_document.lineText(cursor.line).mid(cursor.column);
    case Qt::ImAbsolutePosition:
        return m_document.offsetOf(cursor);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImReadOnly:
        return false;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogTextEdit::extendSelection(const QPoint &point)
{
    const Position position = positionAt(point);
    Position anchor = m_document.anchor();
    Position cursor = position;
    if (m_unit == Unit::Word) {
        // The selection keeps the word first clicked and reaches the nearer
        // edge of the word under the mouse; between words it stays.
        const auto [wordStart, wordEnd] = m_document.wordAt(position);
        const qreal x = point.x() - Margin + horizontalScrollBar()->value();
        const qreal startX = xOf(wordStart);
        const qreal endX = xOf(wordEnd);
        if (wordStart == wordEnd || x < startX || x > endX) {
            return;
        }
        anchor = position < m_unitEnd ? m_unitEnd : m_unitStart;
        cursor = x - startX < endX - x ? wordStart : wordEnd;
    } else if (m_unit == Unit::Line) {
        if (position < m_unitStart) {
            anchor = m_unitEnd;
            cursor = {position.line, 0};
        } else {
            anchor = m_unitStart;
            cursor = position.line + 1 < lineCount()
                ? Position {position.line + 1, 0}
                : Position {position.line, m_document.lineLength(position.line)};
        }
    }
    m_wantedX = -1;
    m_document.setSelection(anchor, cursor);
    ensureVisible(cursor);
}

void LogTextEdit::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const Position position = positionAt(point);
    m_mousePoint = point;
    if (event->button() == Qt::LeftButton) {
        const bool tripleClick = m_tripleClick.isActive()
            && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance();
        m_tripleClick.stop();
        if (tripleClick) {
            m_unit = Unit::Line;
            m_unitStart = {position.line, 0};
            m_unitEnd = position.line + 1 < lineCount()
                ? Position {position.line + 1, 0}
                : Position {position.line, m_document.lineLength(position.line)};
            m_wantedX = -1;
            m_document.setSelection(m_unitStart, m_unitEnd);
            m_selecting = true;
        } else if (event->modifiers() & Qt::ShiftModifier) {
            if (m_unit != Unit::Character) {
                extendSelection(point);
            } else {
                setCursorPosition(position, true);
            }
            m_selecting = true;
        } else if (hasSelection() && m_document.selectionStart() < position
                   && position < m_document.selectionEnd()) {
            // A press inside the selection may start dragging it.
            m_mightDrag = true;
            m_pressPoint = point;
        } else {
            m_unit = Unit::Character;
            setCursorPosition(position);
            m_selecting = true;
        }
    } else if (event->button() == Qt::MiddleButton
               && QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        setCursorPosition(position);
        if (!text.isEmpty()) {
            insertPlainText(text);
        }
    }
    event->accept();
}

void LogTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_mousePoint = point;
    if (m_mightDrag && (event->buttons() & Qt::LeftButton)) {
        if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            m_mightDrag = false;
            auto *drag = new QDrag(this);
            drag->setMimeData(selectionMimeData());
            const Qt::DropAction action =
                drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            if (action == Qt::MoveAction && drag->target() != viewport()) {
                m_document.replaceSelection(QString());
            }
        }
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    if (viewport()->rect().contains(point)) {
        m_autoScroll.stop();
    } else if (!m_autoScroll.isActive()) {
        m_autoScroll.start(AutoScrollInterval, this);
    }
    if (m_unit == Unit::Character) {
        const Position position = positionAt(point);
        m_wantedX = -1;
        m_document.setCursor(position, true);
        ensureVisible(position);
    } else {
        extendSelection(point);
    }
}

void LogTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_autoScroll.stop();
    if (m_mightDrag) {
        // A click in the selection without a drag puts the caret there.
        m_mightDrag = false;
        m_unit = Unit::Character;
        setCursorPosition(positionAt(event->position().toPoint()));
    }
    if (m_selecting) {
        m_selecting = false;
        offerSelection();
    }
}

void LogTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const Position position = positionAt(point);
    m_mightDrag = false;
    const auto [start, end] = m_document.wordAt(position);
    m_unit = Unit::Word;
    m_unitStart = start;
    m_unitEnd = end;
    m_wantedX = -1;
    m_document.setSelection(start, end);
    m_selecting = true;
    m_tripleClickPoint = point;
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    offerSelection();
}

void LogTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this, menu](const QString &text, QKeySequence::StandardKey key, bool enabled,
                                  auto action) {
        QAction *item = menu->addAction(text);
        item->setShortcut(key);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    add(tr("&Undo"), QKeySequence::Undo, m_document.isUndoAvailable(), [this] { undo(); });
    add(tr("&Redo"), QKeySequence::Redo, m_document.isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), [this] { cut(); });
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add(tr("Delete"), QKeySequence::UnknownKey, hasSelection(),
        [this] { m_document.replaceSelection(QString()); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, m_document.characterCount() > 0,
        [this] { selectAll(); });
    menu->popup(event->globalPos());
}

void LogTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void LogTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const Position position = positionAt(event->position().toPoint());
    // Text does not drop into itself.
    if (event->source() == this && hasSelection() && m_document.selectionStart() < position
        && position < m_document.selectionEnd()) {
        event->ignore();
    } else {
        event->acceptProposedAction();
    }
    m_dropCaret = position;
    m_dropShown = true;
    m_mousePoint = event->position().toPoint();
    if (!m_autoScroll.isActive()) {
        m_autoScroll.start(AutoScrollInterval, this);
    }
    viewport()->update();
}

void LogTextEdit::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropShown = false;
    m_autoScroll.stop();
    viewport()->update();
}

void LogTextEdit::dropEvent(QDropEvent *event)
{
    m_dropShown = false;
    m_autoScroll.stop();
    viewport()->update();
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QString text = event->mimeData()->text();
    Position position = positionAt(event->position().toPoint());
    if (event->source() == this && event->dropAction() == Qt::MoveAction) {
        if (hasSelection() && m_document.selectionStart() < position
            && position < m_document.selectionEnd()) {
            event->ignore();
            return;
        }
        // Moved within the pane: the text leaves its old place first, and the
        // drop point follows what that removal shifts.
        const Position start = m_document.selectionStart();
        const Position end = m_document.selectionEnd();
        if (end < position || end == position) {
            if (position.line == end.line) {
                position = {start.line, start.column + position.column - end.column};
            } else {
                position.line -= end.line - start.line;
            }
        }
        m_document.replaceSelection(QString());
        event->setDropAction(Qt::CopyAction); // the source must not remove it again
    }
    // The caret ends after the dropped text, as in Qt's text boxes.
    m_document.setCursor(position);
    m_document.replace(m_document.cursor(), m_document.cursor(), text);
    event->accept();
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

// Scrolls towards the mouse past the view's edge while selecting, or a drag
// held near it, a step a tick and the faster the farther out, as Qt's text
// boxes do.
void LogTextEdit::autoScroll()
{
    const QRect area = viewport()->rect();
    QRect visible = area;
    if (m_dropShown) {
        const int dx = std::min(area.width() / 3, DragScrollMargin);
        const int dy = std::min(area.height() / 3, DragScrollMargin);
        visible.adjust(dx, dy, -dx, -dy);
    }
    const QPoint point = m_mousePoint;
    const int deltaX =
        std::max(point.x() - visible.left(), visible.right() - point.x()) - visible.width();
    const int deltaY =
        std::max(point.y() - visible.top(), visible.bottom() - point.y()) - visible.height();
    const int delta = std::max({deltaX, deltaY, SlowScrollDistance});
    m_autoScroll.start(
        AutoScrollInterval * SlowScrollDistance * SlowScrollDistance / (delta * delta), this);
    const auto step = [](QScrollBar *bar, bool back) {
        bar->triggerAction(back ? QAbstractSlider::SliderSingleStepSub
                                : QAbstractSlider::SliderSingleStepAdd);
    };
    if (deltaY > 0) {
        step(verticalScrollBar(), point.y() < visible.center().y());
    }
    if (deltaX > 0) {
        step(horizontalScrollBar(), point.x() < visible.center().x());
    }
    if (m_dropShown) {
        return;
    }
    const QPoint inside(std::clamp(m_mousePoint.x(), area.left(), area.right()),
                        std::clamp(m_mousePoint.y(), area.top(), area.bottom()));
    if (m_unit == Unit::Character) {
        m_document.setCursor(positionAt(inside), true);
    } else {
        extendSelection(inside);
    }
}

void LogTextEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
        return;
    }
    if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    const Position cursor = m_document.cursor();
    if (cursor.line < topLine() || cursor.line > topLine() + fullyVisibleLines()) {
        return;
    }
    viewport()->update(cursorRect(cursor).adjusted(-1, 0, 1, 0));
}
