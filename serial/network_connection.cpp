#include "network_connection.h"

#include "network_error.h"

#include <algorithm>

namespace serial {

namespace {
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How long an open listens for a server that refuses it.
constexpr int RefusalWaitMs = 100;

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, NetworkAnswerTimeoutMs));
}
} // namespace

bool NetworkConnection::fail(std::uint32_t code)
{
    m_error = code;
    return false;
}

bool NetworkConnection::failEnded()
{
    if (m_endError != 0) {
        return fail(m_endError);
    }
    return fail(ConnectionClosedCode());
}

bool NetworkConnection::open(const PortAddress &address)
{
    m_scheme = address.scheme;
    const auto deadline = Clock::now() + Ms(NetworkAnswerTimeoutMs);
    if (!m_socket.connect(address.host, address.port, deadline)) {
        return fail(m_socket.error());
    }
    if (greet(deadline)) {
        return true;
    }
    // A server that ends the connection now refused it: what it said is
    // the reason, when it said anything.
    if (m_closed && !m_input.empty()) {
        fail(ConnectionClosedCode(std::string(m_input.begin(), m_input.end())));
    }
    return false;
}

bool NetworkConnection::greet(Clock::time_point deadline)
{
    // A server refusing a client says so as soon as it takes it, and closes.
    // A word from us before that close would turn it into a reset, which can
    // lose what the server said.
    const auto refusalEnd = Clock::now() + Ms(RefusalWaitMs);
    while (!m_closed && Clock::now() < refusalEnd) {
        if (!pump(msUntil(refusalEnd))) {
            return false;
        }
    }
    if (m_closed) {
        return failEnded();
    }
    if (!telnetUsed()) {
        return true;
    }
    m_speaking = true;
    Bytes opening = m_telnet.start();
    opening.insert(opening.end(), m_owed.begin(), m_owed.end());
    m_owed.clear();
    if (!send(opening) || !awaitServer(deadline, [this] {
            return m_telnet.portControlAgreed() || m_telnet.portControlRefused();
        })) {
        return false;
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

bool NetworkConnection::pump(int timeoutMs)
{
    if (m_closed) {
        return m_input.empty() ? failEnded() : true;
    }
    bool ready = false;
    if (!m_socket.wait(timeoutMs, ready)) {
        return fail(m_socket.error());
    }
    if (!ready) {
        return true;
    }
    Bytes received;
    if (!m_socket.receive(received, m_closed)) {
        // A reset ends the connection as a close does, with its reason.
        m_closed = true;
        m_endError = m_socket.error();
    }
    if (!telnetUsed()) {
        m_input.insert(m_input.end(), received.begin(), received.end());
    } else {
        m_telnet.receive(received.data(), received.size(), m_input, m_owed);
        if (m_speaking && !m_owed.empty() && !m_closed) {
            Bytes reply;
            reply.swap(m_owed);
            send(reply);
        }
    }
    return !(m_closed && m_input.empty()) || failEnded();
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
    if (m_socket.send(bytes.data(), bytes.size())) {
        return true;
    }
    const std::uint32_t error = m_socket.error();
    pump(0);
    if (!m_closed) {
        m_closed = true;
        m_endError = error;
    }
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
    return awaitServer(Clock::now() + Ms(NetworkAnswerTimeoutMs), [&] {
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
