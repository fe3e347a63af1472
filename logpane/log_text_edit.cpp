/*
 * Paints a text document line by line and keeps its scroll bars, caret blink and font measures in
 * step with it. Keys, mouse, drags and input methods go to m_control, which works on m_document;
 * the document's signals then come back to linesChanged() and cursorChanged(), which adjust the
 * layouts and ranges and ask for a repaint. The vertical scroll bar counts lines and the
 * horizontal one pixels, and the conversions between points and places rest on that. Layout
 * measures are taken only after ensureMetrics() has passed the font on.
 */
#include "log_text_edit.h"

#include "log_accessible.h"
#include "log_keys.h"
#include "log_scroll_bar.h"
#include "log_words.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QtMath>

#include <algorithm>

namespace {

// The room Qt's own text boxes leave around their text.
constexpr int Margin = 4;
// Counted in the horizontal range too, so that the caret still fits after the end of the widest
// line.
constexpr int CaretWidth = 1;

} // namespace

// The layouts and the control are built from m_document, so it must stay declared before them in
// the class: members are initialised in the order of their declaration.
LogTextEdit::LogTextEdit(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layouts(m_document.lines())
    , m_control(*this, m_document)
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    setAcceptDrops(true);
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    // Pixels here, but lines for the vertical bar below.
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    // Widths are rounded up to whole pixels so that a scroll range made from them does not cut off
    // the end of a line. The document may measure before anything is painted, hence
    // ensureMetrics() first.
    m_document.setMeasure([this](QStringView text) {
        ensureMetrics();
        return qCeil(m_layouts.lineWidth(text));
    });
    connect(&m_document, &LogDocument::linesChanged, this, &LogTextEdit::linesChanged);
    connect(&m_document, &LogDocument::contentsChanged, this, &LogTextEdit::textChanged);
    connect(&m_document, &LogDocument::textReset, this, &LogTextEdit::textChanged);
    connect(&m_document, &LogDocument::cursorChanged, this, &LogTextEdit::cursorChanged);
    installLogAccessibility();
}

LogTextEdit::~LogTextEdit() = default;

// The flag is up only during the call, so the slots that the document's signals reach meanwhile
// can tell a logged line from an edit: linesChanged() may then shift the picture instead of
// repainting it, and cursorChanged() leaves the blinking alone.
void LogTextEdit::prependLine(const QString &text)
{
    m_logging = true;
    m_document.prependLine(text);
    m_logging = false;
}

void LogTextEdit::setPlainText(const QString &text)
{
    m_document.setPlainText(text);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // Hands the document its own caret back, but by way of the control, so that no selection is
    // kept and a later move up or down starts from this column.
    m_control.setCursorPosition(m_document.cursor());
}

void LogTextEdit::clear()
{
    setPlainText(QString());
}

void LogTextEdit::setCursorPosition(Position position, bool keepAnchor)
{
    m_control.setCursorPosition(position, keepAnchor);
}

void LogTextEdit::setSelection(Position anchor, Position cursor)
{
    m_control.setSelection(anchor, cursor);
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
    return {line, columnAt(line, xAt(point))};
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
    m_control.selectAll();
}

void LogTextEdit::copy()
{
    m_control.copy();
}

void LogTextEdit::cut()
{
    m_control.cut();
}

void LogTextEdit::paste()
{
    m_control.paste();
}

void LogTextEdit::undo()
{
    m_control.undo();
}

void LogTextEdit::redo()
{
    m_control.redo();
}

// Const methods can call this because the flag and the layouts are mutable. fontChanged() clears
// the flag, and the next call passes the new font on.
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

// The lines are measured again before the scroll bars are updated, because the horizontal range
// comes from the widest line.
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

// Counted from the start of the laid out line, without margin or scrolling; cursorRect() adds
// both, and xAt() takes them off a point again: 30 in a pane scrolled by 100 becomes 30 - 4 + 100
// = 126.
qreal LogTextEdit::xOf(Position position) const
{
    ensureMetrics();
    return m_layouts.x(position.line, position.column);
}

qreal LogTextEdit::xAt(const QPoint &point) const
{
    return point.x() - Margin + horizontalScrollBar()->value();
}

