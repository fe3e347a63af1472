/*
 * Finds where words start and end within one line, by sorting characters into blanks, punctuation
 * and the rest. Columns count QChars, and no function leaves the line: crossing a line break is up
 * to the caller.
 */
#include "log_words.h"

#include <algorithm>

namespace LogWords {
namespace {

bool isSeparator(QChar c)
{
    // The underscore is not listed, so foo_bar is one word.
    return QStringView(u".,?!@#$:;-<>[]()={}/+%&^*'\"`~|\\").contains(c);
}

bool isWordCharacter(QChar c)
{
    return !c.isSpace() && !isSeparator(c);
}

// The end of the run at the column: of punctuation, or of a word.
int runEnd(QStringView line, int column)
{
    const int length = int(line.size());
    // The column must be inside the line and not on a blank, which callers check first.
    const bool punctuation = isSeparator(line.at(column));
    ++column;
    while (column < length
           && (punctuation ? isSeparator(line.at(column)) : isWordCharacter(line.at(column)))) {
        ++column;
    }
    return column;
}

} // namespace

int next(QStringView line, int column)
{
    const int length = int(line.size());
    if (column < 0 || column >= length) {
        return column;
    }
    // In "foo, bar", 0 leads to 3, and 3 leads past the comma and the blank to 5.
    if (!line.at(column).isSpace()) {
        column = runEnd(line, column);
    }
    while (column < length && line.at(column).isSpace()) {
        ++column;
    }
    return column;
}

int previous(QStringView line, int column)
{
    if (column <= 0 || column > line.size()) {
        return column;
    }
    while (column > 0 && line.at(column - 1).isSpace()) {
        --column;
    }
    const bool punctuation = column > 0 && isSeparator(line.at(column - 1));
    while (column > 0
           && (punctuation ? isSeparator(line.at(column - 1))
                           : isWordCharacter(line.at(column - 1)))) {
        --column;
    }
    return column;
}

std::pair<int, int> at(QStringView line, int column)
{
    const int length = int(line.size());
    int start = std::clamp(column, 0, length);
    // One column further, so that a word's first character finds its own word: in "foo bar",
    // column 4 gives 4 to 7, and the blank at 3 gives 0 to 3.
    if (start > 0 && (start < length || isWordCharacter(line.at(start - 1)))) {
        start = previous(line, std::min(start + 1, length));
    }
    if (start >= length || line.at(start).isSpace()) {
        return {start, start};
    }
    return {start, runEnd(line, start)};
}

} // namespace LogWords
