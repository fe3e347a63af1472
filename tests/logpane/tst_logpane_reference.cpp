// The log pane against QPlainTextEdit: the same keys and mouse gestures on
// both must leave the same text, caret, selection and clipboard.

#include "log_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A key press, typed text, or a mouse gesture at a place in the text.
struct Action
{
    // play() sends Key and Type to the box itself as key events; the other kinds go through
    // Mouse::perform() to the viewport.
    enum Kind {
        Key,
        Type,
        Click,
        DoubleClick,
        TripleClick,
        // A double click whose second press is held, for a drag to follow.
        DoubleClickHold,
        // Press, Move and Release are separate actions, so a drag is compared after each of its
        // steps and not just at its end. A Move needs a Press or a DoubleClickHold before it and a
        // Release after it.
        Press,
        Move,
        Release,
    };
    Kind kind = Key;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // Read for Type only. One action may carry several characters, but it adds a single state.
    QString text;
    // Counted in UTF-16 units in the text the box holds when the action runs, not in the start
    // text, so earlier actions that insert or delete shift what it points at.
    int offset = 0;
};
using Actions = QList<Action>;

Action key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Aggregate initialisation follows the order of the members, so a field added to Action in the
    // middle has to be added here and in the two helpers below as well.
    return {Action::Key, key, modifiers, {}, 0};
}

// Typed as a keyboard types it: one key event a character, an emoji's
// surrogate pair in one event.
Action type(const QString &text)
{
    return {Action::Type, 0, Qt::NoModifier, text, 0};
}

Action mouse(Action::Kind kind, int offset, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {kind, 0, modifiers, {}, offset};
}

const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;

// What is compared of a box after an action. Both boxes are reduced to this form, with places as
// UTF-16 offsets into the text and a line break counting as one, so that an edit's cursor and a
// pane's line and column can be compared directly.
struct State
{
    QString text;
    int caret = 0;
    int anchor = 0;
    QString clipboard;

    // The caret and the anchor are compared separately, so the same selection made in the other
    // direction counts as a difference.
    friend bool operator==(const State &a, const State &b)
    {
        return a.text == b.text && a.caret == b.caret && a.anchor == b.anchor
            && a.clipboard == b.clipboard;
    }
    friend bool operator!=(const State &a, const State &b) { return !(a == b); }
};

// A text with its caret written as '|' and, when something is selected, the
// selection's other end as '^'.
State parseMarked(const QString &marked)
{
    // The marks are left out of the text, so its size when a mark is met is that mark's offset in
    // the clean text: "one ^two| three" gives anchor 4 and caret 7. The text of a row can
    // therefore hold no '|' or '^' of its own.
    State state;
    // Stays -1 when there is no '^'; the anchor then falls on the caret, which means no selection.
    int anchor = -1;
    for (const QChar c : marked) {
        if (c == u'|') {
            state.caret = int(state.text.size());
        } else if (c == u'^') {
            anchor = int(state.text.size());
        } else {
            state.text += c;
        }
    }
    state.anchor = anchor < 0 ? state.caret : anchor;
    return state;
}

QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\n') {
            out += u"\\n"_s;
        } else if (c == u'\t') {
            out += u"\\t"_s;
        } else if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            out += QString::asprintf("\\u%04X", c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

QString shown(const State &state)
{
    QString marked = state.text;
    if (state.anchor != state.caret) {
        // The later mark goes in first, because inserting the earlier one would push the later
        // offset on by one. With caret 7 and anchor 4 in "one two three", '|' goes in at 7 and
        // then '^' at 4, which gives "one ^two| three".
        marked.insert(std::max(state.caret, state.anchor),
                      state.anchor > state.caret ? u'^' : u'|');
        marked.insert(std::min(state.caret, state.anchor),
                      state.anchor > state.caret ? u'|' : u'^');
    } else {
        marked.insert(state.caret, u'|');
    }
    QString out = QStringLiteral("\"%1\" (caret %2, anchor %3)")
                      .arg(escaped(marked))
                      .arg(state.caret)
                      .arg(state.anchor);
    if (!state.clipboard.isEmpty()) {
        out += QStringLiteral(", clipboard \"%1\"").arg(escaped(state.clipboard));
    }
    return out;
}

QString shown(const Action &action)
{
    switch (action.kind) {
    case Action::Key:
        // PortableText names a key the same on each platform, so messages read alike wherever the
        // test runs.
        return QKeySequence(action.modifiers | Qt::Key(action.key))
            .toString(QKeySequence::PortableText);
    case Action::Type:
        return QStringLiteral("type \"%1\"").arg(escaped(action.text));
    case Action::Click:
        return QStringLiteral("%1click at %2")
            .arg(action.modifiers & Qt::ShiftModifier ? u"Shift+"_s : QString())
            .arg(action.offset);
    case Action::DoubleClick:
        return QStringLiteral("double-click at %1").arg(action.offset);
    case Action::TripleClick:
        return QStringLiteral("triple-click at %1").arg(action.offset);
    case Action::DoubleClickHold:
        return QStringLiteral("double-click and hold at %1").arg(action.offset);
    case Action::Press:
        return QStringLiteral("press at %1").arg(action.offset);
    case Action::Move:
        return QStringLiteral("move to %1").arg(action.offset);
    case Action::Release:
        return QStringLiteral("release at %1").arg(action.offset);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points to a
    // Kind added later. This line covers a value outside the enum.
    return {};
}

LogTextEdit::Position positionOf(const QString &text, int offset)
{
    const QString before = text.left(offset);
    const int line = int(before.count(u'\n'));
    return {line, offset - int(before.lastIndexOf(u'\n') + 1)};
}

int offsetOf(const QString &text, LogTextEdit::Position position)
{
    int offset = 0;
    for (int line = 0; line < position.line; ++line) {
        offset = int(text.indexOf(u'\n', offset)) + 1;
    }
    return offset + position.column;
}

State stateOf(const QPlainTextEdit &edit)
{
    // QTextCursor counts a paragraph break as one position and toPlainText() writes it as one
    // '\n', so cursor positions serve as offsets into the text unchanged.
    const QTextCursor cursor = edit.textCursor();
    return {edit.toPlainText(), cursor.position(), cursor.anchor(),
            QApplication::clipboard()->text()};
}

State stateOf(const LogTextEdit &pane)
{
    // Taken once, so that the text and both offsets computed from it belong together.
    const QString text = pane.toPlainText();
    return {text, offsetOf(text, pane.cursorPosition()), offsetOf(text, pane.anchorPosition()),
            QApplication::clipboard()->text()};
}

void select(QPlainTextEdit &edit, const State &state)
{
    QTextCursor cursor(edit.document());
    // The anchor is set first because a plain setPosition() moves both ends; the second call, with
    // KeepAnchor, moves the caret alone. The other order would turn the selection round.
    cursor.setPosition(state.anchor);
    cursor.setPosition(state.caret, QTextCursor::KeepAnchor);
    // The cursor above is a copy, and the edit's own selection changes only when it is handed
    // back.
    edit.setTextCursor(cursor);
}

void select(LogTextEdit &pane, const State &state)
{
    // The same order as for QPlainTextEdit, anchor first and then caret. Line and column are
    // worked out from state.text, so the pane must hold that text already; showAt() sets it before
    // it calls this.
    pane.setCursorPosition(positionOf(state.text, state.anchor));
    pane.setCursorPosition(positionOf(state.text, state.caret), true);
}

// The rectangle is in the viewport's coordinates, the same ones in which Mouse sends its events.
// Asking for any offset leaves the edit's own caret where it is.
QRect caretRect(const QPlainTextEdit &edit, int offset)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(offset);
    return edit.cursorRect(cursor);
}

QRect caretRect(const LogTextEdit &pane, int offset)
{
    return pane.cursorRect(positionOf(pane.toPlainText(), offset));
}

// A little inside the character after the place: a click there lands on the
// place, a double click on that character.
template<class Box> QPoint pointAt(const Box &box, int offset)
{
    const QRect caret = caretRect(box, offset);
    // Two pixels are well under half a character in the 12 point font that showAt() sets, so the
    // nearest place for a click is still the offset asked for.
    return {caret.center().x() + 2, caret.center().y()};
}

// Mouse events as the platform delivers them, timestamps included: the second
// press of a double click comes with a double-click event, and a third press
// soon after makes a triple click.
class Mouse
{
public:
    explicit Mouse(QWidget *viewport)
        : m_viewport(viewport)
    { }

    void perform(const Action &action, QPoint point)
    {
        switch (action.kind) {
        case Action::Click:
            startGesture();
            press(point, action.modifiers);
            release(point, action.modifiers);
            break;
        case Action::DoubleClick:
        case Action::TripleClick:
        case Action::DoubleClickHold:
            // One gesture for all three kinds. The events follow each other 20 ms apart, so the
            // first release comes 20 ms after the first press and the second press 20 ms after
            // that.
            startGesture();
            press(point, action.modifiers);
            release(point, action.modifiers);
            press(point, action.modifiers);
            send(QEvent::MouseButtonDblClick, point, Qt::LeftButton, action.modifiers);
            // The button stays down here, so the Move actions that follow extend the selection the
            // double click made, until a Release ends it.
            if (action.kind == Action::DoubleClickHold) {
                break;
            }
            release(point, action.modifiers);
            if (action.kind == Action::TripleClick) {
                // By its timestamp this press comes 40 ms after the double-click event, at the
                // same point. No new gesture is started before it, as the 1000 ms gap would make
                // it a first click again.
                press(point, action.modifiers);
                release(point, action.modifiers);
            }
            break;
        case Action::Press:
            startGesture();
            press(point, action.modifiers);
            break;
        case Action::Move:
            // Move and Release start no gesture, since they continue the one that Press or
            // DoubleClickHold began. The left button is reported as held, which is what makes the
            // move a drag.
            send(QEvent::MouseMove, point, Qt::LeftButton, action.modifiers);
            break;
        case Action::Release:
            release(point, action.modifiers);
            break;
        // Key and Type never get here, as play() handles them itself.
        default:
            break;
        }
    }

private:
    // Long enough after the last gesture not to count as its next click.
    void startGesture() { m_time += 1000; }
    void press(QPoint point, Qt::KeyboardModifiers modifiers)
    {
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, modifiers);
    }
    void release(QPoint point, Qt::KeyboardModifiers modifiers)
    {
        // In Qt the buttons of a release event are those still down after it, so the left button
        // is no longer among them.
        send(QEvent::MouseButtonRelease, point, Qt::NoButton, modifiers);
    }
    void send(QEvent::Type type, QPoint point, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers)
    {
        // Each event is later than the one before, also across actions, because one Mouse serves
        // all the actions of a play().
        m_time += 20;
        // A move is caused by no button, so it reports NoButton here and the held one only among
        // the buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, m_viewport->mapToGlobal(point), button, buttons, modifiers);
        event.setTimestamp(m_time);
        QSpontaneKeyEvent::setSpontaneous(&event);
        // Sent straight to the viewport without looking for the widget under the point, so an
        // offset scrolled out of view, as in the long lines, can be clicked too.
        QApplication::sendEvent(m_viewport, &event);
    }

    // Not owned; the box it belongs to has to outlive this object.
    QWidget *m_viewport;
    ulong m_time = 100000;
};

