#pragma once

// A host name looked up within the open's deadline. The system's resolver
// cannot be interrupted and may wait far longer (a resolver that never
// answers takes it 10 s and more), so it runs on a thread of its own, and a
// lookup given up leaves that thread to finish alone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace serial {

// The addresses of a name, in the resolver's order; freed with the last copy.
using AddressList = std::shared_ptr<const addrinfo>;

// The detail of a HostLookup code for a lookup that ran out of time.
constexpr std::uint32_t LookupTimedOut = 0;

// The addresses of host for a TCP connection to port, or none, with error
// set to the resolver's code, or to a HostLookup code with LookupTimedOut
// once the deadline has passed.
AddressList LookUpHost(const std::string &host, std::uint16_t port,
                       std::chrono::steady_clock::time_point deadline, std::uint32_t &error);

// The platform's part (host_lookup_posix.cpp, host_lookup_win.cpp): the
// resolver's call itself, and the text of its own codes.
AddressList ResolveHost(const std::string &host, std::uint16_t port, std::uint32_t &error);
std::string ResolverMessage(std::uint32_t detail);

} // namespace serial
