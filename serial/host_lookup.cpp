/*
 * Runs the blocking resolver on a detached thread and waits for it on a condition variable until
 * the deadline. Both sides share one PendingLookup, and the result passes from one to the other
 * under its mutex.
 */
#include "host_lookup.h"

#include "network_error.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace serial {

namespace {

// What the resolver's thread hands over; whichever side ends last frees it.
struct PendingLookup
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    AddressList addresses;
    std::uint32_t error = 0;
};

} // namespace

AddressList LookUpHost(const std::string &host, std::uint16_t port,
                       std::chrono::steady_clock::time_point deadline, std::uint32_t &error)
{
    const auto pending = std::make_shared<PendingLookup>();
    try {
        // host and port are copied and the state is held by shared pointer, since the thread may
        // outlive this call and the caller's string.
        std::thread([pending, host, port] {
            std::uint32_t code = 0;
            AddressList addresses = ResolveHost(host, port, code);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            pending->addresses = std::move(addresses);
            pending->error = code;
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        error = static_cast<std::uint32_t>(e.code().value());
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    // The predicate covers a result that was ready before the wait began, and spurious wake-ups.
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) {
        error = NetworkErrorCode(NetworkFault::HostLookup, LookupTimedOut);
        return nullptr;
    }
    error = pending->error;
    return pending->addresses;
}

} // namespace serial
