/*
 * Turns key, mouse, input method and drag events into caret moves, selections and edits of the
 * document, scrolling the view along. The view supplies the geometry, from pixels to places and
 * back, while the document holds text, caret and anchor; its signals are passed on to the
 * accessibility object. A press settles m_unit and either m_selecting or m_mightDrag, which the
 * later moves, timer ticks and release read. Finished selections go to the clipboard's selection
 * through offerSelection. m_wantedX is the x that up and down moves aim for, and -1 when there is
 * none.
 */
#include "log_text_control.h"

#include "log_keys.h"
#include "log_selection_mime.h"
#include "log_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace {

// In milliseconds, and the slowest pace: autoScroll shortens it as the mouse gets farther out.
constexpr int AutoScrollInterval = 100;
// A drag held this near the view's edge scrolls it.
constexpr int DragScrollMargin = 20;
// Auto-scroll takes a step every AutoScrollInterval up to this many pixels
// past the edge, and speeds up with the square of the distance beyond.
constexpr int SlowScrollDistance = 7;

} // namespace

LogTextControl::LogTextControl(LogTextEdit &view, LogDocument &document)
    : m_view(view)
    , m_document(document)
    , m_accessibility(&view, document)
{
    // With this as their context, the connections end together with the control, also when the
    // document lives on.
    connect(&document, &LogDocument::contentsChanged, this,
            [this](int offset, const QString &removed, const QString &inserted) {
                m_accessibility.textChanged(offset, removed, inserted);
            });
    connect(&document, &LogDocument::textReset, this, [this] { m_accessibility.textReset(); });
    connect(&document, &LogDocument::cursorChanged, this,
            [this] { m_accessibility.cursorChanged(); });
}

// Forgets the x kept for up and down moves, so the next such move starts from the new caret's own
// x. A vertical move must therefore not come through here.
void LogTextControl::setCursorPosition(Position position, bool keepAnchor)
{
    m_wantedX = -1;
    m_document.setCursor(position, keepAnchor);
    m_view.ensureVisible(m_document.cursor());
}

void LogTextControl::setSelection(Position anchor, Position cursor)
{
    m_wantedX = -1;
    m_document.setSelection(anchor, cursor);
    m_view.ensureVisible(m_document.cursor());
}

void LogTextControl::selectAll()
{
    // The anchor goes to the start and the caret to the end, so the view follows to the end of the
    // text.
    setSelection({}, m_document.end());
}

void LogTextControl::copy()
{
    // Without a selection the clipboard keeps what it has.
    if (m_document.hasSelection()) {
        QGuiApplication::clipboard()->setText(m_document.selectedText());
    }
}

void LogTextControl::cut()
{
    if (m_document.hasSelection()) {
        // The copy has to come first, since replaceSelection takes the text away.
        copy();
        m_document.replaceSelection(QString());
    }
}

void LogTextControl::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
        m_document.replaceSelection(text);
    }
}

void LogTextControl::undo()
{
    m_document.undo();
}

void LogTextControl::redo()
{
    m_document.redo();
}

// Both edges count as outside: with columns 2 to 5 of a line selected, only 3 and 4 are inside. A
// press right at an edge thus sets the caret instead of preparing a drag, and a drop there is
// allowed.
bool LogTextControl::inSelection(Position position) const
{
    return m_document.hasSelection() && m_document.selectionStart() < position
        && position < m_document.selectionEnd();
}

bool LogTextControl::keyPress(QKeyEvent *event)
{
    bool handled = false;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        handled = true;
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
        handled = true;
    } else {
        // Moves are tried before edits, so a key that could be read as both moves the caret. When
        // neither takes the key, false goes back to the caller.
        handled = moveByKey(event) || editByKey(event);
    }
    if (handled) {
        offerSelection();
    }
    return handled;
}

