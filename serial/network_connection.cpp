#include "network_connection.h"

#include "network_error.h"

#include <algorithm>

namespace serial {

namespace {
using Clock = NetworkConnection::Clock;
using Ms = std::chrono::milliseconds;

// What one look at the socket takes at most, so that a server that never
// pauses cannot keep a call from returning.
constexpr std::size_t ReceiveChunk = 64 * 1024;
// An RFC 2217 server opens the negotiation as it takes a client; one that
// waits for the client is spoken to after this.
constexpr int GreetingWaitMs = 1000;
// The longest a socket:// connection's first data is held back to see
// whether the server closes right behind it: enough for a trailing close on
// links up to a 500 ms round trip.
constexpr Ms MaxHold(500);
// How long a close waits for what the server still owes.
constexpr int ClosingWaitMs = 500;

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, Ms(NetworkAnswerBound).count()));
}

// Two Telnet negotiations in a row: a Telnet server's greeting, never the
// start of the switch's data in practice.
bool isTelnetGreeting(const TelnetClient::Bytes &bytes)
{
    return bytes.size() >= 6 && bytes[0] == telnet::Iac && bytes[1] >= telnet::Will
        && bytes[3] == telnet::Iac && bytes[4] >= telnet::Will;
}
} // namespace

bool NetworkConnection::fail(std::uint32_t code, std::string text)
{
    m_error = code;
    m_errorText = std::move(text);
    return false;
}

bool NetworkConnection::fail(std::uint32_t code)
{
    return fail(code, NetworkFailureMessage(code));
}

void NetworkConnection::end(std::uint32_t code)
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_endError = code;
    if (code != 0 && IsConnectionEndedCode(code)) {
        m_socket.close(); // our verdict: nothing more of this server is read
    }
}

bool NetworkConnection::failEnded()
{
    if (IsConnectionEndedCode(m_endError)) {
        return fail(m_endError);
    }
    const std::uint32_t closed = NetworkErrorCode(NetworkFault::Closed);
    // A connection that ends before any of its data was read was refused:
    // what the server said is the reason.
    if (!m_delivered && !m_input.empty()) {
        return fail(closed, ConnectionClosedMessage(std::string(m_input.begin(), m_input.end())));
    }
    return fail(m_endError != 0 ? m_endError : closed);
}

bool NetworkConnection::open(const PortAddress &address)
{
    m_scheme = address.scheme;
    m_connectStart = Clock::now();
    const auto deadline = m_connectStart + NetworkAnswerBound;
    if (!m_socket.connect(address.host, address.port, deadline)) {
        return fail(m_socket.error());
    }
    m_connectedAt = Clock::now();
    m_lastLook = m_connectedAt;
    return greet(deadline);
}

void NetworkConnection::close()
{
    m_socket.closePolitely(Clock::now() + Ms(ClosingWaitMs));
}

// A socket:// server that refuses a client may say so late (a slow server,
// a tunnel that accepted locally and reaches the server only now), but it
// closes right behind its words; the close can trail them by up to a one-way
// trip when a relay forwards it separately. The first data are held back,
// from when they were seen, for about that long: the connect's own time, or
// the time from our first send (or the connect, before any) to when the data
// came, at the earliest. The switch's answer on a fast link is held for next
// to nothing.
Clock::duration NetworkConnection::holdFor(Clock::time_point arrival) const
{
    const Clock::time_point since = m_firstSend ? *m_firstSend : m_connectedAt;
    const Clock::duration hold = std::max(m_connectedAt - m_connectStart, arrival - since);
    return std::min<Clock::duration>(hold, MaxHold);
}

bool NetworkConnection::greet(Clock::time_point deadline)
{
    // socket:// waits for nothing: a refusal or a Telnet server shows in the
    // first bytes, whenever they come.
    if (!telnetUsed()) {
        return true;
    }
    // Nothing is said before the server's first word (a round trip), so that
    // a raw server's refusal is not turned into a reset by our words and the
    // switch behind a raw server that talks hears no Telnet. A server silent
    // for a while is spoken to all the same.
    const auto greetingEnd = std::min(deadline, Clock::now() + Ms(GreetingWaitMs));
    while (m_firstBytes.empty() && !m_closed && Clock::now() < greetingEnd) {
        if (!pump(msUntil(greetingEnd))) {
            return false;
        }
    }
    if (m_closed) {
        return failEnded();
    }
    if (plainDataFirst()) {
        return failPlainData();
    }
    m_speaking = true;
    Bytes opening = m_telnet.start();
    opening.insert(opening.end(), m_owed.begin(), m_owed.end());
    m_owed.clear();
    if (!send(opening) || !awaitServer(deadline, [this] {
            return m_telnet.portControlAgreed() || m_telnet.portControlRefused()
                || plainDataFirst();
        })) {
        return false;
    }
    if (plainDataFirst()) {
        return failPlainData();
    }
    if (!m_telnet.portControlAgreed()) {
        return fail(NetworkErrorCode(NetworkFault::NoPortControl));
    }
    // The port is ours once the server answers a request about it: a server
    // whose port is taken tells so and closes first.
    return sendCommand(telnet::SetBaudRate, {0, 0, 0, 0}) && awaitServer(deadline, [this] {
               return m_telnet.answer(telnet::SetBaudRate).has_value();
           });
}

bool NetworkConnection::plainDataFirst() const
{
    return !m_firstBytes.empty() && m_firstBytes[0] != telnet::Iac;
}

// Plain data where Telnet was due: a raw server's refusal, which closes
// right behind its words, or a raw server that has the switch behind it.
bool NetworkConnection::failPlainData()
{
    const auto settled =
        *m_firstArrival + std::max<Clock::duration>(holdFor(*m_firstArrival), Ms(200));
    while (!m_closed && Clock::now() < settled) {
        if (!pump(msUntil(settled))) {
            return false;
        }
    }
    return m_closed ? failEnded() : fail(NetworkErrorCode(NetworkFault::NoTelnet));
}

