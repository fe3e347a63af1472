#pragma once

#include "log_accessibility_events.h"
#include "log_document.h"
#include "log_layouts.h"

#include <QBasicTimer>
#include <QObject>
#include <QPoint>
#include <QVariant>

#include <optional>

class LogTextEdit;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;

// What the user does to the log pane: keys, the mouse, dragging and dropping
// text, input methods, the clipboard and the context menu, made into edits of
// the document and moves of its caret, as Qt's text boxes hand theirs to a
// text control; and, as there, what screen readers are told of the changes.
// The pane (LogTextEdit) shows the text, scrolls, and passes its input here.
class LogTextControl : public QObject
{
    Q_OBJECT
public:
    using Position = LogPosition;

    LogTextControl(LogTextEdit &view, LogDocument &document);

    // Moves the caret, or selects, as the user would: a move up or down
    // afterwards aims at the caret's new column.
    void setCursorPosition(Position position, bool keepAnchor = false);
    void setSelection(Position anchor, Position cursor);

    void selectAll();
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();

    // Whether the pane took the event.
    bool keyPress(QKeyEvent *event);
    void inputMethod(QInputMethodEvent *event);
    // Invalid for what the pane answers as any widget does.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);
    void contextMenu(QContextMenuEvent *event);
    void dragEnter(QDragEnterEvent *event);
    void dragMove(QDragMoveEvent *event);
    void dragLeave();
    void drop(QDropEvent *event);

    // What the pane draws of the input: the input method's text at the
    // caret, and where dragged text would land.
    const LogLayouts::Preedit &preedit() const { return m_preedit; }
    std::optional<Position> dropCaret() const;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // What a drag of the mouse extends: characters, or the words or lines
    // that a double or triple click selected.
    enum class Unit { Character, Word, Line };

    bool moveByKey(QKeyEvent *event);
    bool editByKey(QKeyEvent *event);
    void deleteOrSelect(Position other, LogDocument::Edit edit);
    // Extends the selection by the unit a click chose, to a point of the viewport.
    void extendSelection(const QPoint &point);
    void autoScroll();
    void offerSelection();
    QMimeData *selectionMimeData() const;
    bool inSelection(Position position) const;

    LogTextEdit &m_view;
    LogDocument &m_document;
    LogAccessibilityEvents m_accessibility;
    qreal m_wantedX = -1; // the column a vertical move aims at, as an x position
    // Mouse selection.
    bool m_selecting = false;
    Unit m_unit = Unit::Character;
    Position m_unitStart; // the word or line a double or triple click selected
    Position m_unitEnd;
    QBasicTimer m_tripleClick;
    QPoint m_tripleClickPoint;
    QBasicTimer m_autoScroll;
    QPoint m_mousePoint;
    // Dragging text.
    bool m_mightDrag = false;
    QPoint m_pressPoint;
    Position m_dropCaret;
    bool m_dropShown = false;
    // The input method's text not yet committed, shown at the caret.
    LogLayouts::Preedit m_preedit;
};