bool LogTextControl::moveByKey(QKeyEvent *event)
{
    const Position cursor = m_document.cursor();
    const std::optional<LogKeys::Move> move =
        LogKeys::moveFor(event, m_view.isRightToLeft(cursor.line));
    if (!move) {
        return false;
    }
    using LogKeys::Step;
    const Step step = move->step;
    // Only the plain steps collapse a selection: with columns 2 to 5 selected, Right goes to 5,
    // not 6. Word steps go on from the caret instead.
    if (!move->select && m_document.hasSelection() && (step == Step::Left || step == Step::Right)) {
        // A selection collapses to the edge the key points at.
        setCursorPosition(step == Step::Right ? m_document.selectionEnd()
                                              : m_document.selectionStart());
        return true;
    }
    Position target = cursor;
    switch (step) {
    case Step::Right:
    case Step::WordRight:
        target = m_view.nextCharacter(cursor, step == Step::WordRight);
        break;
    case Step::Left:
    case Step::WordLeft:
        target = m_view.previousCharacter(cursor, step == Step::WordLeft);
        break;
    case Step::NextLine:
    case Step::PreviousLine:
    case Step::NextPage:
    case Step::PreviousPage: {
        const bool down = step == Step::NextLine || step == Step::NextPage;
        const int lineCount = m_document.lineCount();
        int lines = down ? 1 : -1;
        if (step == Step::NextPage || step == Step::PreviousPage) {
            // A page turns so that the line only partly shown comes to the
            // top, or goes to the bottom; the caret keeps its row.
            QScrollBar *vertical = m_view.verticalScrollBar();
            // The caret moves by as many lines as the bar really did, because setValue stops at
            // the bar's range. With the top at 95, a maximum of 100 and 20 lines fully visible, a
            // page down moves the caret by 5.
            const int top = vertical->value();
            vertical->setValue(top + lines * m_view.fullyVisibleLines());
            lines = vertical->value() - top;
            // The bar was already at its end, so the caret is sent far enough for the clamp below
            // to put it on the first or last line.
            if (lines == 0) {
                lines = down ? lineCount : -lineCount;
            }
        }
        const int line = std::clamp(cursor.line + lines, 0, lineCount - 1);
        if (line == cursor.line) {
            // At the top or bottom a selecting move reaches the text's end.
            if (move->select && std::abs(lines) == 1) {
                setCursorPosition(down ? m_document.end() : Position {}, true);
            }
            // The key counts as handled although the caret may have stayed where it was.
            return true;
        }
        // Only the first of a run of vertical moves measures the caret. The later ones reuse that
        // x, so passing through a short line does not pull the caret to the left for good.
        if (m_wantedX < 0) {
            m_wantedX = m_view.xOf(cursor);
        }
        // Set on the document directly, because setCursorPosition would reset m_wantedX and end
        // the run.
        m_document.setCursor({line, m_view.columnAt(line, m_wantedX)}, move->select);
        m_view.ensureVisible(m_document.cursor());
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

bool LogTextControl::editByKey(QKeyEvent *event)
{
    using Edit = LogDocument::Edit;
    const Position cursor = m_document.cursor();
    // Backspace is taken here with no modifier or with Shift alone; other combinations fall
    // through to the key sequences below.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        deleteOrSelect(m_view.previousCodePoint(cursor), Edit::Deleting);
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
        // Delete removes up to nextCharacter, the same step as the Right key, whereas Backspace
        // goes by previousCodePoint and not by the Left key's step.
        deleteOrSelect(m_view.nextCharacter(cursor, false), Edit::Deleting);
    } else if (event->matches(QKeySequence::Backspace)) {
        deleteOrSelect(m_view.previousCodePoint(cursor), Edit::Deleting);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteOrSelect(m_view.nextCharacter(cursor, true), Edit::Other);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteOrSelect(m_view.previousCharacter(cursor, true), Edit::Other);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        // At the end of a line both places are equal, so nothing is deleted and the line break
        // stays.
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
void LogTextControl::deleteOrSelect(Position other, LogDocument::Edit edit)
{
    const Position cursor = m_document.cursor();
    if (m_document.hasSelection()) {
        m_document.replaceSelection(QString());
    } else if (other != cursor) {
        // The other place may lie on either side of the caret, so the two are put in text order.
        // Where they are equal, as at the start of the text for Backspace, no edit is made at all.
        m_document.replace(std::min(cursor, other), std::max(cursor, other), QString(), edit);
    }
}

void LogTextControl::inputMethod(QInputMethodEvent *event)
{
    // An event that brings no text and replaces nothing, such as one that ends a composition
    // empty, leaves the selection alone.
    if (m_document.hasSelection()
        && (!event->preeditString().isEmpty() || !event->commitString().isEmpty()
            || event->replacementLength() > 0)) {
        // Composing over a selection replaces it at once, as typing does.
        m_document.replaceSelection(QString(), LogDocument::Edit::Typing);
    }
    if (event->replacementLength() > 0 || !event->commitString().isEmpty()) {
        // Read only now, since removing the selection above may have moved the caret.
        const Position cursor = m_document.cursor();
        Position from = cursor;
        Position to = cursor;
        if (event->replacementLength() > 0) {
            const int length = m_document.lineLength(cursor.line);
            // The replaced range is given relative to the caret and is held within its line. In a
            // line of 10 with the caret at 4, a start of -2 and a length of 3 replace columns 2 to
            // 5; a start of -6 is cut to column 0, and columns 0 to 3 go.
            from.column = std::clamp(cursor.column + event->replacementStart(), 0, length);
            to.column = std::clamp(from.column + event->replacementLength(), 0, length);
        }
        m_document.replace(from, to, event->commitString(), LogDocument::Edit::Typing);
    }
    // The text being composed is kept apart from the document until it is committed, and each
    // event replaces it whole; an empty string ends the composition. Its caret stands at the end
    // unless an attribute below says otherwise.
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
    // A change of the composed text alone is no change of the document, so the repaint is asked
    // for here.
    m_view.viewport()->update();
    event->accept();
}

QVariant LogTextControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const Position cursor = m_document.cursor();
    const Position anchor = m_document.anchor();
    // The view's rectangles are relative to the viewport, while input methods expect them relative
    // to the widget; this offset makes up the difference.
    const QPoint viewport = m_view.viewport()->pos();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // While composing, the caret within the text being composed.
        return QRectF(m_view.cursorRect(cursor))
            .translated(viewport)
            .translated(m_view.advance(QStringView(m_preedit.text).left(m_preedit.cursor)), 0);
    case Qt::ImAnchorRectangle:
        return QRectF(m_view.cursorRect(anchor)).translated(viewport);
    case Qt::ImFont:
        return m_view.font();
    case Qt::ImCursorPosition:
        return cursor.column;
    case Qt::ImAnchorPosition:
        // The surrounding text is the caret's line alone, so an anchor on another line has no
        // column in it. It is then reported at the caret, which reads as no selection, and
        // ImCurrentSelection agrees by being empty.
        return anchor.line == cursor.line ? anchor.column : cursor.column;
    case Qt::ImSurroundingText:
        return m_document.lineText(cursor.line);
    case Qt::ImCurrentSelection:
        return anchor.line == cursor.line ? m_document.selectedText() : QString();
    case Qt::ImTextBeforeCursor:
        return m_document.lineText(cursor.line).left(cursor.column);
    case Qt::ImTextAfterCursor:
        return m_document.lineText(cursor.line).mid(cursor.column);
    case Qt::ImAbsolutePosition:
        // Unlike the columns above, this counts through the whole text, line breaks included.
        return m_document.offsetOf(cursor);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImReadOnly:
        return false;
    default:
        return {};
    }
}

// Moves the selection's free end to the mouse in steps of m_unit. In the Character unit the
// document's anchor is kept; in the others the anchor comes from the unit first clicked, so
// m_unitStart and m_unitEnd must be set before.
void LogTextControl::extendSelection(const QPoint &point)
{
    const Position position = m_view.positionAt(point);
    Position anchor = m_document.anchor();
    Position cursor = position;
    if (m_unit == Unit::Word) {
        // The selection keeps the word first clicked and reaches the nearer
        // edge of the word under the mouse; between words it stays.
        const auto [wordStart, wordEnd] = m_document.wordAt(position);
        const qreal x = m_view.xAt(point);
        const qreal startX = m_view.xOf(wordStart);
        const qreal endX = m_view.xOf(wordEnd);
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
            cursor = position.line + 1 < m_document.lineCount()
                ? Position {position.line + 1, 0}
                : Position {position.line, m_document.lineLength(position.line)};
        }
    }
    setSelection(anchor, cursor);
}

void LogTextControl::mousePress(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const Position position = m_view.positionAt(point);
    m_mousePoint = point;
    if (event->button() == Qt::LeftButton) {
        // Qt reports a third click as a plain press. It counts as a triple click while the timer
        // begun by the double click still runs and the mouse has hardly moved.
        const bool tripleClick = m_tripleClick.isActive()
            && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance();
        // Stopped on every left press, so a fourth click is not taken for another triple click.
        m_tripleClick.stop();
        if (tripleClick) {
            m_unit = Unit::Line;
            m_unitStart = {position.line, 0};
            m_unitEnd = position.line + 1 < m_document.lineCount()
                ? Position {position.line + 1, 0}
                : Position {position.line, m_document.lineLength(position.line)};
            m_wantedX = -1;
            // The caret lands on the next line, which may lie below the view; going past
            // setSelection leaves out its ensureVisible.
            m_document.setSelection(m_unitStart, m_unitEnd);
            m_selecting = true;
        } else if (event->modifiers() & Qt::ShiftModifier) {
            // After a double or triple click, a press with Shift goes on extending by words or
            // lines.
            if (m_unit != Unit::Character) {
                extendSelection(point);
            } else {
                setCursorPosition(position, true);
            }
            m_selecting = true;
        } else if (inSelection(position)) {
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
        // The caret goes to the click even when there is nothing to paste. This also drops any
        // selection, so the text is inserted and replaces nothing.
        setCursorPosition(position);
        if (!text.isEmpty()) {
            m_document.replaceSelection(text);
        }
    }
    event->accept();
}

void LogTextControl::mouseMove(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_mousePoint = point;
    if (m_mightDrag && (event->buttons() & Qt::LeftButton)) {
        if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before exec, which returns only when the drag is over, so that a later
            // release is not taken for a click in the selection.
            m_mightDrag = false;
            auto *drag = new QDrag(&m_view);
            // The drag takes ownership of the data.
            drag->setMimeData(selectionMimeData());
            const Qt::DropAction action =
                drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            // Text moved to another place is removed here. When the target is this pane's own
            // viewport, drop has already removed it, and the selection may be something else by
            // now.
            if (action == Qt::MoveAction && drag->target() != m_view.viewport()) {
                m_document.replaceSelection(QString());
            }
        }
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Auto-scroll runs only while the mouse is outside the view. A running timer is left alone,
    // since starting it anew with each mouse move would keep putting off its next tick.
    if (m_view.viewport()->rect().contains(point)) {
        m_autoScroll.stop();
    } else if (!m_autoScroll.isActive()) {
        m_autoScroll.start(AutoScrollInterval, this);
    }
    if (m_unit == Unit::Character) {
        setCursorPosition(m_view.positionAt(point), true);
    } else {
        extendSelection(point);
    }
}

void LogTextControl::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_autoScroll.stop();
    if (m_mightDrag) {
        // A click in the selection without a drag puts the caret there.
        m_mightDrag = false;
        m_unit = Unit::Character;
        setCursorPosition(m_view.positionAt(event->position().toPoint()));
    }
    // The selection is offered once the button is up and not at each move, which would make a new
    // data object every time.
    if (m_selecting) {
        m_selecting = false;
        offerSelection();
    }
}

void LogTextControl::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    m_mightDrag = false;
    // Qt sends this event in place of the second press, so all that mousePress would set up for
    // selecting is set here.
    const auto [start, end] = m_document.wordAt(m_view.positionAt(point));
    m_unit = Unit::Word;
    m_unitStart = start;
    m_unitEnd = end;
    m_wantedX = -1;
    m_document.setSelection(start, end);
    m_selecting = true;
    m_tripleClickPoint = point;
    // Lets mousePress recognise a third click; timerEvent ends the wait when none comes in time.
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    offerSelection();
}

