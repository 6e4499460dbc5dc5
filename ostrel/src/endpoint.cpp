/*
 * Cuts an address text at its brackets and colons into a host and an optional port text.
 * ParseEndpoint only decides where to cut; Make refuses a bad host, keeps the ISO-on-TCP port when
 * no port text came, and otherwise lets ParsePort judge it. A refusal at either step comes back as
 * an empty optional.
 */
#include "endpoint.h"

namespace ostrel {
namespace {

// Longest host name DNS allows, plus room for an IPv6 scope suffix.
constexpr std::size_t kMaxHostLength = 255;

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // At most five digits keep the sum at 99999 or below, so it cannot overflow before the range
    // check; "00102" still reads as 102.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool IsPlausibleHost(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostLength) return false;
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F || c == '[' || c == ']') return false;
    }
    return true;
}

std::optional<Endpoint> Make(std::string_view host, std::optional<std::string_view> port_text) {
    if (!IsPlausibleHost(host)) return std::nullopt;
    Endpoint endpoint{std::string(host), kIsoTcpPort};
    if (port_text) {
        auto port = ParsePort(*port_text);
        if (!port) return std::nullopt;
        endpoint.port = *port;
    }
    return endpoint;
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return Make(host, std::nullopt);
        if (rest.front() != ':') return std::nullopt;
        // For "[::1]:" the port text is present but empty, so ParsePort refuses it and the default
        // port is not used.
        return Make(host, rest.substr(1));
    }
    std::size_t first_colon = text.find(':');
    if (first_colon == std::string_view::npos) return Make(text, std::nullopt);
    // More than one colon: an IPv6 literal without brackets, hence without port.
    if (text.find(':', first_colon + 1) != std::string_view::npos) return Make(text, std::nullopt);
    return Make(text.substr(0, first_colon), text.substr(first_colon + 1));
}

}  // namespace ostrel
