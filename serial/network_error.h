#pragma once

// Error codes of ports on the network that the system has no code for, and
// the texts of every code a port on the network fails with. The codes lie in
// the range Windows leaves to applications (bit 29 set), so no system code on
// either platform means the same; the kind sits in bits 24-27 and a detail,
// where the kind has one, in the bits below.

#include <chrono>
#include <cstdint>
#include <string>

namespace serial {

// How long an open waits for the server at each step, and any setting for
// its answer; also how long any send may wait for the server to take it.
// The texts of the codes that say it passed are made from it.
constexpr std::chrono::seconds NetworkAnswerBound(5);

enum class NetworkFault : std::uint32_t {
    NotAPortName = 1,    // scheme://, but not HOST:PORT after it
    UnknownScheme = 2,   // a scheme other than rfc2217:// or socket://
    HostLookup = 3,      // detail: the resolver's own code (POSIX)
    NoAnswer = 4,        // the server kept silent past the open's bound
    NoPortControl = 5,   // the server refused RFC 2217's COM-PORT-OPTION
    Closed = 6,          // the server closed the connection
    LineRefused = 7,     // detail: the COM-PORT-OPTION command << 21 | the value answered
    NotReading = 8,      // the server took nothing we sent within the open's bound
    TelnetOverlong = 9,  // a Telnet sub-negotiation longer than any RFC 2217 answer
    TelnetOnSocket = 10, // socket:// at a server that speaks Telnet
    NoTelnet = 11,       // rfc2217:// at a server that sends plain data
};

std::uint32_t NetworkErrorCode(NetworkFault fault, std::uint32_t detail = 0);
// The server answered a line setting's command (telnet::SetBaudRate and the
// like) with another value than the one asked for.
std::uint32_t LineRefusedCode(std::uint8_t command, std::uint32_t answered);
bool IsNetworkErrorCode(std::uint32_t code);
NetworkFault NetworkFaultOf(std::uint32_t code);
// True for the codes that end a connection once it is open: the server
// closed it, or broke the protocol so that nothing more from it can be
// trusted.
bool IsConnectionEndedCode(std::uint32_t code);

// The text of a code a port on the network failed with: the network's own
// text for the codes NetworkErrorCode made, the system's for any other (a
// socket's).
std::string NetworkFailureMessage(std::uint32_t code);
// The Closed code's text with what the server said before it closed a
// connection it refused ("Port already in use"), when it said anything.
std::string ConnectionClosedMessage(const std::string &lastWords);

} // namespace serial