void LogTextControl::contextMenu(QContextMenuEvent *event)
{
    auto *menu = new QMenu(&m_view);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this, menu](const QString &text, QKeySequence::StandardKey key, bool enabled,
                                  auto action) {
        QAction *item = menu->addAction(text);
        item->setShortcut(key);
        // Whether an item is enabled is settled as the menu opens and not updated while it is
        // shown.
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    const bool selection = m_document.hasSelection();
    add(tr("&Undo"), QKeySequence::Undo, m_document.isUndoAvailable(), [this] { undo(); });
    add(tr("&Redo"), QKeySequence::Redo, m_document.isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, selection, [this] { cut(); });
    add(tr("&Copy"), QKeySequence::Copy, selection, [this] { copy(); });
    add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    // UnknownKey leaves the item without a shortcut.
    add(tr("Delete"), QKeySequence::UnknownKey, selection,
        [this] { m_document.replaceSelection(QString()); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, m_document.characterCount() > 0,
        [this] { selectAll(); });
    menu->popup(event->globalPos());
}

void LogTextControl::dragEnter(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void LogTextControl::dragMove(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const Position position = m_view.positionAt(event->position().toPoint());
    // Text does not drop into itself.
    if (event->source() == &m_view && inSelection(position)) {
        event->ignore();
    } else {
        event->acceptProposedAction();
    }
    m_dropCaret = position;
    m_dropShown = true;
    // Mouse moves do not arrive during a drag, so the point that autoScroll reads is kept up to
    // date here.
    m_mousePoint = event->position().toPoint();
    // The timer runs wherever the drag is over the view; autoScroll itself finds out whether the
    // point is near an edge.
    if (!m_autoScroll.isActive()) {
        m_autoScroll.start(AutoScrollInterval, this);
    }
    m_view.viewport()->update();
}

void LogTextControl::dragLeave()
{
    m_dropShown = false;
    m_autoScroll.stop();
    m_view.viewport()->update();
}

void LogTextControl::drop(QDropEvent *event)
{
    // Comes first so that the drop caret and the timer are gone on each way out below.
    dragLeave();
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QString text = event->mimeData()->text();
    Position position = m_view.positionAt(event->position().toPoint());
    if (event->source() == &m_view && event->dropAction() == Qt::MoveAction) {
        if (inSelection(position)) {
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

std::optional<LogTextControl::Position> LogTextControl::dropCaret() const
{
    // m_dropCaret keeps its last value after a drag has left, so m_dropShown decides whether it
    // counts.
    if (!m_dropShown) {
        return std::nullopt;
    }
    return m_dropCaret;
}

void LogTextControl::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // With nothing selected, what was offered before stays on offer.
    if (m_document.hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(selectionMimeData(), QClipboard::Selection);
    }
}

QMimeData *LogTextControl::selectionMimeData() const
{
    // Made anew for each offer, as the clipboard or the drag that receives it becomes its owner.
    // The two places are in text order, whichever end the caret is at.
    return new LogSelectionMimeData(&m_document, m_document.selectionStart(),
                                    m_document.selectionEnd());
}

// Scrolls towards the mouse past the view's edge while selecting, or a drag
// held near it, a step a tick and the faster the farther out, as Qt's text
// boxes do.
void LogTextControl::autoScroll()
{
    const QRect area = m_view.viewport()->rect();
    QRect visible = area;
    if (m_dropShown) {
        // The margin is at most a third of the view, so a middle part that does not scroll
        // remains: a view 30 pixels high gets margins of 10.
        const int dx = std::min(area.width() / 3, DragScrollMargin);
        const int dy = std::min(area.height() / 3, DragScrollMargin);
        visible.adjust(dx, dy, -dx, -dy);
    }
    const QPoint point = m_mousePoint;
    // How far the point lies beyond the nearer edge, negative inside. In a view 300 high, y 310
    // gives 10 and y 150 gives -150.
    const int deltaX =
        std::max(point.x() - visible.left(), visible.right() - point.x()) - visible.width();
    const int deltaY =
        std::max(point.y() - visible.top(), visible.bottom() - point.y()) - visible.height();
    // The lower bound keeps the divisor below from being zero and the pace from falling under one
    // step in 100 ms. A distance of 14 gives 25 ms and one of 70 gives 1 ms; beyond that the
    // division yields 0, and the timer fires as soon as the event loop is idle.
    const int delta = std::max({deltaX, deltaY, SlowScrollDistance});
    m_autoScroll.start(
        AutoScrollInterval * SlowScrollDistance * SlowScrollDistance / (delta * delta), this);
    const auto step = [](QScrollBar *bar, bool back) {
        bar->triggerAction(back ? QAbstractSlider::SliderSingleStepSub
                                : QAbstractSlider::SliderSingleStepAdd);
    };
    // Each axis scrolls only when the point is beyond its own edge; the side of the centre it lies
    // on gives the direction.
    if (deltaY > 0) {
        step(m_view.verticalScrollBar(), point.y() < visible.center().y());
    }
    if (deltaX > 0) {
        step(m_view.horizontalScrollBar(), point.x() < visible.center().x());
    }
    // A drag only scrolls: the code below would change the very selection that may be being
    // dragged.
    if (m_dropShown) {
        return;
    }
    // The mouse is outside the view, so the selection is taken to the nearest point inside, which
    // shows new text after each step.
    const QPoint inside(std::clamp(m_mousePoint.x(), area.left(), area.right()),
                        std::clamp(m_mousePoint.y(), area.top(), area.bottom()));
    if (m_unit == Unit::Character) {
        m_document.setCursor(m_view.positionAt(inside), true);
    } else {
        extendSelection(inside);
    }
}

void LogTextControl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
    } else if (event->timerId() == m_tripleClick.timerId()) {
        // A basic timer repeats until stopped, and this one is wanted only once.
        m_tripleClick.stop();
    } else {
        QObject::timerEvent(event);
    }
}