// Shows the box with the start state, focused.
template<class Box> bool showAt(Box &box, const State &start)
{
    // The same font and size for both boxes, so that a point a few pixels past a caret means the
    // same character in either.
    box.setFont(QFont(u"DejaVu Sans Mono"_s, 12));
    box.resize(400, 200);
    box.setPlainText(start.text);
    box.show();
    // Keys and caret places are of use only once the window is up. On a time-out play() hands back
    // an empty list and afterEvents() an empty state, which the tests then report as a failure.
    if (!QTest::qWaitForWindowExposed(&box)) {
        return false;
    }
    box.activateWindow();
    if (!QTest::qWaitForWindowActive(&box)) {
        return false;
    }
    box.setFocus();
    // After setPlainText(), since the offsets count in that text.
    select(box, start);
    // The clipboard is shared by the whole program. Without this, what the first box or an earlier
    // row copied would show up in this box's states or be pasted into it.
    QApplication::clipboard()->clear();
    return true;
}

// Shows the box with the start state and plays the actions on it; the state
// after each action.
template<class Box> QList<State> play(Box &box, const State &start, const Actions &actions)
{
    if (!showAt(box, start)) {
        return {};
    }

    // Keys go to the box, which has the focus, but mouse events to its viewport, the child widget
    // that covers the text.
    Mouse mouse(box.viewport());
    QList<State> states;
    for (const Action &action : actions) {
        if (action.kind == Action::Key) {
            QTest::keyClick(&box, Qt::Key(action.key), action.modifiers);
        } else if (action.kind == Action::Type) {
            const QString &text = action.text;
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A high surrogate takes the unit after it along, so an emoji is sent as one key
                // event of two units.
                const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString character = text.mid(i, length);
                const char32_t code = character.toUcs4().value(0);
                // Qt's key codes for Latin letters are the codes of the capitals, so a typed 'c'
                // is sent with Qt::Key_C while the event's text stays "c".
                QTest::sendKeyEvent(QTest::Click, &box, Qt::Key(QChar::toUpper(code)), character,
                                    Qt::NoModifier);
                // With the loop's own ++i this steps over both halves of a pair and by one
                // otherwise.
                i += length - 1;
            }
        } else {
            // The point is looked up anew for each action, because the ones before it may have
            // changed the text or scrolled the box.
            mouse.perform(action, pointAt(box, action.offset));
        }
        // Exactly one state an action, which is why the test can match states to actions by index
        // and take a different size as a sign that the box was not shown.
        states.append(stateOf(box));
    }
    box.hide();
    return states;
}

// Standard keys differ between platforms, so rows that use such a key ask here and choose the
// state they expect.
bool bound(QKeySequence::StandardKey standard, QKeyCombination keys)
{
    return QKeySequence::keyBindings(standard).contains(QKeySequence(keys));
}

// Events other than keys and clicks, sent alike to either box: an input
// method's, or a drop from another program.
using Send = std::function<void(QWidget *box, QPoint caret)>;

// The state after the events, and where the input method is told the caret is,
// counted from the caret's place before them.
template<class Box>
std::pair<State, int> afterEvents(Box &box, const State &start, const Send &send)
{
    if (!showAt(box, start)) {
        return {};
    }
    // Only the difference between the two rectangles is returned, so frame and margins, which
    // differ from box to box, cancel out.
    const QRect before = box.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    send(&box, pointAt(box, start.caret));
    const QRect after = box.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    box.hide();
    return {stateOf(box), after.x() - before.x()};
}

void sendDrop(QWidget *box, QPoint at, const QString &text)
{
    // The cast is not checked at run time: a box given to this function has to be a
    // QAbstractScrollArea.
    QWidget *viewport = static_cast<QAbstractScrollArea *>(box)->viewport();
    QMimeData data;
    data.setText(text);
    // A drag arrives as enter, move and drop, and a widget may decide on the first two whether it
    // takes the data. Only a copy is offered. The sends are synchronous, so the mime data on the
    // stack outlives them.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

void sendInputMethod(QWidget *box, const QString &preedit, int cursor, const QString &commit)
{
    // The Cursor attribute puts the caret at this index within the composed text; the length of 1
    // makes it visible, where 0 would hide it. An empty preedit with a commit string ends
    // composing, and a preedit with an empty commit string leaves the text uncommitted.
    QInputMethodEvent event(preedit, {{QInputMethodEvent::Cursor, cursor, 1, {}}});
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
}

} // namespace

