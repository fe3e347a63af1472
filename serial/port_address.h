#pragma once

// The names of ports on the network: rfc2217://HOST:PORT (Telnet with the
// COM Port Control option) and socket://HOST:PORT (raw TCP). HOST is a name,
// an IPv4 address or an IPv6 address in brackets.

#include <cstdint>
#include <string>

namespace serial {

enum class PortScheme { Rfc2217, Socket };

struct PortAddress
{
    PortScheme scheme = PortScheme::Rfc2217;
    std::string host;
    std::uint16_t port = 0;
};

// True when the name starts with a scheme ("xxx://"): such a name is never
// a device path.
bool HasPortScheme(const std::string &name);

// Reads a network port name; on failure, the network error code that says why.
bool ParsePortAddress(const std::string &name, PortAddress &address, std::uint32_t &error);

} // namespace serial
