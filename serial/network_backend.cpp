#include "network_backend.h"

#include "network_error.h"
#include "port_address.h"
#include "tcp_socket.h"
#include "telnet_client.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using Bytes = TelnetClient::Bytes;

constexpr Handle TopBit = Handle(1) << (sizeof(Handle) * 8 - 1);
constexpr std::uint32_t MaxTimeout = 0xFFFFFFFF;
// How long an open listens for a server that refuses it.
constexpr int RefusalWaitMs = 100;

thread_local std::uint32_t lastError = 0;

bool fail(std::uint32_t code)
{
    lastError = code;
    return false;
}

bool failClosed(const Bytes &lastWords = {})
{
    NoteClosingWords(std::string(lastWords.begin(), lastWords.end()));
    return fail(NetworkErrorCode(NetworkFault::Closed));
}

struct Connection
{
    PortScheme scheme = PortScheme::Rfc2217;
    TcpSocket socket;
    TelnetClient telnet;
    Bytes input; // data received, not yet read
    bool closed = false;
    std::uint32_t endError = 0; // what ended the connection, 0 for the server's close
    bool speaking = false;      // Telnet answers are held back until the client has spoken
    Bytes owed;
    // As on a fresh local handle, a read returns at once until time-outs are set.
    CommTimeouts timeouts {MaxTimeout, 0, 0, 0, 0};

    bool telnetUsed() const { return scheme == PortScheme::Rfc2217; }

    // Takes what the server sent, waiting up to timeoutMs for it: data into
    // input, Telnet commands answered. False when the connection failed;
    // its end is a failure only once the data before it has been read.
    bool pump(int timeoutMs)
    {
        if (closed) {
            return input.empty() ? failEnded() : true;
        }
        bool ready = false;
        if (!socket.wait(timeoutMs, ready)) {
            return fail(socket.error());
        }
        if (!ready) {
            return true;
        }
        Bytes received;
        if (!socket.receive(received, closed)) {
            // A reset ends the connection as a close does, with its reason.
            closed = true;
            endError = socket.error();
        }
        if (telnetUsed()) {
            telnet.receive(received.data(), received.size(), input, owed);
            if (speaking && !owed.empty() && !closed) {
                Bytes reply;
                reply.swap(owed);
                send(reply);
            }
        } else {
            input.insert(input.end(), received.begin(), received.end());
        }
        return !(closed && input.empty()) || failEnded();
    }

    bool failEnded() const { return endError != 0 ? fail(endError) : failClosed(); }

    // Pumps until done() or the deadline.
    template<typename Done> bool awaitServer(Clock::time_point deadline, Done done)
    {
        while (!done()) {
            const auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
            if (closed) {
                return failEnded();
            }
            if (left <= 0) {
                return fail(NetworkErrorCode(NetworkFault::NoAnswer));
            }
            if (!pump(static_cast<int>(std::min<long long>(left, NetworkAnswerTimeoutMs)))) {
                return false;
            }
        }
        return true;
    }

    // A send the server no longer takes ends the connection; what the
    // server said before it went is still read.
    bool send(const Bytes &bytes)
    {
        if (closed) {
            return failEnded();
        }
        if (socket.send(bytes.data(), bytes.size())) {
            return true;
        }
        const std::uint32_t error = socket.error();
        pump(0);
        if (!closed) {
            closed = true;
            endError = error;
        }
        return failEnded();
    }

    bool sendCommand(std::uint8_t command, const Bytes &value)
    {
        telnet.forgetAnswer(command);
        return send(TelnetClient::comPortCommand(command, value));
    }

    bool awaitAnswers(std::initializer_list<std::uint8_t> commands)
    {
        const auto deadline = Clock::now() + Ms(NetworkAnswerTimeoutMs);
        return awaitServer(deadline, [&] {
            return std::all_of(commands.begin(), commands.end(),
                               [&](std::uint8_t c) { return telnet.answer(c).has_value(); });
        });
    }

    std::uint32_t answered(std::uint8_t command) const
    {
        std::uint32_t value = 0;
        for (const std::uint8_t byte : telnet.answer(command).value_or(Bytes {})) {
            value = value << 8 | byte;
        }
        return value;
    }