// These let the two types be columns of a test table. They specialise a Qt template and so have to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Actions)
Q_DECLARE_METATYPE(Send)

class tst_LogPaneReference : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the table of a test by its name with _data added, and runs the test once for
    // each row, so the two have to be renamed together.
    void sameAsPlainTextEdit_data();
    void sameAsPlainTextEdit();
    void eventsAsPlainTextEdit_data();
    void eventsAsPlainTextEdit();
    void longLineOrderAsPlainTextEdit_data();
    void longLineOrderAsPlainTextEdit();
};

void tst_LogPaneReference::sameAsPlainTextEdit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Actions>("actions");
    // QPlainTextEdit's end state, to show that the row does what it says.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("clipboard");

    // A row that names no clipboard expects an empty one at the end, so any row that copies or
    // cuts has to say what is left there.
    const auto row = [](const char *name, const QString &start, const Actions &actions,
                        const QString &expected, const QString &clipboard = QString()) {
        QTest::newRow(name) << start << actions << expected << clipboard;
    };
    const bool ctrlYRedoes = bound(QKeySequence::Redo, Qt::CTRL | Qt::Key_Y);
    // Bound together, in the X11 scheme.
    const bool emacsKeys = bound(QKeySequence::DeleteEndOfLine, Qt::CTRL | Qt::Key_K)
        && bound(QKeySequence::MoveToEndOfLine, Qt::CTRL | Qt::Key_E);

    // Moving the caret.
    row("Left and Right move by a character and across lines", u"ab|cd\nef"_s,
        {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left),
         key(Qt::Key_Left)},
        u"abc|d\nef"_s);
    row("Home and End", u"ab\ncd|ef\ngh"_s, {key(Qt::Key_Home), key(Qt::Key_End)},
        u"ab\ncdef|\ngh"_s);
    // The seven steps right stop at 5, 7, 11, 12, 19, 24 and 25: punctuation is a stop of its own,
    // blanks go with what is before them, and the line break takes one step. Three steps left lead
    // over 24 and 19 to 12.
    row("Ctrl+Left and Ctrl+Right move by word", u"|alpha, beta.gamma  delta\nnext"_s,
        {key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl),
         key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl),
         key(Qt::Key_Right, Ctrl), key(Qt::Key_Left, Ctrl), key(Qt::Key_Left, Ctrl),
         key(Qt::Key_Left, Ctrl)},
        u"alpha, beta.|gamma  delta\nnext"_s);
    // From anchor 2 the caret goes to 3, 7, 6, 5 and 0. Down from column 3 is cut to the end of
    // "ef", and the last Left finds the start of the text and stays.
    row("Shift with arrows selects, also back past the anchor", u"ab|cd\nef"_s,
        {key(Qt::Key_Right, Shift), key(Qt::Key_Down, Shift), key(Qt::Key_Left, Shift),
         key(Qt::Key_Left, Shift), key(Qt::Key_Up, Shift), key(Qt::Key_Left, Shift)},
        u"|ab^cd\nef"_s);
    row("Shift+Up on the first line and Shift+Down on the last select to the ends", u"ab|cd\nef"_s,
        {key(Qt::Key_Up, Shift), key(Qt::Key_Down, Shift), key(Qt::Key_Down, Shift)},
        u"ab^cd\nef|"_s);
    // The caret passes 9, 14, 9 and comes back to 4. At 9 it stands in column 2, the end of "ab";
    // if that column were taken over instead of the remembered 4, the last state would be column
    // 2.
    row("Up and Down keep the column across a short line", u"abcd|ef\nab\nabcdef"_s,
        {key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Up), key(Qt::Key_Up)},
        u"abcd|ef\nab\nabcdef"_s);
    row("Ctrl+Home and Ctrl+End", u"ab\ncd|ef\ngh"_s,
        {key(Qt::Key_End, Ctrl), key(Qt::Key_Home, Ctrl)}, u"|ab\ncdef\ngh"_s);
    // Left puts the caret on the selection's left edge, 1, and not one before the caret at 2.
    // After selecting "bc" again, Right ends it at the right edge, 3.
    row("Left and Right end a selection at its edges", u"a^bc|d\nef"_s,
        {key(Qt::Key_Left), key(Qt::Key_Right, Shift), key(Qt::Key_Right, Shift),
         key(Qt::Key_Right)},
        u"abc|d\nef"_s);
    // The caret moves in logical order; in a right-to-left line Left goes forward.
    row("Left and Right in right-to-left text", u"|\u05D0\u05D1\u05D2 \u05D3\u05D4"_s,
        {key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_Right)},
        u"\u05D0|\u05D1\u05D2 \u05D3\u05D4"_s);
    // Right passes 4, 5, 6 and 7 in the order of the text although the word runs the other way on
    // screen, and Left goes back to 6.
    row("Left and Right across a right-to-left word in left-to-right text",
        u"ab |\u05D0\u05D1\u05D2 cd"_s,
        {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right),
         key(Qt::Key_Left)},
        u"ab \u05D0\u05D1\u05D2| cd"_s);
    // Where the keys are bound, the caret goes to 5 and back to 3, the first Ctrl+K removes "cd"
    // and the second, at the end of the line, does not join the next one. Where they are not, Left
    // at the start of the text has nowhere to go and nothing changes.
    row("Ctrl+E and Ctrl+K where the platform binds them", u"|ab cd\nef"_s,
        {key(Qt::Key_E, Ctrl), key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_K, Ctrl),
         key(Qt::Key_K, Ctrl)},
        emacsKeys ? u"ab |\nef"_s : u"|ab cd\nef"_s);

    // Deleting and typing.
    row("Backspace and Delete remove a character", u"ab|cd"_s,
        {key(Qt::Key_Backspace), key(Qt::Key_Delete)}, u"a|d"_s);
    row("Backspace and Delete join lines", u"ab\n|cd\nef"_s,
        {key(Qt::Key_Backspace), key(Qt::Key_End), key(Qt::Key_Delete)}, u"abcd|ef"_s);
    // Backspace takes the accent alone, Delete the whole letter.
    row("Backspace and Delete around a combining accent", u"e\u0301|e\u0301"_s,
        {key(Qt::Key_Backspace), key(Qt::Key_Delete)}, u"e|"_s);
    // An emoji is two UTF-16 units, and one key press has to remove both; half a pair left behind
    // would show in the text.
    row("Backspace and Delete around an emoji", u"a\U0001F600|\U0001F600b"_s,
        {key(Qt::Key_Backspace), key(Qt::Key_Delete)}, u"a|b"_s);
    // The first Ctrl+Delete stands before a blank and takes just that; the second takes "three"
    // with the blank after it.
    row("Ctrl+Backspace and Ctrl+Delete remove a word", u"one two| three four"_s,
        {key(Qt::Key_Backspace, Ctrl), key(Qt::Key_Delete, Ctrl), key(Qt::Key_Delete, Ctrl)},
        u"one |four"_s);
    row("Enter splits the line", u"ab|cd"_s, {key(Qt::Key_Return)}, u"ab\n|cd"_s);
    row("Tab types a tab", u"a|b"_s, {key(Qt::Key_Tab)}, u"a\t|b"_s);
    row("typing replaces the selection", u"one ^two| three"_s, {type(u"2!"_s)}, u"one 2!| three"_s);
    row("typing an emoji", u"a|b"_s, {type(u"\U0001F600"_s), key(Qt::Key_Left)},
        u"a|\U0001F600b"_s);
    // Here and in the next two rows the characters belong to Unicode's format and private-use
    // categories. QChar::isPrint() is false for them, so a filter of typed text that relies on it
    // alone would drop them.
    row("typing ZWNJ and RLM", u"a|b"_s, {type(u"\u200C\u200F"_s)}, u"a\u200C\u200F|b"_s);
    row("typing a private-use character", u"a|b"_s, {type(u"\uE000"_s)}, u"a\uE000|b"_s);
    row("typing a soft hyphen", u"a|b"_s, {type(u"\u00AD"_s)}, u"a\u00AD|b"_s);
    {
        // A line long enough to be laid out in pieces, whose pieces would end
        // inside a flag if any could.
        QString flags;
        for (int i = 0; i < 700; ++i) {
            flags += i % 2 ? u"\U0001F1E9\U0001F1EA"_s : u"\U0001F1EB\U0001F1F7"_s;
        }
        Actions lefts {key(Qt::Key_End)};
        // One Left a flag leads from the end to offset 2, just before the first flag. Delete then
        // takes its four units, hence mid(4) below. A single stop inside a flag would leave the
        // caret further on.
        for (int i = 0; i < 700; ++i) {
            lefts.append(key(Qt::Key_Left));
        }
        lefts.append(key(Qt::Key_Delete));
        row("Left and Delete take whole flags in a long line", u"|ab"_s + flags, lefts,
            u"ab|"_s + flags.mid(4));
        // Pieces end next to the underscore and the accent, which are no letters.
        QString hebrew;
        for (int i = 0; i < 400; ++i) {
            hebrew += u"\u05E9\u05DC\u05D5\u05DD "_s + QString::number(i) + u' ';
        }
        // Both clicks fall two letters into a word: the entries 0 to 99 take 790 units and the
        // later ones nine each, so 1503 is 790 + 79 * 9 + 2 and 2601 is 790 + 201 * 9 + 2.
        row("click and Shift+click in a long right-to-left line", u"|"_s + hebrew,
            {mouse(Action::Click, 1503), mouse(Action::Click, 2601, Shift)},
            hebrew.left(1503) + u'^' + hebrew.mid(1503, 1098) + u'|' + hebrew.mid(2601));
        const std::pair<const char *, QString> longWords[] = {
            {"Ctrl+Right and Ctrl+Left pass a long word whole", QString(3000, u'x')},
            {"Ctrl+Right and Ctrl+Left pass a long word of marks and underscores whole",
             u"a_e\u0301"_s.repeated(1000)},
        };
        for (const auto &[name, word] : longWords) {
            // Right goes to "yz" and then to the end, Left back to "yz" and to the start, and the
            // last Right over the word and its blank again. An extra stop within the word would
            // leave the caret inside it.
            row(name, u"|"_s + word + u" yz"_s,
                {key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Left, Ctrl),
                 key(Qt::Key_Left, Ctrl), key(Qt::Key_Right, Ctrl)},
                word + u" |yz"_s);
        }
    }

    // The clipboard and undo.
    row("Ctrl+A and Ctrl+C copy everything", u"ab\n|cd"_s,
        {key(Qt::Key_A, Ctrl), key(Qt::Key_C, Ctrl)}, u"^ab\ncd|"_s, u"ab\ncd"_s);
    row("Ctrl+X and Ctrl+V move text", u"^ab|\ncd"_s,
        {key(Qt::Key_X, Ctrl), key(Qt::Key_End, Ctrl), key(Qt::Key_V, Ctrl)}, u"\ncdab|"_s,
        u"ab"_s);
    // Both letters typed go away with one undo. The second undo leaves "ab", so the last key shows
    // whether Ctrl+Y redoes on this platform.
    row("undo and redo typing", u"ab|"_s,
        {type(u"cd"_s), key(Qt::Key_Z, Ctrl), key(Qt::Key_Z, Ctrl | Shift), key(Qt::Key_Z, Ctrl),
         key(Qt::Key_Y, Ctrl)},
        ctrlYRedoes ? u"abcd|"_s : u"ab|"_s);
    // Deletions in a row are undone together.
    row("undo and redo deleting", u"abc|def"_s,
        {key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Delete), key(Qt::Key_Z, Ctrl),
         key(Qt::Key_Z, Ctrl), key(Qt::Key_Z, Ctrl | Shift)},
        u"a|ef"_s);
    // The first undo takes back the paste, the second the cut, and the redo cuts again. The
    // clipboard keeps "ab" throughout, as undoing does not touch it.
    row("undo and redo pasting", u"^ab| cd"_s,
        {key(Qt::Key_X, Ctrl), key(Qt::Key_End), key(Qt::Key_V, Ctrl), key(Qt::Key_Z, Ctrl),
         key(Qt::Key_Z, Ctrl), key(Qt::Key_Z, Ctrl | Shift)},
        u"| cd"_s, u"ab"_s);

    // The mouse.
    row("click places the caret", u"|abc def\nghi"_s, {mouse(Action::Click, 5)},
        u"abc d|ef\nghi"_s);
    row("Shift+click extends the selection", u"a|bc def\nghi"_s, {mouse(Action::Click, 9, Shift)},
        u"a^bc def\ng|hi"_s);
    row("dragging selects", u"|abc def\nghi"_s,
        {mouse(Action::Press, 1), mouse(Action::Move, 6), mouse(Action::Move, 10),
         mouse(Action::Release, 10)},
        u"a^bc def\ngh|i"_s);
    row("double-click selects a word", u"|one two three"_s, {mouse(Action::DoubleClick, 5)},
        u"one ^two| three"_s);
    // An emoji is part of the word it touches.
    row("double-click selects a word next to an emoji", u"|ab\U0001F600cd ef"_s,
        {mouse(Action::DoubleClick, 5)}, u"^ab\U0001F600cd| ef"_s);
    row("double-click on an emoji", u"|ab \U0001F600 cd"_s, {mouse(Action::DoubleClick, 3)},
        u"ab ^\U0001F600| cd"_s);
    // The selection grows to the nearer edge of the word under the mouse.
    row("double-click then drag extends by words", u"|one two three four"_s,
        {mouse(Action::DoubleClickHold, 5), mouse(Action::Move, 10), mouse(Action::Move, 12),
         mouse(Action::Release, 12)},
        u"one ^two three| four"_s);
    // Words in any script end at blanks (also no-break and ideographic ones)
    // and at ASCII punctuation only.
    const QString scripts =
        u"\u041F\u0440\u0438\u0432\u0435\u0442,\u2009\u043C\u0438\u0440_2 \u2014 "
        u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\n\u65E5\u672C\u3000\u30C6\u30AD "
        u"\u00ABok\u00BB\t(\u0645\u0631\u062D\u0628\u0627\u060C x)"_s;
    // The text with the selection marked as the rows write it.
    const auto marked = [](QString text, int anchor, int caret) {
        // The caret's mark goes in first and pushes later places on by one, so an anchor after the
        // caret needs + 1: "abcd" with caret 1 and anchor 3 becomes "a|bcd" and then "a|bc^d".
        text.insert(caret, u'|');
        if (anchor != caret) {
            text.insert(anchor < caret ? anchor : anchor + 1, u'^');
        }
        return text;
    };
    // Eleven steps right end at 42, before the "x"; on the way the dash at 14 counts as a word.
    // Three steps left pass 35 and 34, on either side of the bracket, and stop at 29, before the
    // guillemet.
    row("Ctrl+Right and Ctrl+Left by words in other scripts", u"|"_s + scripts,
        {key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl),
         key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl),
         key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl),
         key(Qt::Key_Right, Ctrl), key(Qt::Key_Right, Ctrl), key(Qt::Key_Left, Ctrl),
         key(Qt::Key_Left, Ctrl), key(Qt::Key_Left, Ctrl)},
        marked(scripts, 29, 29));
    // The offset clicked and the edges of the word expected. At 13, 25 and 28 the click is on the
    // blank after a word and selects that word. The guillemets (29 to 33) and the Arabic comma (at
    // 40) belong to their words, as they are not ASCII; the bracket at 34 does not.
    const struct
    {
        int offset, start, end;
    } clicks[] = {{2, 0, 6},    {8, 8, 13},   {13, 8, 13},  {16, 16, 22}, {21, 16, 22},
                  {25, 23, 25}, {28, 26, 28}, {31, 29, 33}, {36, 35, 41}, {42, 42, 43}};
    for (const auto &click : clicks) {
        row(qPrintable(u"double-click in other scripts at %1"_s.arg(click.offset)),
            u"|"_s + scripts, {mouse(Action::DoubleClick, click.offset)},
            marked(scripts, click.start, click.end));
    }
    // The selection takes the line break along, so the caret ends at the start of the next line.
    row("triple-click selects the line", u"|ab\ncd ef\ngh"_s, {mouse(Action::TripleClick, 4)},
        u"ab\n^cd ef\n|gh"_s);
}

