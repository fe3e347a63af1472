/*
 * Keeps a list of the moments windows were mapped, filled by a thread of its own and searched by
 * the caller. The constructor opens a separate X connection, asks the root window for its
 * children's events and only then starts the thread; the destructor wakes it through a pipe and
 * joins it before closing the connection and the pipe. The mutex guards the list alone. Built
 * without KORVANE_BENCH_XCB, it starts no thread and the list stays empty.
 */
#include "map_watch.h"

#include "bench_support.h"

#include <mutex>
#include <thread>
#include <vector>

#ifdef KORVANE_BENCH_XCB
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#endif

struct MapWatch::State
{
    mutable std::mutex mutex;
    std::vector<qint64> maps;
#ifdef KORVANE_BENCH_XCB
    xcb_connection_t *connection = nullptr;
    int stop[2] = {-1, -1};
    std::thread reader;

    void read()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {stop[0], POLLIN, 0}};
        for (;;) {
            // Events xcb has already read into its queue do not make the descriptor readable, so
            // the queue is emptied before each poll.
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                // The top bit only marks events sent by another client; without it the type is
                // left.
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    maps.push_back(bench::MonotonicNs());
                }
                free(event);
            }
            if (xcb_connection_has_error(connection) || poll(fds, 2, -1) < 0
                || (fds[1].revents & POLLIN)) {
                return;
            }
        }
    }
#endif
};

MapWatch::MapWatch()
    : m_state(std::make_unique<State>())
{
#ifdef KORVANE_BENCH_XCB
    // Only where Qt's windows go to the X server.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && platform != "xcb") || !qEnvironmentVariableIsSet("DISPLAY")
        || pipe(m_state->stop) != 0) {
        return;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    m_state->connection = connection;
    m_state->reader = std::thread([state = m_state.get()] { state->read(); });
#endif
}

MapWatch::~MapWatch()
{
#ifdef KORVANE_BENCH_XCB
    if (m_state->reader.joinable()) {
        // One byte makes stop[0] readable and ends a poll that has no time limit.
        const char byte = 0;
        (void)!write(m_state->stop[1], &byte, 1);
        m_state->reader.join();
    }
    if (m_state->connection) {
        xcb_disconnect(m_state->connection);
    }
    for (int fd : m_state->stop) {
        if (fd >= 0) {
            close(fd);
        }
    }
#endif
}

bool MapWatch::isWatching() const
{
#ifdef KORVANE_BENCH_XCB
    return m_state->connection != nullptr;
#else
    return false;
#endif
}

qint64 MapWatch::firstMapAfter(qint64 ns) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    // Moments are appended in rising order, so the first match is the earliest.
    for (const qint64 map : m_state->maps) {
        if (map >= ns) {
            return map;
        }
    }
    return -1;
}
