/*
 * Separates a Telnet byte stream into data and commands and builds the bytes owed to the server,
 * which the caller has to send. receive() runs a state machine whose state outlives the call; it
 * passes option requests to negotiate() and finished sub-negotiations to endSubOption(), which
 * files them by command number for answer(). start() marks what it asks for, and negotiate() uses
 * those marks to tell an answer from a new request.
 */
#include "telnet_client.h"

namespace serial {

using namespace telnet;

namespace {
void appendNegotiation(TelnetClient::Bytes &out, std::uint8_t verb, std::uint8_t option)
{
    out.push_back(Iac);
    out.push_back(verb);
    out.push_back(option);
}
} // namespace

namespace telnet {

// Stop sizes show why a table is needed: DCB value 1 becomes 3, while 2 stays 2. The whole 32-bit
// value is compared, so 257 is not mistaken for 1.
std::optional<std::uint8_t> Rfc2217ValueOf(ComPortCommand command, std::uint32_t dcbValue)
{
    for (const LineValue &v : LineValues) {
        if (v.command == command && v.dcb == dcbValue) {
            return v.rfc2217;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> DcbValueOf(ComPortCommand command, std::uint32_t rfc2217Value)
{
    for (const LineValue &v : LineValues) {
        if (v.command == command && v.rfc2217 == rfc2217Value) {
            return v.dcb;
        }
    }
    return std::nullopt;
}

} // namespace telnet

TelnetClient::Bytes TelnetClient::start()
{
    Bytes out;
    for (const std::uint8_t option : {Binary, SuppressGoAhead, ComPortOption}) {
        if (!m_local[option]) {
            appendNegotiation(out, Will, option);
            m_localAsked[option] = true;
        }
    }
    for (const std::uint8_t option : {Binary, SuppressGoAhead}) {
        if (!m_remote[option]) {
            appendNegotiation(out, Do, option);
            m_remoteAsked[option] = true;
        }
    }
    return out;
}

bool TelnetClient::wanted(std::uint8_t option, bool local)
{
    return option == Binary || option == SuppressGoAhead || (local && option == ComPortOption);
}

void TelnetClient::receive(const std::uint8_t *bytes, std::size_t count, Bytes &data, Bytes &reply)
{
    for (std::size_t i = 0; i < count && !m_broken; ++i) {
        const std::uint8_t byte = bytes[i];
        // Checked before each byte: 256 stored bytes pass, but with 257 stored the next byte,
        // whatever it is, sets m_broken. From then on receive() takes nothing.
        if (m_subOption.size() > MaxSubOption) {
            m_broken = true;
            m_subOption.clear();
            break;
        }
        switch (m_state) {
        case State::Data:
            if (byte == Iac) {
                m_state = State::Command;
            } else {
                data.push_back(byte);
            }
            break;
        case State::Command:
            m_state = State::Data;
            // A doubled 255 is one data byte of that value. With it out of the way, 251 to 254 are
            // the four verbs, whose option byte may come only in the next read.
            if (byte == Iac) {
                data.push_back(Iac);
            } else if (byte >= Will) {
                m_verb = byte;
                m_state = State::Option;
            } else if (byte == Sb) {
                m_subOption.clear();
                m_state = State::SubOption;
            }
            // NOP, GA and the other one-byte commands mean nothing here.
            break;
        case State::Option:
            negotiate(m_verb, byte, reply);
            m_state = State::Data;
            break;
        case State::SubOption:
            if (byte == Iac) {
                m_state = State::SubOptionCommand;
            } else {
                m_subOption.push_back(byte);
            }
            break;
        case State::SubOptionCommand:
            if (byte == Iac) {
                m_subOption.push_back(Iac);
                m_state = State::SubOption;
            } else {
                // SE, or a broken sub-option that ends here all the same.
                endSubOption();
                m_state = State::Data;
            }
            break;
        }
    }
}

void TelnetClient::negotiate(std::uint8_t verb, std::uint8_t option, Bytes &reply)
{
    const bool local = verb == Do || verb == Dont;
    const bool enable = verb == Do || verb == Will;
    bool &inForce = local ? m_local[option] : m_remote[option];
    bool &asked = local ? m_localAsked[option] : m_remoteAsked[option];
    const bool wasAsked = asked;
    // Cleared by any verb for the option, so one request of ours excuses one answer.
    asked = false;
    if (local && option == ComPortOption && !enable) {
        m_refused = true;
    }
    const bool accept = enable && wanted(option, local);
    // Silence on a repeat keeps the two sides from answering each other for ever. The second half
    // lets a refusal through: DO for option 1 finds accept and inForce both false, yet must be
    // answered with WONT.
    if (accept == inForce && !(enable && !accept)) {
        return; // nothing changes: an answer, or a repeat
    }
    inForce = accept;
    // After start() sent WILL 44, the server's DO 44 ends here with the option in force; the same
    // DO 44 unasked is answered with WILL 44.
    if (wasAsked && accept == enable) {
        return; // the answer to our own request
    }
    const std::uint8_t answer = local ? (accept ? Will : Wont) : (accept ? Do : Dont);
    appendNegotiation(reply, answer, option);
}

void TelnetClient::endSubOption()
{
    if (m_subOption.size() >= 2 && m_subOption[0] == ComPortOption) {
        const std::uint8_t command = m_subOption[1];
        // NOTIFY-LINESTATE, NOTIFY-MODEMSTATE and the like are kept but never
        // asked for.
        m_answers[command] = Bytes(m_subOption.begin() + 2, m_subOption.end());
    }
    m_subOption.clear();
}

std::optional<TelnetClient::Bytes> TelnetClient::answer(std::uint8_t command) const
{
    // The answer to SetBaudRate, 1, lies at 101. The cast wraps the sum to a byte, so the index
    // stays within the 256 entries.
    return m_answers[static_cast<std::uint8_t>(command + ServerAnswerOffset)];
}

// Belongs before a command is sent again; otherwise answer() would still give the reply to the
// earlier one.
void TelnetClient::forgetAnswer(std::uint8_t command)
{
    m_answers[static_cast<std::uint8_t>(command + ServerAnswerOffset)].reset();
}

// SetParity with the value 1 gives 255 250 44 3 1 255 240. A 255 inside the value is doubled, so
// it cannot be read as the start of the closing pair.
TelnetClient::Bytes TelnetClient::comPortCommand(std::uint8_t command, const Bytes &value)
{
    Bytes out {Iac, Sb, ComPortOption, command};
    appendEscaped(out, value.data(), value.size());
    out.push_back(Iac);
    out.push_back(Se);
    return out;
}

void TelnetClient::appendEscaped(Bytes &out, const std::uint8_t *data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == Iac) {
            out.push_back(Iac);
        }
    }
}

} // namespace serial
