// The controller's address as "-H" gives it, checked and brought into one
// form: one controller, one key, however its address is written. An IPv4
// address is written out in full ("127.1" is 127.0.0.1), an IPv6 address in
// its canonical form (RFC 5952: lower case, no leading zeros, the longest
// run of zero groups as "::"), in brackets only when a port follows, and the
// route's default port is left out (ISO-on-TCP's 102). Host names stay as
// they are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vondrik {

// The protocol a controller is reached by; it decides the default port.
enum class ControllerRoute {
    S7comm,  // ISO-on-TCP, port 102
    Web,     // the web server's JSON-RPC API over HTTPS, port 443
};

struct ControllerAddress {
    ControllerRoute route = ControllerRoute::S7comm;
    // "192.168.0.10", "fe80::1" (no brackets), "plc3.example".
    std::string host;
    bool ipv6 = false;
    // The port written, 0 when none was; the route's default when 0.
    std::uint16_t port = 0;

    // The address in its one form: "192.168.0.10", "192.168.0.10:1102",
    // "::1", "[::1]:1102", "plc3.example:1102".
    std::string Key() const;
};

// Reads "-H"'s text. Nothing, with the reason in problem, for an empty text,
// a blank or control character, a port out of 1..65535, a text of digits and
// dots that is no IPv4 address ("300.1.1.1", "127.0.0.256"), and a text with
// two or more colons that is neither an IPv6 address nor one in brackets
// before a port ("::1:10102"). An IPv6 address without brackets is an
// address (it has no port).
std::optional<ControllerAddress> ParseControllerAddress(std::string_view text, std::string& problem);

// The IPv4 address of a text of digits and dots, read as the socket
// libraries read one (one to four numbers, the last filling the remaining
// bytes: "127.1" is 127.0.0.1; a number with a leading 0 is octal), written
// out as four decimal numbers.
std::optional<std::string> Ipv4Written(std::string_view text);

// The canonical form of an IPv6 address (with an optional "%zone"), nothing
// when the text is none.
std::optional<std::string> Ipv6Canonical(std::string_view text);

// What the files of a run without profile are recorded for: the key, rack
// and slot, "10.0.0.5 rack 0 slot 2".
std::string ControllerOwnerText(const ControllerAddress& address, std::int32_t rack, std::int32_t slot);

// What the files of a web-route run without profile are recorded for: the
// address as a URL's origin, "https://10.0.0.5", "https://[::1]:8443" (the
// port 443 left out). The S7comm owners name rack and slot, so the two
// routes to one controller never share a file.
std::string WebControllerOwnerText(const ControllerAddress& address);

// The owner text brought into its one form, for owners recorded as
// "ADDRESS rack R slot S" with any spelling of the address (files written
// before the form was one); nothing for any other text (a profile's name).
std::optional<std::string> NormalisedControllerOwner(std::string_view owner);

}  // namespace vondrik
