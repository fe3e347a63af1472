#pragma once

#include "log_document.h"
#include "log_layouts.h"
#include "log_text_control.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>

// The log pane: an editable multi-line text box without line wrap, whose
// lines are added at the top. Its document keeps every line in a compact
// store and it lays out only the lines it shows, so a pane of a million
// lines costs little more memory than their text, and adding a line costs
// the same at any length. Keys, mouse, input methods and screen readers
// work as in Qt's own plain text box; what the user typed moves down with
// the lines below the new ones, and so do the caret and the selection. The
// widget shows and scrolls; what the user does goes to its LogTextControl.
class LogTextEdit : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using Position = LogPosition;

    explicit LogTextEdit(QWidget *parent = nullptr);
    ~LogTextEdit() override;

    const LogDocument &document() const { return m_document; }

    // Puts the text above the first line; an empty pane gets it as its only line.
    void prependLine(const QString &text);

    QString toPlainText() const { return m_document.toPlainText(); }
    void setPlainText(const QString &text);
    void clear();
    int lineCount() const { return m_document.lineCount(); }

    Position cursorPosition() const { return m_document.cursor(); }
    // The other end of the selection; the caret's place without one.
    Position anchorPosition() const { return m_document.anchor(); }
    // Moves the caret; with keepAnchor the selection reaches from the anchor to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    void setSelection(Position anchor, Position cursor);
    // The caret's rectangle at a place, in the viewport's coordinates.
    QRect cursorRect(Position position) const;
    // The place nearest to a point of the viewport.
    Position positionAt(const QPoint &point) const;
    // Scrolls so that the place is shown.
    void ensureVisible(Position position);
    bool hasSelection() const { return m_document.hasSelection(); }
    QString selectedText() const { return m_document.selectedText(); }
    // Replaces the selection, if any, with the text, as pasting does.
    void insertPlainText(const QString &text);
    // Replaces a range of the text as the user would, so that it can be undone.
    void replaceText(Position from, Position to, const QString &text);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The control moves the caret through the text as it is laid out here.
    friend class LogTextControl;

    // The font's measures, taken when first needed: a font set right after
    // the box is made is the only one loaded.
    void ensureMetrics() const;
    int lineHeight() const;
    void fontChanged();
    qreal advance(QStringView text) const;
    qreal xOf(Position position) const;
    // A point's x in the line, as xOf() counts it.
    qreal xAt(const QPoint &point) const;
    int columnAt(int line, qreal x) const;
    bool isRightToLeft(int line) const;
    Position nextCharacter(Position position, bool byWord) const;
    Position previousCharacter(Position position, bool byWord) const;
    Position previousCodePoint(Position position) const;

    int topLine() const;
    int fullyVisibleLines() const;
    void updateScrollBars();
    void restartBlink();
    void cursorChanged();
    void linesChanged(int line, int removed, int added);

    LogDocument m_document;
    mutable LogLayouts m_layouts;
    LogTextControl m_control;
    bool m_logging = false; // while a logged line is put on top
    bool m_caretShown = false;
    QBasicTimer m_blink;

    mutable bool m_metricsKnown = false;
};
