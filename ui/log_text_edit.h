#pragma once

#include "log_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <array>
#include <memory>
#include <vector>

class QTextLayout;

// The log pane: an editable multi-line text box without line wrap, whose
// lines are added at the top. It keeps every line in a compact store and
// lays out only the lines it shows, so a pane of a million lines costs
// little more memory than their text, and adding a line costs the same at
// any length. The user types, selects, copies, cuts and pastes as in any
// plain text box; what the user typed moves down with the lines below the
// new ones, and so do the caret and the selection.
class LogTextEdit : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // A place in the text: a line (0 is the top one) and a column in UTF-16
    // code units.
    struct Position
    {
        int line = 0;
        int column = 0;
        friend bool operator==(Position a, Position b)
        {
            return a.line == b.line && a.column == b.column;
        }
        friend bool operator!=(Position a, Position b) { return !(a == b); }
        friend bool operator<(Position a, Position b)
        {
            return a.line < b.line || (a.line == b.line && a.column < b.column);
        }
    };

    explicit LogTextEdit(QWidget *parent = nullptr);
    ~LogTextEdit() override;

    // Puts the text above the first line; an empty pane gets it as its only line.
    void prependLine(const QString &text);

    QString toPlainText() const;
    void setPlainText(const QString &text);
    void clear();
    int lineCount() const { return m_lines.count(); }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    Position cursorPosition() const { return m_cursor; }
    // The other end of the selection; the caret's place without one.
    Position anchorPosition() const { return m_anchor; }
    // Moves the caret; with keepAnchor the selection reaches from the anchor to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    // The caret's rectangle at a place, in the viewport's coordinates.
    QRect cursorRect(Position position) const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;
    // Replaces the selection, if any, with the text, as typing or pasting does.
    void insertPlainText(const QString &text);

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();

signals:
    void textChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct CachedLayout
    {
        QString text;
        std::unique_ptr<QTextLayout> layout;
    };

    // Text and measures.
    int measure(QStringView text) const;
    // The font's measures, taken when first needed: a font set right after
    // the box is made is the only one loaded.
    void ensureMetrics() const;
    int lineHeight() const;
    void fontChanged();
    void replaceRange(Position from, Position to, const QString &text);
    QTextLayout &layoutOf(int line) const;
    qreal xOf(Position position) const;
    Position positionAt(const QPoint &point) const;
    Position clamped(Position position) const;
    Position selectionStart() const { return std::min(m_anchor, m_cursor); }
    Position selectionEnd() const { return std::max(m_anchor, m_cursor); }

    // Moves of the caret.
    Position nextCharacter(Position position, bool byWord) const;
    Position previousCharacter(Position position, bool byWord) const;
    Position verticalMove(Position position, int lines);
    bool moveByKey(QKeyEvent *event);
    bool editByKey(QKeyEvent *event);
    void deleteOrSelect(Position other);
    void selectWordAt(Position position);

    // The view.
    int topLine() const;
    int fullyVisibleLines() const;
    void updateScrollBars();
    void ensureCursorVisible();
    void restartBlink();
    void caretMoved();
    void offerSelection();

    LogLines m_lines;
    Position m_cursor;
    Position m_anchor;
    qreal m_wantedX = -1; // the column a vertical move aims at, as an x position
    bool m_readOnly = false;
    bool m_selecting = false;
    bool m_caretShown = false;
    QBasicTimer m_blink;
    mutable bool m_metricsKnown = false;
    mutable int m_lineHeight = 1;
    // Advances of the Latin-1 characters in a fixed-pitch font, so that a
    // logged line is measured without laying it out.
    mutable std::array<qreal, 256> m_advances {};
    mutable bool m_fixedPitch = false;
    // Laid-out lines recently shown, newest first; the rest are laid out again
    // when they come into view, so their glyphs are not kept.
    mutable std::vector<CachedLayout> m_layouts;
};