// Plays a row on QPlainTextEdit first and checks the end state written in the row, then plays it
// on the pane and compares the two after each action.
void tst_LogPaneReference::sameAsPlainTextEdit()
{
    QFETCH(QString, start);
    QFETCH(Actions, actions);
    QFETCH(QString, expected);
    QFETCH(QString, clipboard);
    const State from = parseMarked(start);

    QList<State> wanted;
    {
        // The inner block destroys this window before the pane's is shown, so the two do not
        // compete for the focus.
        QPlainTextEdit reference;
        // QPlainTextEdit wraps at its width by default, and Up, Down, Home and End would then go
        // by the wrapped lines.
        reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        wanted = play(reference, from, actions);
    }
    // Has to come before last(), which needs a list that is not empty; a row therefore needs at
    // least one action.
    QVERIFY2(wanted.size() == actions.size(), "QPlainTextEdit was not shown with the focus");
    State end = parseMarked(expected);
    end.clipboard = clipboard;
    // A failure here concerns the row or QPlainTextEdit on this platform, not the pane, which has
    // not been shown yet.
    QVERIFY2(wanted.last() == end, qPrintable(u"QPlainTextEdit ends at "_s + shown(wanted.last())));

    QList<State> got;
    {
        LogTextEdit pane;
        got = play(pane, from, actions);
    }
    QVERIFY2(got.size() == actions.size(), "LogTextEdit was not shown with the focus");
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (got[i] != wanted[i]) {
            // Ends the test at the first action where the two differ, as later differences would
            // mostly follow from it.
            QFAIL(qPrintable(QStringLiteral("after %1 (step %2): LogTextEdit %3, QPlainTextEdit %4")
                                 .arg(shown(actions[i]))
                                 .arg(i + 1)
                                 .arg(shown(got[i]), shown(wanted[i]))));
        }
    }
}

