#pragma once

// A place in the log pane's text: a line (0 is the top one) and a column in
// UTF-16 code units.
struct LogPosition
{
    int line = 0;
    int column = 0;
    friend bool operator==(LogPosition a, LogPosition b)
    {
        return a.line == b.line && a.column == b.column;
    }
    friend bool operator!=(LogPosition a, LogPosition b) { return !(a == b); }
    friend bool operator<(LogPosition a, LogPosition b)
    {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
};
