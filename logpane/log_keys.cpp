/*
 * Sorts key presses for a text box into caret moves, typed text and keys to claim before the
 * window's shortcuts. The three functions keep no state and do not call each other, so one press
 * can satisfy several of them. moveFor looks the press up in KeyMoves through Qt's standard keys,
 * which leaves the actual key combinations to the platform, while the other two also look at the
 * event's text, key code and modifiers.
 */
#include "log_keys.h"

#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace LogKeys {

namespace {

// Ties a standard key to the step it makes; select is true in the rows for the Select keys and is
// passed on in the resulting Move.
struct KeyMove
{
    QKeySequence::StandardKey key;
    Step step;
    bool select;
};

// The first matching row wins, so order matters if a platform binds one combination to two
// standard keys. Line and block variants share a step, so for those pairs the order makes no
// difference.
const KeyMove KeyMoves[] = {
    {QKeySequence::MoveToNextChar, Step::Right, false},
    {QKeySequence::MoveToPreviousChar, Step::Left, false},
    {QKeySequence::SelectNextChar, Step::Right, true},
    {QKeySequence::SelectPreviousChar, Step::Left, true},
    {QKeySequence::SelectNextWord, Step::WordRight, true},
    {QKeySequence::SelectPreviousWord, Step::WordLeft, true},
    {QKeySequence::SelectStartOfLine, Step::StartOfLine, true},
    {QKeySequence::SelectEndOfLine, Step::EndOfLine, true},
    {QKeySequence::SelectStartOfBlock, Step::StartOfLine, true},
    {QKeySequence::SelectEndOfBlock, Step::EndOfLine, true},
    {QKeySequence::SelectStartOfDocument, Step::StartOfText, true},
    {QKeySequence::SelectEndOfDocument, Step::EndOfText, true},
    {QKeySequence::SelectPreviousLine, Step::PreviousLine, true},
    {QKeySequence::SelectNextLine, Step::NextLine, true},
    {QKeySequence::SelectPreviousPage, Step::PreviousPage, true},
    {QKeySequence::SelectNextPage, Step::NextPage, true},
    {QKeySequence::MoveToNextWord, Step::WordRight, false},
    {QKeySequence::MoveToPreviousWord, Step::WordLeft, false},
    {QKeySequence::MoveToEndOfBlock, Step::EndOfLine, false},
    {QKeySequence::MoveToStartOfBlock, Step::StartOfLine, false},
    {QKeySequence::MoveToNextLine, Step::NextLine, false},
    {QKeySequence::MoveToPreviousLine, Step::PreviousLine, false},
    {QKeySequence::MoveToNextPage, Step::NextPage, false},
    {QKeySequence::MoveToPreviousPage, Step::PreviousPage, false},
    {QKeySequence::MoveToStartOfLine, Step::StartOfLine, false},
    {QKeySequence::MoveToEndOfLine, Step::EndOfLine, false},
    {QKeySequence::MoveToStartOfDocument, Step::StartOfText, false},
    {QKeySequence::MoveToEndOfDocument, Step::EndOfText, false},
};

// Only steps with a side are swapped; those to a line's start or end, between lines or pages and
// through the whole text stay the same in either direction.
Step mirrored(Step step)
{
    switch (step) {
    case Step::Right:
        return Step::Left;
    case Step::Left:
        return Step::Right;
    case Step::WordRight:
        return Step::WordLeft;
    case Step::WordLeft:
        return Step::WordRight;
    default:
        return step;
    }
}

} // namespace

std::optional<Move> moveFor(const QKeyEvent *event, bool rightToLeft)
{
    const auto move = std::find_if(std::begin(KeyMoves), std::end(KeyMoves),
                                   [event](const KeyMove &m) { return event->matches(m.key); });
    if (move == std::end(KeyMoves)) {
        return std::nullopt;
    }
    // A press matching SelectNextWord gives WordRight with select set, or WordLeft with select set
    // when rightToLeft is true.
    return Move {rightToLeft ? mirrored(move->step) : move->step, move->select};
}

// Text that a key press types into the box, as Qt's own text boxes take it:
// printable, format and private-use characters and characters beyond the
// BMP, not Ctrl shortcuts (Ctrl+Alt is AltGr on some keyboards and types).
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const QChar c = text.at(0);
    // Comes before the Ctrl test, so that a format character such as the zero width joiner is
    // accepted even when it is typed with Ctrl held.
    if (c.category() == QChar::Other_Format) {
        return true;
    }
    // Compares the whole set of modifiers, so Ctrl+Alt gets past it and a character typed with
    // AltGr still counts as text.
    if (event->modifiers() == Qt::ControlModifier
        || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    // Tab is a control character and not printable, so it is named here; Enter's "\r" is not, and
    // gives false. One half of a surrogate pair is not printable either, so a character beyond the
    // BMP needs both halves.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        || c == QLatin1Char('\t');
}

// The keys a text box takes for itself before the window's shortcuts see
// them: those of Qt's own text boxes, so that every other shortcut of the
// window (Ctrl+E, which X11 binds to "end of line", among them) still works.
bool isTextEditShortcut(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    // For these modifiers the switch decides alone and the table below is not consulted; Ctrl+A,
    // for one, skips it and is found there as SelectAll.
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier
        || modifiers == Qt::KeypadModifier) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            // Qt gives character keys their Unicode value and puts Escape and the function keys
            // above them, so letters, digits and space are claimed, while Escape and F5 are left
            // to the window.
            return key->key() < Qt::Key_Escape;
        }
    }
    // MoveToStartOfLine and MoveToEndOfLine are left out on purpose of the rule above; plain Home
    // and End are claimed by the switch, and moveFor still maps both standard keys when such a
    // press arrives.
    static const QKeySequence::StandardKey own[] = {
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Redo,
        QKeySequence::Undo,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    return std::any_of(std::begin(own), std::end(own), [key](QKeySequence::StandardKey standard) {
        return key->matches(standard);
    });
}

} // namespace LogKeys