    bool open(const PortAddress &address)
    {
        scheme = address.scheme;
        const auto deadline = Clock::now() + Ms(NetworkAnswerTimeoutMs);
        if (!socket.connect(address.host, address.port, deadline)) {
            return fail(socket.error());
        }
        if (greet(deadline)) {
            return true;
        }
        // A server that ends the connection now refused it: what it said
        // is the reason, when it said anything.
        if (closed && !input.empty()) {
            failClosed(input);
        }
        return false;
    }

    bool greet(Clock::time_point deadline)
    {
        // A server refusing a client says so as soon as it takes it, and
        // closes. A word from us before that close would turn it into a
        // reset, which can lose what the server said.
        const auto refusalEnd = Clock::now() + Ms(RefusalWaitMs);
        for (auto now = Clock::now(); !closed && now < refusalEnd; now = Clock::now()) {
            if (!pump(static_cast<int>(std::chrono::ceil<Ms>(refusalEnd - now).count()))) {
                return false;
            }
        }
        if (closed) {
            return failEnded();
        }
        if (!telnetUsed()) {
            return true;
        }
        speaking = true;
        Bytes opening = telnet.start();
        opening.insert(opening.end(), owed.begin(), owed.end());
        owed.clear();
        if (!send(opening) || !awaitServer(deadline, [&] {
                return telnet.portControlAgreed() || telnet.portControlRefused();
            })) {
            return false;
        }
        if (!telnet.portControlAgreed()) {
            return fail(NetworkErrorCode(NetworkFault::NoPortControl));
        }
        // The port is ours once the server answers a request about it: a
        // server whose port is taken tells so and closes first.
        return sendCommand(telnet::SetBaudRate, {0, 0, 0, 0}) && awaitServer(deadline, [&] {
                   return telnet.answer(telnet::SetBaudRate).has_value();
               });
    }
};

// RFC 2217 numbers parity from 1 (none) and stop bits as 1, 2 and 3 (1.5);
// the DCB from 0 (none) and as 0 (1), 1 (1.5), 2 (2).
std::uint8_t stopSizeOf(std::uint8_t stopBits)
{
    return stopBits == 0 ? 1 : stopBits == 1 ? 3 : 2;
}

