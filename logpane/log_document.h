#pragma once

#include "log_lines.h"
#include "log_position.h"

#include <QObject>

#include <functional>
#include <vector>

// The log pane's text with its caret and selection: logged lines arrive at
// the top, the user edits anywhere, and what the user typed, pasted, cut or
// deleted can be undone, never the logged lines. Undo keeps the place of each
// edit counted from the bottom, which lines logged above do not change.
class LogDocument : public QObject
{
    Q_OBJECT
public:
    using Position = LogPosition;
    // How wide a line is in pixels, kept with the line for the scroll bar.
    using Measure = std::function<int(QStringView)>;
    // How the user changed the text, so that one run of typing or deleting
    // is undone as one.
    enum class Edit { Typing, Deleting, Other };

    explicit LogDocument(QObject *parent = nullptr);

    void setMeasure(Measure measure);
    // Measures every line again, after the font changed.
    void remeasure();

    const LogLines &lines() const { return m_lines; }
    int lineCount() const { return m_lines.count(); }
    int lineLength(int line) const { return m_lines.length(line); }
    QString lineText(int line) const { return m_lines.text(line); }
    QString toPlainText() const;
    QString text(Position from, Position to) const;
    int characterCount() const { return int(m_lines.characterCount()); }
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;
    Position clamped(Position position) const;
    Position end() const;
    // The word a double click at the place selects: its start and end.
    std::pair<Position, Position> wordAt(Position position) const;

    Position cursor() const { return m_cursor; }
    Position anchor() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != m_cursor; }
    Position selectionStart() const { return std::min(m_anchor, m_cursor); }
    Position selectionEnd() const { return std::max(m_anchor, m_cursor); }
    QString selectedText() const;
    void setCursor(Position position, bool keepAnchor = false);
    void setSelection(Position anchor, Position cursor);

    // Puts the text above the first line; an empty text gets it as its only line.
    void prependLine(const QString &text);
    void setPlainText(const QString &text);
    // The user's edit: replaces the range and puts the caret after the new text.
    void replace(Position from, Position to, const QString &text, Edit edit = Edit::Other);
    void replaceSelection(const QString &text, Edit edit = Edit::Other);

    bool isUndoAvailable() const { return !m_undo.empty(); }
    bool isRedoAvailable() const { return !m_redo.empty(); }
    void undo();
    void redo();

signals:
    // Lines [line, line + removed) became [line, line + added); an edit
    // within one line reports it as removed and added.
    void linesChanged(int line, int removed, int added);
    // The text at the offset was replaced; both may be empty.
    void contentsChanged(int offset, const QString &removed, const QString &inserted);
    void textReset();
    void cursorChanged();
    // The text from one place to the other is about to change, lines below it
    // may come or go; the whole text when it is set anew.
    void aboutToChange(LogPosition from, LogPosition to);

private:
    struct Change
    {
        int linesBelow = 0; // below the changed text's last line
        int column = 0;     // where the changed text starts
        QString removed;
        QString inserted;
        Edit edit = Edit::Other;
    };

    Position apply(Position from, Position to, const QString &text);
    // The lines the user's edits count, the hidden empty line included.
    int userLineCount() const { return lineCount() + (m_userLineBelow ? 1 : 0); }
    // Shows the hidden empty line, which an edit now reaches.
    Position showUserLine();
    // Measured, as the store keeps them.
    void insertLines(int index, const QStringList &texts);
    // Where a change's text starts while the text in the document is `now`.
    Position startOf(const Change &change, const QString &now) const;
    void replay(std::vector<Change> &from, std::vector<Change> &to, bool forward);
    enum class Join { None, Before, After };
    Join joinWithLastEdit(Position from, Position to, const QString &text, Edit edit) const;
    void moveCursor(Position cursor, Position anchor);

    LogLines m_lines;
    Measure m_measure;
    Position m_cursor;
    Position m_anchor;
    std::vector<Change> m_undo;
    std::vector<Change> m_redo;
    // A line logged into an empty text takes the place of its empty line on
    // screen, but that line stays the user's, below the logged one: typing
    // right after goes there, and so does what undo brings back.
    bool m_userLineBelow = false;
    bool m_caretBelow = false;
};
