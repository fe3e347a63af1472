/*
 * Lets a serial port on the network be used through the same handle calls as a local one.
 * CreateFileA parses the address, opens the link and files it in a map under a marked handle,
 * where the other calls look it up. Line settings travel as telnet port options (RFC 2217) that
 * the server answers; a link without telnet carries only the data and reports success for settings
 * it cannot change. Failures are kept per thread, so the code has to be asked for on the thread
 * that failed.
 */
#include "network_backend.h"

#include "network_connection.h"
#include "network_error.h"
#include "read_deadline.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace serial {

namespace {

using Bytes = NetworkConnection::Bytes;

constexpr Handle TopBit = Handle(1) << (sizeof(Handle) * 8 - 1);

// The calling thread's last failure, its text taken with it.
struct Failure
{
    std::uint32_t code = 0;
    std::string text;
};
// The text is stored at once because the connection may be gone when it is asked for: after a
// failed open, CreateFileA drops it on return. A later success does not clear the entry, so it
// means something only after a failed call.
thread_local Failure lastFailure;

bool fail(std::uint32_t code, std::string text)
{
    lastFailure = {code, std::move(text)};
    return false;
}

bool fail(std::uint32_t code)
{
    return fail(code, NetworkFailureMessage(code));
}

struct Connection
{
    NetworkConnection link;
    // As on a fresh local handle, a read returns at once until time-outs are set.
    CommTimeouts timeouts {MaxTimeout, 0, 0, 0, 0};

