/*
 * Packs a network failure into one 32-bit code and turns such a code back into text.
 * NetworkErrorCode joins the marker bit, kind and detail, and LineRefusedCode splits the detail
 * again to carry a command and a value. On the way back, NetworkFailureMessage checks the marker
 * before the kind is read and leaves other codes to the system's text. No state is kept, so
 * everything a text reports must fit in the code; only ConnectionClosedMessage takes extra words,
 * from the server.
 */
#include "network_error.h"

#include "host_lookup.h"
#include "serial.h"
#include "telnet_client.h"

namespace serial {

namespace {

constexpr std::uint32_t ApplicationBit = 0x20000000;
constexpr std::uint32_t KindShift = 24;
constexpr std::uint32_t DetailMask = (1u << KindShift) - 1;
// Splits the 24-bit detail of LineRefused: three bits for the command, so it must be below 8, and
// 21 for the value, up to 2097151.
constexpr std::uint32_t CommandShift = 21;
constexpr std::uint32_t ValueMask = (1u << CommandShift) - 1;

std::string answerBoundText()
{
    return std::to_string(NetworkAnswerBound.count()) + " seconds";
}

std::string lineRefusedMessage(std::uint32_t detail)
{
    // Stands for a command that has no case below.
    const char *name = "line setting";
    switch (detail >> CommandShift) {
    case telnet::SetBaudRate:
        name = "baud rate";
        break;
    case telnet::SetDataSize:
        name = "data bits";
        break;
    case telnet::SetParity:
        name = "parity";
        break;
    case telnet::SetStopSize:
        name = "stop bits";
        break;
    }
    return std::string("The server refused the line setting: it answered ") + name + " "
        + std::to_string(detail & ValueMask);
}

std::string networkErrorMessage(std::uint32_t code)
{
    const std::uint32_t detail = code & DetailMask;
    switch (NetworkFaultOf(code)) {
    case NetworkFault::NotAPortName:
        return "Not a network port name: use rfc2217://HOST:PORT or socket://HOST:PORT";
    case NetworkFault::UnknownScheme:
        return "Unknown kind of port: only rfc2217:// and socket:// name a port on the network";
    case NetworkFault::HostLookup:
        // LookupTimedOut is tested first because it is not handed to the resolver for a text.
        return detail == LookupTimedOut ? "The host name was not found within " + answerBoundText()
                                        : ResolverMessage(detail);
    case NetworkFault::NoAnswer:
        return "The server did not answer within " + answerBoundText();
    case NetworkFault::NoPortControl:
        return "The server does not offer serial port control (RFC 2217)";
    case NetworkFault::Closed:
        return "The server closed the connection";
    case NetworkFault::LineRefused:
        return lineRefusedMessage(detail);
    case NetworkFault::NotReading:
        return "The server took nothing that was sent for " + answerBoundText();
    case NetworkFault::TelnetOverlong:
        return "The server broke the Telnet protocol: a sub-negotiation longer than any "
               "RFC 2217 answer";
    case NetworkFault::TelnetOnSocket:
        return "The server speaks Telnet: use rfc2217:// for this port";
    case NetworkFault::NoTelnet:
        return "The server sent plain data instead of Telnet negotiation: use socket:// for "
               "this port";
    }
    // With no default above, a compiler can warn about a fault that was added without a text.
    return {};
}

} // namespace

std::uint32_t NetworkErrorCode(NetworkFault fault, std::uint32_t detail)
{
    // The mask keeps a wide detail from spilling into the kind. Closed without a detail gives
    // 0x26000000.
    return ApplicationBit | (static_cast<std::uint32_t>(fault) << KindShift)
        | (detail & DetailMask);
}

std::uint32_t LineRefusedCode(std::uint8_t command, std::uint32_t answered)
{
    // A rate beyond 21 bits cannot be the one asked for either.
    const std::uint32_t value = answered > ValueMask ? ValueMask : answered;
    // The value is capped, not masked, so a large rate cannot wrap round to a plausible small one.
    // For command 1 and 9600 the detail is 0x202580 and the code 0x27202580.
    return NetworkErrorCode(NetworkFault::LineRefused,
                            std::uint32_t(command) << CommandShift | value);
}

bool IsNetworkErrorCode(std::uint32_t code)
{
    const std::uint32_t kind = (code & ~ApplicationBit) >> KindShift;
    // Of the top four bits only bit 29 may be set. NoTelnet has to stay the last fault, or this
    // bound must move: kind 12, 0x2C000000, is turned down.
    return (code & 0xF0000000u) == ApplicationBit && kind >= 1
        && kind <= static_cast<std::uint32_t>(NetworkFault::NoTelnet);
}

bool IsConnectionEndedCode(std::uint32_t code)
{
    // Must come first, since NetworkFaultOf only shifts bits: 0x06000000 lacks the marker but
    // would read as Closed.
    if (!IsNetworkErrorCode(code)) {
        return false;
    }
    switch (NetworkFaultOf(code)) {
    case NetworkFault::Closed:
    case NetworkFault::NotReading:
    case NetworkFault::TelnetOverlong:
    case NetworkFault::TelnetOnSocket:
    case NetworkFault::NoTelnet:
        return true;
    default:
        return false;
    }
}

NetworkFault NetworkFaultOf(std::uint32_t code)
{
    // Meaningful only for a code that IsNetworkErrorCode accepts.
    return static_cast<NetworkFault>((code & ~ApplicationBit) >> KindShift);
}

std::string NetworkFailureMessage(std::uint32_t code)
{
    return IsNetworkErrorCode(code) ? networkErrorMessage(code) : SystemMessage(code);
}

std::string ConnectionClosedMessage(const std::string &lastWords)
{
    // Only the server's printable text, on one line.
    std::string words;
    for (const char c : lastWords) {
        const auto byte = static_cast<unsigned char>(c);
        // Line breaks before the text are skipped and the first one after it ends it, so "\r\nPort
        // busy\r\nBye" gives "Port busy". Other unprintable bytes are dropped without ending the
        // line.
        if (byte == '\r' || byte == '\n') {
            if (!words.empty()) {
                break;
            }
        } else if (byte >= 0x20 && byte < 0x7F) {
            words += c;
        }
    }
    // Only ASCII is left by now, so the cut cannot split a character.
    if (words.size() > 120) {
        words.resize(120);
    }
    const std::string closed = networkErrorMessage(NetworkErrorCode(NetworkFault::Closed));
    return words.empty() ? closed : closed + ": " + words;
}

} // namespace serial
