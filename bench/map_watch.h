#pragma once

#include <QtGlobal>

#include <memory>

// Notes, from outside the program, when the X server maps a top-level
// window: the moment a window is on screen, whatever its program is busy
// with. Without an X display (or without xcb at build time) it notes nothing.
class MapWatch
{
public:
    MapWatch();
    ~MapWatch();
    bool isWatching() const;
    // The first map at or after the moment (monotonic nanoseconds); -1 if none.
    qint64 firstMapAfter(qint64 ns) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