    bool failed() const { return fail(link.error(), link.errorText()); }
};

// RFC 2217 carries the baud rate as four bytes, highest first: 9600 is 0x2580 and goes out as 00
// 00 25 80.
Bytes bigEndian(std::uint32_t value)
{
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

class NetworkBackend : public Backend
{
public:
    Handle CreateFileA(const std::string &name) override
    {
        PortAddress address;
        std::uint32_t error = 0;
        if (!ParsePortAddress(name, address, error)) {
            fail(error);
            return InvalidHandle;
        }
        // Opened before the lock is taken, so that a slow connect does not hold up calls on other
        // handles.
        auto connection = std::make_shared<Connection>();
        if (!connection->link.open(address)) {
            connection->failed();
            return InvalidHandle;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // The counter sits between the two mark bits: the first handle is TopBit | 3, the second
        // TopBit | 5. A close does not give its number back, so a stale handle finds nothing
        // instead of a later connection.
        const Handle h = TopBit | (++m_issued << 1) | 1;
        m_connections[h] = connection;
        return h;
    }

    bool GetCommState(Handle h, Dcb &dcb) override
    {
        const auto c = find(h);
        if (!c || !checkLength(dcb)) {
            return false;
        }
        NetworkConnection &link = c->link;
        if (!link.telnetUsed()) {
            return true; // the server's settings, unknown here
        }
        using namespace telnet;
        // In RFC 2217 a value of 0 asks for the current setting instead of changing it. The four
        // requests go out together, so they cost one wait and not four.
        if (!link.sendCommand(SetBaudRate, bigEndian(0)) || !link.sendCommand(SetDataSize, {0})
            || !link.sendCommand(SetParity, {0}) || !link.sendCommand(SetStopSize, {0})
            || !link.awaitAnswers({SetBaudRate, SetDataSize, SetParity, SetStopSize})) {
            return c->failed();
        }
        dcb.BaudRate = link.answered(SetBaudRate);
        dcb.ByteSize = std::uint8_t(link.answered(SetDataSize));
        dcb.Parity = DcbValueOf(SetParity, link.answered(SetParity)).value_or(NoParity);
        dcb.StopBits = DcbValueOf(SetStopSize, link.answered(SetStopSize)).value_or(0);
        return true;
    }

    bool SetCommState(Handle h, const Dcb &dcb) override
    {
        const auto c = find(h);
        if (!c || !checkLength(dcb)) {
            return false;
        }
        NetworkConnection &link = c->link;
        if (!link.telnetUsed()) {
            return true;
        }
        using namespace telnet;
        // Translated before anything is sent, so that a value without a counterpart is refused
        // with the line unchanged.
        const std::optional<std::uint8_t> parity = Rfc2217ValueOf(SetParity, dcb.Parity);
        const std::optional<std::uint8_t> stopSize = Rfc2217ValueOf(SetStopSize, dcb.StopBits);
        if (!parity || !stopSize) {
            return fail(InvalidParameterError());
        }
        // Control settings are not awaited: ser2net 4.3 on a pseudo-terminal
        // never answers DTR and RTS requests (a pty has neither line), and
        // a server that does answer them has nothing to refuse here.
        if (!link.sendCommand(SetBaudRate, bigEndian(dcb.BaudRate))
            || !link.sendCommand(SetDataSize, {dcb.ByteSize})
            || !link.sendCommand(SetParity, {*parity})
            || !link.sendCommand(SetStopSize, {*stopSize})
            || !link.sendCommand(SetControl, {NoFlowControl})
            || !link.sendCommand(SetControl, {NoInboundFlowControl})
            || !link.awaitAnswers({SetBaudRate, SetDataSize, SetParity, SetStopSize})) {
            return c->failed();
        }
        const struct
        {
            std::uint8_t command;
            std::uint32_t wanted;
        } settings[] = {{SetBaudRate, dcb.BaudRate},
                        {SetDataSize, dcb.ByteSize},
                        {SetParity, *parity},
                        {SetStopSize, *stopSize}};
        // The server answers with the value it really uses, which need not be the one asked for:
        // 115200 answered by 9600 ends here with the baud rate's refusal code, and the later
        // settings are not looked at.
        for (const auto &s : settings) {
            if (link.answered(s.command) != s.wanted) {
                return fail(LineRefusedCode(s.command, link.answered(s.command)));
            }
        }
        // Whatever came under the old settings is no data of the switch.
        link.discardInput();
        // Bytes still in the server's buffers would arrive after the local discard, so those are
        // emptied too.
        return link.sendCommand(PurgeData, {PurgeBoth}) || c->failed();
    }

    bool EscapeCommFunction(Handle h, Escape function) override
    {
        const auto c = find(h);
        if (!c) {
            return false;
        }
        if (!c->link.telnetUsed()) {
            return true;
        }
        using namespace telnet;
        // Indexed by the number of the Escape value, so the order here has to follow that enum.
        const std::uint8_t values[] = {DtrOn, RtsOn, RtsOff, DtrOff};
        return c->link.sendCommand(SetControl, {values[static_cast<int>(function)]}) || c->failed();
    }

    bool GetCommTimeouts(Handle h, CommTimeouts &timeouts) override
    {
        const auto c = find(h);
        if (c) {
            timeouts = c->timeouts;
        }
        return c != nullptr;
    }

    bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts) override
    {
        const auto c = find(h);
        if (c) {
            c->timeouts = timeouts;
        }
        return c != nullptr;
    }

    bool ClearCommError(Handle h, std::uint32_t *inQueue) override
    {
        const auto c = find(h);
        if (!c) {
            return false;
        }
        // Takes in what has arrived without waiting for more, so that the count below is current.
        if (!c->link.pump(0)) {
            return c->failed();
        }
        if (inQueue) {
            *inQueue = static_cast<std::uint32_t>(c->link.waiting());
        }
        return true;
    }

    bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override;

    bool WriteFile(Handle h, const void *data, std::uint32_t count, std::uint32_t *written) override
    {
        if (written) {
            *written = 0;
        }
        const auto c = find(h);
        if (!c) {
            return false;
        }
        if (!data && count > 0) {
            return fail(InvalidParameterError());
        }
        if (!c->link.sendData(static_cast<const std::uint8_t *>(data), count)) {
            return c->failed();
        }
        if (written) {
            *written = count;
        }
        return true;
    }

    bool CloseHandle(Handle h) override
    {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_connections.find(h);
            if (it == m_connections.end()) {
                return fail(NetworkErrorCode(NetworkFault::Closed));
            }
            // Only the map entry goes under the lock. Another thread inside ReadFile or WriteFile
            // holds its own shared pointer, so the object lasts until that call returns.
            c = it->second;
            m_connections.erase(it);
        }
        c->link.close();
        return true;
    }

    std::uint32_t GetLastError() override { return lastFailure.code; }
    std::string LastErrorText() override { return lastFailure.text; }

    std::uint64_t DroppedInput(Handle h) override
    {
        // Unlike in find(), an unknown handle gives 0 here and leaves the thread's last failure
        // alone.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(h);
        return it == m_connections.end() ? 0 : it->second->link.dropped();
    }

private:
    std::shared_ptr<Connection> find(Handle h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(h);
        if (it == m_connections.end()) {
            fail(NetworkErrorCode(NetworkFault::Closed));
            return nullptr;
        }
        return it->second;
    }

    static bool checkLength(const Dcb &dcb)
    {
        return dcb.DCBlength == DcbLength || fail(InvalidParameterError());
    }

    std::mutex m_mutex;
    std::map<Handle, std::shared_ptr<Connection>> m_connections;
    Handle m_issued = 0;
};

// Alternates between taking the bytes that are there and pumping the link for more, until the
// count or the time-outs end it. With 10 bytes wanted and 4 taken, the next round writes at out +
// 4 with 6 left. Running out of time is a success with fewer bytes, possibly none.
bool NetworkBackend::ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    if (read) {
        *read = 0;
    }
    const auto c = find(h);
    if (!c) {
        return false;
    }
    if (!buffer && count > 0) {
        return fail(InvalidParameterError());
    }
    NetworkConnection &link = c->link;
    // Asked before the first take, so that it speaks of earlier calls and not of bytes this one
    // brings.
    const bool proved = link.delivered();
    ReadDeadline deadline(c->timeouts, count);
    auto *out = static_cast<std::uint8_t *>(buffer);
    for (;;) {
        deadline.received(
            static_cast<std::uint32_t>(link.take(out + deadline.got(), deadline.left())));
        std::optional<int> waitMs = deadline.nextWait();
        if (!waitMs) {
            // What ClearCommError counted is there to be read, held back or not.
            const int held = deadline.left() > 0 ? link.heldForMs() : 0;
            if (held == 0) {
                break;
            }
            waitMs = held;
        }
        if (!link.pump(*waitMs)) {
            // On a connection whose data the switch has sent before, what
            // came before its end is delivered now and the end reported by
            // the next call; on a new one it was the server's last words.
            if (deadline.got() > 0 && proved) {
                break;
            }
            return c->failed();
        }
    }
    if (read) {
        *read = deadline.got();
    }
    return true;
}

} // namespace

Backend &networkBackend()
{
    static NetworkBackend backend;
    return backend;
}

// Looks at the mark bits only, so a closed handle still counts as a network one and is turned down
// later by the map lookup. InvalidHandle is ruled out first, whatever its bits.
bool IsNetworkHandle(Handle h)
{
    return h != InvalidHandle && (h & TopBit) && (h & 1);
}

} // namespace serial