std::uint8_t stopBitsOf(std::uint32_t stopSize)
{
    return stopSize == 3 ? 1 : stopSize == 2 ? TwoStopBits : 0;
}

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
        auto connection = std::make_shared<Connection>();
        if (!connection->open(address)) {
            return InvalidHandle;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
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
        if (!c->telnetUsed()) {
            return true; // the server's settings, unknown here
        }
        using namespace telnet;
        if (!c->sendCommand(SetBaudRate, bigEndian(0)) || !c->sendCommand(SetDataSize, {0})
            || !c->sendCommand(SetParity, {0}) || !c->sendCommand(SetStopSize, {0})
            || !c->awaitAnswers({SetBaudRate, SetDataSize, SetParity, SetStopSize})) {
            return false;
        }
        dcb.BaudRate = c->answered(SetBaudRate);
        dcb.ByteSize = std::uint8_t(c->answered(SetDataSize));
        dcb.Parity = std::uint8_t(c->answered(SetParity) - 1);
        dcb.StopBits = stopBitsOf(c->answered(SetStopSize));
        return true;
    }

    bool SetCommState(Handle h, const Dcb &dcb) override
    {
        const auto c = find(h);
        if (!c || !checkLength(dcb)) {
            return false;
        }
        if (!c->telnetUsed()) {
            return true;
        }
        using namespace telnet;
        const std::uint8_t parity = std::uint8_t(dcb.Parity + 1);
        const std::uint8_t stopSize = stopSizeOf(dcb.StopBits);
        // Flow control is a control setting: a server that never answers
        // those (ser2net on a pseudo-terminal) has taken it all the same.
        if (!c->sendCommand(SetBaudRate, bigEndian(dcb.BaudRate))
            || !c->sendCommand(SetDataSize, {dcb.ByteSize}) || !c->sendCommand(SetParity, {parity})
            || !c->sendCommand(SetStopSize, {stopSize})
            || !c->sendCommand(SetControl, {NoFlowControl})
            || !c->sendCommand(SetControl, {NoInboundFlowControl})
            || !c->awaitAnswers({SetBaudRate, SetDataSize, SetParity, SetStopSize})) {
            return false;
        }
        const struct
        {
            LineSetting setting;
            std::uint8_t command;
            std::uint32_t wanted;
        } settings[] = {{LineSetting::BaudRate, SetBaudRate, dcb.BaudRate},
                        {LineSetting::DataSize, SetDataSize, dcb.ByteSize},
                        {LineSetting::Parity, SetParity, parity},
                        {LineSetting::StopSize, SetStopSize, stopSize}};
        for (const auto &s : settings) {
            if (c->answered(s.command) != s.wanted) {
                return fail(LineRefusedCode(s.setting, c->answered(s.command)));
            }
        }
        // Whatever came under the old settings is no data of the switch.
        c->input.clear();
        return c->sendCommand(PurgeData, {PurgeBoth});
    }

    bool EscapeCommFunction(Handle h, Escape function) override
    {
        const auto c = find(h);
        if (!c) {
            return false;
        }
        if (!c->telnetUsed()) {
            return true;
        }
        using namespace telnet;
        const std::uint8_t values[] = {DtrOn, RtsOn, RtsOff, DtrOff};
        return c->sendCommand(SetControl, {values[static_cast<int>(function)]});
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
        if (!c || !c->pump(0)) {
            return false;
        }
        if (inQueue) {
            *inQueue = static_cast<std::uint32_t>(c->input.size());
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
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        Bytes escaped;
        if (c->telnetUsed()) {
            TelnetClient::appendEscaped(escaped, bytes, count);
        } else {
            escaped.assign(bytes, bytes + count);
        }
        if (!c->send(escaped)) {
            return false;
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
            c = it->second;
            m_connections.erase(it);
        }
        c->socket.close();
        return true;
    }

    std::uint32_t GetLastError() override { return lastError; }

private:
    std::shared_ptr<Connection> find(Handle h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(h);
        if (it == m_connections.end()) {
            failClosed();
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

// The read time-outs as the local backends keep them: once count bytes are
// in, or the interval after the last byte without another, or the total.
// Bytes already received count as arrived at the start of the read.
bool NetworkBackend::ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    if (read) {
        *read = 0;
    }
    const auto c = find(h);
    if (!c) {
        return false;
    }
    const CommTimeouts &t = c->timeouts;
    const auto start = Clock::now();
    const bool returnAtOnce = t.ReadIntervalTimeout == MaxTimeout
        && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MaxTimeout;
    const std::uint64_t totalMs = std::min<std::uint64_t>(
        std::uint64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant,
        std::uint64_t(1) << 40);
    const bool hasTotal = returnAtOnce || totalMs > 0;

    auto *out = static_cast<std::uint8_t *>(buffer);
    std::uint32_t got = 0;
    auto lastByte = start;
    bool polledOnce = false;
    for (;;) {
        const auto take = std::min<std::size_t>(count - got, c->input.size());
        std::copy_n(c->input.begin(), take, out + got);
        c->input.erase(c->input.begin(), c->input.begin() + std::ptrdiff_t(take));
        got += std::uint32_t(take);
        if (take > 0 && polledOnce) {
            lastByte = Clock::now();
        }
        if (got == count) {
            break;
        }
        auto deadline =
            hasTotal ? start + Ms(returnAtOnce ? 0 : totalMs) : Clock::time_point::max();
        if (got > 0 && useInterval) {
            deadline = std::min(deadline, lastByte + Ms(t.ReadIntervalTimeout));
        }
        const auto now = Clock::now();
        if (polledOnce && now >= deadline) {
            break;
        }
        const long long left = deadline == Clock::time_point::max()
            ? -1
            : std::clamp<long long>(std::chrono::ceil<Ms>(deadline - now).count(), 0, 1 << 30);
        if (!c->pump(static_cast<int>(left))) {
            if (got > 0) {
                break; // delivered now, reported by the next call
            }
            return false;
        }
        polledOnce = true;
    }
    if (read) {
        *read = got;
    }
    return true;
}

} // namespace

Backend &networkBackend()
{
    static NetworkBackend backend;
    return backend;
}

bool IsNetworkHandle(Handle h)
{
    return h != InvalidHandle && (h & TopBit) && (h & 1);
}

} // namespace serial
