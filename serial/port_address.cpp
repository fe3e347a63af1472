#include "port_address.h"

#include "network_error.h"

#include <cctype>

namespace serial {

namespace {

bool isSchemeChar(char c, bool first)
{
    // The cast matters because the ctype functions are undefined for negative char values.
    const auto byte = static_cast<unsigned char>(c);
    return std::isalpha(byte)
        || (!first && (std::isdigit(byte) || c == '+' || c == '-' || c == '.'));
}

bool equalsIgnoringCase(const std::string &a, const char *b)
{
    // Only a is lowered, so b must be given in lower case.
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return i == a.size() && !b[i];
}

bool parsePort(const std::string &digits, std::uint16_t &port)
{
    // Five digits at most keep stoul from overflowing, and the digit check rejects the signs and
    // spaces it would accept.
    if (digits.empty() || digits.size() > 5
        || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool isHostName(const std::string &host)
{
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return !host.empty();
}

bool isIpv6Literal(const std::string &host)
{
    // The colon is required, so a dotted IPv4 address in brackets is refused.
    return !host.empty() && host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos
        && host.find(':') != std::string::npos;
}

std::size_t schemeLength(const std::string &name)
{
    std::size_t i = 0;
    while (i < name.size() && isSchemeChar(name[i], i == 0)) {
        ++i;
    }
    return i > 0 && name.compare(i, 3, "://") == 0 ? i : 0;
}

} // namespace

bool HasPortScheme(const std::string &name)
{
    return schemeLength(name) > 0;
}

bool ParsePortAddress(const std::string &name, PortAddress &address, std::uint32_t &error)
{
    const std::size_t length = schemeLength(name);
    const std::string scheme = name.substr(0, length);
    if (length > 0 && equalsIgnoringCase(scheme, "rfc2217")) {
        address.scheme = PortScheme::Rfc2217;
    } else if (length > 0 && equalsIgnoringCase(scheme, "socket")) {
        address.scheme = PortScheme::Socket;
    } else {
        error =
            NetworkErrorCode(length > 0 ? NetworkFault::UnknownScheme : NetworkFault::NotAPortName);
        return false;
    }
    const std::string rest = name.substr(length + 3);
    // The last colon divides host from port, so "[::1]:4000" gives "[::1]" and "4000". Without
    // brackets an IPv6 address fails in isHostName, which allows no colon.
    const std::size_t colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    bool valid = colon != std::string::npos && parsePort(rest.substr(colon + 1), address.port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        valid = valid && isIpv6Literal(host);
    } else {
        valid = valid && isHostName(host);
    }
    if (!valid) {
        error = NetworkErrorCode(NetworkFault::NotAPortName);
        return false;
    }
    // The host is stored only on success, while scheme and port may already be set when false is
    // returned, so use address only after true.
    address.host = host;
    return true;
}

} // namespace serial