void tst_LogPaneReference::eventsAsPlainTextEdit_data()
{
    // The lambdas below are wrapped in Send because the type of a value put into a row has to be
    // the column's type exactly.
    QTest::addColumn<QString>("start");
    QTest::addColumn<Send>("send");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dropped from another program")
        << u"R: V1\nS: |0x01"_s
        << Send([](QWidget *box, QPoint caret) { sendDrop(box, caret, u"note "_s); })
        << u"R: V1\nS: note |0x01"_s;
    // Composed text is not part of the document, so the text and the caret's offset stay as they
    // were; only the rectangle told to the input method moves, by the two characters before the
    // composing caret.
    QTest::newRow("composing at the caret")
        << u"ab|c"_s << Send([](QWidget *box, QPoint) { sendInputMethod(box, u"kan"_s, 2, {}); })
        << u"ab|c"_s;
    // Composing removes the selected text at once, though nothing has been committed.
    QTest::newRow("composing over a selection")
        << u"one ^two| three"_s
        << Send([](QWidget *box, QPoint) { sendInputMethod(box, u"ka"_s, 1, {}); })
        << u"one | three"_s;
    QTest::newRow("committed over a selection")
        << u"one ^two| three"_s
        << Send([](QWidget *box, QPoint) { sendInputMethod(box, {}, 0, u"X"_s); })
        << u"one X| three"_s;
}

