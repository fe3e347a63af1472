#pragma once

#include <QStringView>

#include <utility>

// Words in a line as Qt's text boxes find them, in any script: a run of
// characters between blanks and the punctuation Qt ends words at, or a run
// of that punctuation. Double-click, the word keys and the screen reader all
// ask here, so that they agree with each other and with QPlainTextEdit, and
// a long line laid out in pieces has its words whole.
namespace LogWords {

// Where Ctrl+Right goes in the line's logical order: past the word (or run of
// punctuation) at the column and the blanks after it.
int next(QStringView line, int column);
// Where Ctrl+Left goes: back past blanks to the start of the word before.
int previous(QStringView line, int column);
// The word a double-click at the column selects, as start and end; from a
// blank, the word before it; empty at the end of a line that ends in a blank
// or punctuation.
std::pair<int, int> at(QStringView line, int column);

} // namespace LogWords
