// The controller's address as the caller writes it: an IPv4 address, an IPv6
// literal or a host name, with an optional port ("host:port", "[v6]:port").
#ifndef OSTREL_ENDPOINT_H
#define OSTREL_ENDPOINT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// ISO-on-TCP (RFC 1006) listens on this port.
inline constexpr std::uint16_t kIsoTcpPort = 102;

struct Endpoint {
    std::string host;  // without brackets
    std::uint16_t port = kIsoTcpPort;
};

// Splits an address text into host and port. An IPv6 literal takes a port only
// inside brackets ("[::1]:1102"); a bare "::1" is all host. Returns nothing for
// an empty host, an empty, non-numeric or out-of-range port, or characters that
// cannot be part of an address (spaces, control characters).
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace ostrel

#endif