void NetworkConnection::noteFirstBytes(const Bytes &received)
{
    if (received.empty() || m_firstBytes.size() >= 6) {
        return;
    }
    if (!m_firstArrival) {
        m_firstArrival = Clock::now();
    }
    const std::size_t n = std::min(received.size(), 6 - m_firstBytes.size());
    m_firstBytes.insert(m_firstBytes.end(), received.begin(), received.begin() + std::ptrdiff_t(n));
    if (!telnetUsed() && !m_delivered && isTelnetGreeting(m_firstBytes)) {
        end(NetworkErrorCode(NetworkFault::TelnetOnSocket));
    }
}

void NetworkConnection::keep(const std::uint8_t *bytes, std::size_t count,
                             Clock::time_point arrival)
{
    const std::size_t room = MaxInput - std::min(MaxInput, m_input.size());
    const std::size_t kept = std::min(room, count);
    m_input.insert(m_input.end(), bytes, bytes + kept);
    m_dropped += count - kept;
    if (!telnetUsed() && !m_delivered && !m_heldUntil && !m_input.empty()) {
        m_heldUntil = Clock::now() + holdFor(arrival);
    }
}

bool NetworkConnection::pump(int timeoutMs)
{
    if (m_closed) {
        return failEnded();
    }
    if (const int held = heldForMs()) {
        timeoutMs = timeoutMs < 0 ? held : std::min(timeoutMs, held);
    }
    const auto lookStart = Clock::now();
    bool ready = false;
    if (!m_socket.wait(timeoutMs, ready)) {
        return fail(m_socket.error());
    }
    const auto now = Clock::now();
    // Input that woke the wait came just now; input there at once came at
    // the earliest right after the last look.
    const auto arrival = now - lookStart > Ms(1) ? now : m_lastLook;
    m_lastLook = now;
    if (!ready) {
        return true;
    }
    Bytes received;
    bool closed = false;
    if (!m_socket.receive(received, ReceiveChunk, closed)) {
        // A reset ends the connection as a close does, with its reason.
        end(m_socket.error());
    } else if (closed) {
        end(0);
    }
    noteFirstBytes(received);
    if (!telnetUsed()) {
        keep(received.data(), received.size(), arrival);
    } else {
        Bytes data;
        m_telnet.receive(received.data(), received.size(), data, m_owed);
        keep(data.data(), data.size(), arrival);
        if (m_telnet.broken()) {
            end(NetworkErrorCode(NetworkFault::TelnetOverlong));
        }
        if (m_speaking && !m_owed.empty() && !m_closed) {
            Bytes reply;
            reply.swap(m_owed);
            send(reply);
        }
    }
    return !m_closed || failEnded();
}

std::size_t NetworkConnection::readable()
{
    if (m_closed) {
        return 0;
    }
    if (!telnetUsed() && !m_delivered && (!m_heldUntil || Clock::now() < *m_heldUntil)) {
        return 0;
    }
    return m_input.size();
}

int NetworkConnection::heldForMs() const
{
    if (m_closed || m_delivered || m_input.empty() || !m_heldUntil) {
        return 0;
    }
    return *m_heldUntil > Clock::now() ? std::max(1, msUntil(*m_heldUntil)) : 0;
}

std::size_t NetworkConnection::take(std::uint8_t *out, std::size_t most)
{
    const std::size_t n = std::min(most, readable());
    std::copy_n(m_input.begin(), n, out);
    m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(n));
    m_delivered = m_delivered || n > 0;
    return n;
}

template<typename Done> bool NetworkConnection::awaitServer(Clock::time_point deadline, Done done)
{
    while (!done()) {
        if (m_closed) {
            return failEnded();
        }
        if (Clock::now() >= deadline) {
            return fail(NetworkErrorCode(NetworkFault::NoAnswer));
        }
        if (!pump(msUntil(deadline))) {
            return false;
        }
    }
    return true;
}

// A send the server no longer takes ends the connection; what the server
// said before it went is still read.
bool NetworkConnection::send(const Bytes &bytes)
{
    if (m_closed) {
        return failEnded();
    }
    if (!m_firstSend) {
        m_firstSend = Clock::now();
    }
    if (m_socket.send(bytes.data(), bytes.size(), Clock::now() + NetworkAnswerBound)) {
        return true;
    }
    const std::uint32_t error = m_socket.error();
    if (!IsConnectionEndedCode(error)) {
        pump(0);
    }
    end(error);
    return failEnded();
}

bool NetworkConnection::sendData(const std::uint8_t *data, std::size_t count)
{
    Bytes bytes;
    if (telnetUsed()) {
        TelnetClient::appendEscaped(bytes, data, count);
    } else {
        bytes.assign(data, data + count);
    }
    return send(bytes);
}

bool NetworkConnection::sendCommand(std::uint8_t command, const Bytes &value)
{
    m_telnet.forgetAnswer(command);
    return send(TelnetClient::comPortCommand(command, value));
}

bool NetworkConnection::awaitAnswers(std::initializer_list<std::uint8_t> commands)
{
    return awaitServer(Clock::now() + NetworkAnswerBound, [&] {
        return std::all_of(commands.begin(), commands.end(),
                           [&](std::uint8_t c) { return m_telnet.answer(c).has_value(); });
    });
}

std::uint32_t NetworkConnection::answered(std::uint8_t command) const
{
    std::uint32_t value = 0;
    for (const std::uint8_t byte : m_telnet.answer(command).value_or(Bytes {})) {
        value = value << 8 | byte;
    }
    return value;
}

} // namespace serial
