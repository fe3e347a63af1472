/*
 * Asks getaddrinfo for stream addresses of IPv4 and IPv6 alike and hands the list over with
 * freeaddrinfo as its deleter.
 */
#include "host_lookup.h"

#include "network_error.h"

#include <cerrno>

#include <netdb.h>
#include <sys/socket.h>

namespace serial {

AddressList ResolveHost(const std::string &host, std::uint16_t port, std::uint32_t &error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup == EAI_SYSTEM) {
        error = static_cast<std::uint32_t>(errno);
        return nullptr;
    }
    if (lookup != 0) {
        // glibc's resolver codes are negative, so the detail carries them negated: -2 travels as
        // 2, and ResolverMessage turns it back.
        error = NetworkErrorCode(NetworkFault::HostLookup, static_cast<std::uint32_t>(-lookup));
        return nullptr;
    }
    return AddressList(found, ::freeaddrinfo);
}

std::string ResolverMessage(std::uint32_t detail)
{
    return ::gai_strerror(-static_cast<int>(detail));
}

} // namespace serial