// A drop, and an input method composing and committing: the same text, caret
// and selection as in QPlainTextEdit, and the caret the input method is told
// of is the one within the text being composed.
void tst_LogPaneReference::eventsAsPlainTextEdit()
{
    QFETCH(QString, start);
    QFETCH(Send, send);
    QFETCH(QString, expected);
    const State from = parseMarked(start);

    std::pair<State, int> wanted;
    {
        QPlainTextEdit reference;
        reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        wanted = afterEvents(reference, from, send);
    }
    // Compared as marked strings, so a failure prints both states in the rows' notation. They
    // include the clipboard, which showAt() emptied and the events must leave empty.
    QCOMPARE(shown(wanted.first), shown(parseMarked(expected)));
    std::pair<State, int> got;
    {
        LogTextEdit pane;
        got = afterEvents(pane, from, send);
    }
    QCOMPARE(shown(got.first), shown(wanted.first));
    // Each box rounds the caret's place to whole pixels in its own way.
    QVERIFY2(std::abs(got.second - wanted.second) <= 1,
             qPrintable(u"the caret moved by %1 px, want %2"_s.arg(got.second).arg(wanted.second)));
}

QTEST_MAIN(tst_LogPaneReference)
// Lines long enough to be laid out in pieces, in either direction and with
// runs of the other: each word stands where QPlainTextEdit shows it.
void tst_LogPaneReference::longLineOrderAsPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    // The word is a function of its index, so entries can carry a running number or change script
    // from one to the next.
    const auto repeated = [](const auto &word, int count = 400) {
        QString text;
        for (int i = 0; i < count; ++i) {
            text += word(i);
        }
        return text;
    };
    const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD"_s;
    const QString arabic = u"\u0645\u0631\u062D\u0628\u0627"_s;
    QTest::newRow("Hebrew with numbers")
        << repeated([&](int i) { return hebrew + u' ' + QString::number(i) + u' '; });
    QTest::newRow("Arabic") << repeated([&](int) { return arabic + u' '; });
    QTest::newRow("left to right with Hebrew runs")
        << u"R: "_s + repeated([&](int i) {
               // Entries 0, 3, 6 and so on are the Latin word and the two after each are Hebrew.
               return (i % 3 ? hebrew : u"word"_s) + u' ' + QString::number(i) + u' ';
           });
    QTest::newRow("right to left with English runs") << repeated(
        [&](int i) { return (i % 3 ? hebrew : u"word"_s) + u' ' + QString::number(i) + u' '; });
    // Runs of the other direction too long for one piece.
    QTest::newRow("left to right with a long Hebrew run") << u"Port opened "_s
            + repeated([&](int i) { return hebrew + u' ' + QString::number(i) + u' '; }, 800)
            + u"end of it "_s
            + repeated([&](int i) { return u"word "_s + QString::number(i) + u' '; });
    QTest::newRow("left to right ending in a long Hebrew run") << u"Port opened "_s
            + repeated([&](int i) { return hebrew + u' ' + QString::number(i) + u' '; }, 800)
            + u"end of it"_s;
    // Runs of either direction of any length, numbers and punctuation between.
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        // A fixed seed gives the same text in each run, so a failing row can be repeated by name.
        // The text depends on the order of the draws: changing it, or the list of words, changes
        // these rows.
        QRandomGenerator random(seed);
        const QString words[] = {hebrew,
                                 arabic,
                                 u"word"_s,
                                 u"42"_s,
                                 u"(x)"_s,
                                 u"\u00AB\u00BB"_s,
                                 u"\u0664\u0662"_s,
                                 u"1,5%"_s,
                                 u"(\u05D0)"_s,
                                 u"e\u0301\U0001F600"_s};
        QString text;
        while (text.size() < 12000) {
            const QString &word = words[random.bounded(int(std::size(words)))];
            // Half the runs are 1 to 3 words long and half 100 to 899, as the upper bound of
            // bounded() is exclusive. The last run may take the text well past 12000 units.
            const int count = random.bounded(2) ? random.bounded(1, 4) : random.bounded(100, 900);
            for (int i = 0; i < count; ++i) {
                text += word + u' ';
            }
        }
        QTest::newRow(qPrintable(u"mixed runs %1"_s.arg(seed))) << text;
    }
    QTest::newRow("right to left with a long English run") << hebrew + u' '
            + repeated([&](int i) { return u"word "_s + QString::number(i) + u' '; }, 800) + hebrew
            + u" 7 "_s + repeated([&](int i) { return arabic + u' ' + QString::number(i) + u' '; });
}

