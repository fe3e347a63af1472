#include "host_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace serial {

// Winsock is started by the socket before it looks a name up.
AddressList ResolveHost(const std::string &host, std::uint16_t port, std::uint32_t &error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        error = static_cast<std::uint32_t>(lookup); // a WSA code, with its system text
        return nullptr;
    }
    return AddressList(found, ::freeaddrinfo);
}

std::string ResolverMessage(std::uint32_t)
{
    return {}; // Winsock's resolver reports WSA codes, which have system texts
}

} // namespace serial
