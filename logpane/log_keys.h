#pragma once

#include <QKeySequence>

#include <optional>

class QKeyEvent;

// What keys mean in the log pane: those of Qt's own text boxes, with the
// platform's bindings.
namespace LogKeys {

enum class Step {
    Right,
    Left,
    WordRight,
    WordLeft,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
};

struct Move
{
    Step step;
    bool select;
};

// The caret move a key asks for. In a line that reads right to left the
// arrows go the other way along the text.
std::optional<Move> moveFor(const QKeyEvent *event, bool rightToLeft);
// Text that a key press types into the box.
bool isTypedText(const QKeyEvent *event);
// The keys a text box takes for itself before the window's shortcuts see them.
bool isTextEditShortcut(const QKeyEvent *event);

} // namespace LogKeys
