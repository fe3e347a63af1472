/*
 * Runs commands one after another on the caller's stack: the outermost Run executes its own
 * command and then drains m_waiting, while a Run made from inside a command only appends there and
 * returns at once. Stop thins out that queue.
 */
#include "command_queue.h"

#include <exception>
#include <utility>

void CommandQueue::Run(std::function<void()> command, Kind kind)
{
    if (m_running) {
        if (!(m_stopping && kind == Kind::AsksUser)) {
            m_waiting.push_back({std::move(command), kind});
        }
        return;
    }
    m_running = true;
    std::exception_ptr firstError;
    const auto runGuarded = [&firstError](const std::function<void()> &next) {
        try {
            next();
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    };
    runGuarded(command);
    while (!m_waiting.empty()) {
        // Taken off the queue before it runs, since the command may itself append to m_waiting or,
        // through Stop, erase from it.
        const Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        runGuarded(next.command);
    }
    m_running = false;
    m_stopping = false;
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

void CommandQueue::Stop()
{
    if (!m_running) {
        return;
    }
    m_stopping = true;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        it = it->kind == Kind::AsksUser ? m_waiting.erase(it) : std::next(it);
    }
}