void tst_LogPaneReference::longLineOrderAsPlainTextEdit()
{
    QFETCH(QString, text);
    QPlainTextEdit reference;
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.setPlainText(text);
    LogTextEdit pane;
    pane.setPlainText(text);
    reference.show();
    pane.show();
    // Being exposed is enough here; no keys are sent, so neither window has to be active.
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    // Places inside words and numbers, where the caret has one place only: every one
    // near the line's ends, one in seven elsewhere; measured from the first.
    QList<int> places;
    const int size = int(text.size());
    int inside = 0;
    for (int offset = 1; offset < size; ++offset) {
        // Both neighbours must be letters or digits, which rules out blanks, brackets, accents and
        // emoji, where runs may meet and the caret could stand in either of two places. The last
        // condition is reached only away from the ends, so just those places are counted in
        // sevens.
        if (text.at(offset - 1).isLetterOrNumber() && text.at(offset).isLetterOrNumber()
            && (offset < 40 || offset > size - 40 || inside++ % 7 == 0)) {
            places.append(offset);
        }
    }
    // Guards against a row that checks next to nothing, and first() below needs at least one
    // place.
    QVERIFY(places.size() >= 10);
    const int first = places.first();
    // In a right-to-left line the end lies to the left of the start, hence the absolute value.
    const int theirWidth =
        std::abs(caretRect(reference, int(text.size())).x() - caretRect(reference, 0).x());
    for (const int offset : places) {
        // Both distances keep their sign, so a word on the wrong side of the first place fails
        // even if it is the right distance away.
        const int ours = caretRect(pane, offset).x() - caretRect(pane, first).x();
        const int theirs = caretRect(reference, offset).x() - caretRect(reference, first).x();
        // The allowance grows with the line, as small differences in width add up: 3 px and a
        // 200th of the width, so 103 px for a line of 20000 px.
        QVERIFY2(
            std::abs(ours - theirs) <= 3 + theirWidth / 200,
            qPrintable(
                u"at %1: %2 from the first word, QPlainTextEdit %3"_s.arg(offset).arg(ours).arg(
                    theirs)));
    }
}

#include "tst_logpane_reference.moc"