qreal LogTextEdit::advance(QStringView text) const
{
    ensureMetrics();
    return m_layouts.advance(text);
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
    // The mirror of nextCharacter(): from column 0 to the end of the line above, and unchanged at
    // the start of the text.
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
    // A character outside the basic plane takes two QChars, and removing one would leave half a
    // pair. In a line of one letter and one such character, column 3 goes back to 1, not 2.
    if (column > 0 && text.at(column).isLowSurrogate() && text.at(column - 1).isHighSurrogate()) {
        --column;
    }
    return {position.line, column};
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
    // The last line stops at the bottom of the pane: 100 lines with a page of 20 scroll up to 80.
    const int maximum = std::max(0, lineCount() - page);
    // Qt lays out and repaints the scroll bars after every change of the
    // range; only one that shows or hides the bar, or moves it, needs that.
    const bool same = (maximum > 0) == (vertical->maximum() > 0) && maximum >= vertical->value();
    // With a null pointer the blocker does nothing. Signals are held back only if the bar's value
    // fits the new range, so setRange() cannot change the value unnoticed.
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

// Starts with the caret shown, so that it can be seen while it moves. Each half of the flash time
// is one phase. Below 2 the halved interval would be 0 and the timer would fire without pause, so
// the caret then stays on. Nothing is repainted here; callers do that.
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
    // Done for logged lines too, since the caret's place changes with them.
    if (hasFocus()) {
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    }
}

void LogTextEdit::linesChanged(int line, int removed, int added)
{
    // The layouts must learn of the change first, because later painting asks them by the new line
    // numbers.
    m_layouts.linesChanged(line, removed, added);
    // Kept from before the ranges change: a narrower text can force the bar to a smaller value,
    // and then shifting the picture down would not be enough.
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
    // The area in the text's own coordinates, as xOf() counts them. QRect::right() is the last
    // pixel inside, hence the 1 added to get the edge.
    drawing.left = area.left() - left;
    drawing.right = area.right() + 1 - left;
    drawing.selected = selected;
    drawing.caretWidth = CaretWidth;
    drawing.caretShown = m_caretShown;
    drawing.preedit = &m_control.preedit();
    for (int line = first; line <= last; ++line) {
        const QPointF origin(left, Margin + (line - top) * lineHeight());
        // The same Drawing serves all the lines, so the range of the line before must be cleared.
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
        // -1 stands for no caret in this line, as 0 is a real column.
        drawing.caret = line == cursor.line ? cursor.column : -1;
        m_layouts.draw(&painter, line, origin, drawing);
    }
    // Drawn after the lines, so that text and selection don't cover it.
    if (const std::optional<Position> drop = m_control.dropCaret()) {
        painter.fillRect(cursorRect(*drop), palette().color(QPalette::Text));
    }
}

void LogTextEdit::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the page and a new width the horizontal range. A scroll bar that
    // appears or goes away resizes the viewport and leads here as well.
    updateScrollBars();
}

// The distances are of no use as pixels, since the vertical one counts lines; painting reads the
// scroll bars itself.
void LogTextEdit::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool LogTextEdit::event(QEvent *event)
{
    // Accepting the override makes Qt send the key here as a plain key press instead of triggering
    // a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (LogKeys::isTextEditShortcut(key)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Tab types a tab, as in any plain text box, rather than moving the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        // Caught before the base class, whose event() would use Tab to move the focus. Tab with
        // another modifier, such as Ctrl, still goes there; the keypad flag is no such modifier.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_control.keyPress(event)) {
        event->accept();
        return;
    }
    // The base class scrolls for some keys, such as the arrows, and ignores the rest, which then
    // go on to the parent.
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    m_control.inputMethod(event);
}

QVariant LogTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = m_control.inputMethodQuery(query);
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

// The scroll area passes on the viewport's mouse events, so their points are in the coordinates
// that positionAt() takes.
void LogTextEdit::mousePressEvent(QMouseEvent *event)
{
    m_control.mousePress(event);
}

void LogTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    m_control.mouseMove(event);
}

void LogTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    m_control.mouseRelease(event);
}

void LogTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_control.mouseDoubleClick(event);
}

void LogTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    m_control.contextMenu(event);
}

void LogTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    m_control.dragEnter(event);
}

void LogTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    m_control.dragMove(event);
}

void LogTextEdit::dragLeaveEvent(QDragLeaveEvent *)
{
    m_control.dragLeave();
}

void LogTextEdit::dropEvent(QDropEvent *event)
{
    m_control.drop(event);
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

// Other timers, such as those of the base class, are passed on.
void LogTextEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    const Position cursor = m_document.cursor();
    if (cursor.line < topLine() || cursor.line > topLine() + fullyVisibleLines()) {
        return;
    }
    // cursorRect() rounds x down, so a pixel on each side covers a caret drawn between two pixels.
    viewport()->update(cursorRect(cursor).adjusted(-1, 0, 1, 0));
}
