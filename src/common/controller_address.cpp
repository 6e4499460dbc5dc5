/*
 * Brings the spellings of an IP address into one text, so that addresses can be compared as
 * strings. ParseControllerAddress sorts its text by a leading bracket, by two or more colons, or
 * else as a host with an optional port, and hands numeric hosts to Ipv4Written or Ipv6Canonical.
 * An IPv6 address passes through an array of eight 16-bit groups, which Ipv6Groups fills and
 * CanonicalText writes out. The parser leaves the route at its default; Key uses the route to
 * decide whether the port is shown.
 */
#include "common/controller_address.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace vondrik {

namespace {

constexpr std::string_view kGeneralForm =
    " (use -H HOST or --host=HOST[:PORT], a port from 1 to 65535, an IPv6 address in brackets before a port: "
    "[::1]:102)";

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers rely on this to refuse doubled or dangling separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool AllDigitsAndDots(std::string_view text) {
    // The test for empty is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsDecimalDigit(c) || c == '.'; });
}

// One number of an IPv4 address as the socket libraries read it: decimal,
// or octal after a leading 0.
std::optional<std::uint64_t> Ipv4Number(std::string_view digits) {
    // Twelve digits stay far inside 64 bits, so the sum below cannot overflow; whether the number
    // fits its place is for Ipv4Written to check.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    // A lone "0" is not taken as octal. "010" gives 8, and "08" is refused for its digit 8.
    const bool octal = digits.size() > 1 && digits.front() == '0';
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!IsDecimalDigit(c) || (octal && c > '7')) return std::nullopt;
        value = value * (octal ? 8 : 10) + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Four decimal numbers from 0 to 255, no leading zeros: the IPv4 part at the
// end of an IPv6 address.
std::optional<std::array<std::uint8_t, 4>> StrictDottedQuad(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view part = parts[i];
        // Stricter than Ipv4Number: "010" is refused here rather than read as octal. The limit of
        // three digits also keeps value small.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
        unsigned value = 0;
        for (const char c : part) {
            if (!IsDecimalDigit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

// The groups of one side of "::" ("1:2:a.b.c.d"); an IPv4 part is allowed
// last when ipv4Last. Empty text is no group.
bool ReadGroups(std::string_view text, bool ipv4Last, std::vector<std::uint16_t>& groups) {
    // One side of "::" may be empty, as in "::1", so this is success with no groups added.
    if (text.empty()) return true;
    const std::vector<std::string_view> parts = Split(text, ':');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (ipv4Last && i + 1 == parts.size() && part.find('.') != std::string_view::npos) {
            const auto quad = StrictDottedQuad(part);
            if (!quad) return false;
            groups.push_back(static_cast<std::uint16_t>((*quad)[0] << 8 | (*quad)[1]));
            groups.push_back(static_cast<std::uint16_t>((*quad)[2] << 8 | (*quad)[3]));
            continue;
        }
        // An empty part comes from a stray single colon, as in ":1:2". Four hex digits at most
        // keep the value within 16 bits.
        if (part.empty() || part.size() > 4) return false;
        unsigned value = 0;
        for (const char c : part) {
            const std::optional<unsigned> digit = HexValue(c);
            if (!digit) return false;
            value = value * 16 + *digit;
        }
        groups.push_back(static_cast<std::uint16_t>(value));
    }
    return true;
}

std::optional<std::array<std::uint16_t, 8>> Ipv6Groups(std::string_view text) {
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        // Without "::" nothing can stand for left-out groups, so exactly eight must be written.
        if (!ReadGroups(text, true, head) || head.size() != 8) return std::nullopt;
    } else {
        const std::string_view before = text.substr(0, gap);
        const std::string_view after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos) return std::nullopt;
        // Only the side after "::" may end in an IPv4 part, because that part must close the whole
        // address.
        if (!ReadGroups(before, false, head) || !ReadGroups(after, true, tail)) return std::nullopt;
        // "::" stands for at least one group.
        if (head.size() + tail.size() > 7) return std::nullopt;
    }
    std::array<std::uint16_t, 8> groups{};
    // The head fills from the front and the tail from the back; the zeros between them are what
    // "::" stood for. "fe80::1" puts fe80 in group 0 and 1 in group 7.
    std::copy(head.begin(), head.end(), groups.begin());
    std::copy(tail.begin(), tail.end(), groups.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return groups;
}

std::string HexGroup(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        // Leading zeros are skipped, but the last digit is written in any case: 0x00a0 gives "a0"
        // and 0 gives "0".
        if (digit != 0 || started || shift == 0) {
            text += kDigits[digit];
            started = true;
        }
    }
    return text;
}

std::string CanonicalText(const std::array<std::uint16_t, 8>& groups) {
    // An IPv4-mapped address keeps its IPv4 part dotted.
    const bool mapped =
        std::all_of(groups.begin(), groups.begin() + 5, [](std::uint16_t g) { return g == 0; }) && groups[5] == 0xFFFF;
    // A mapped address writes its last two groups as dotted numbers, so they take no part in the
    // search for zeros.
    const std::size_t hexGroups = mapped ? 6 : 8;
    // The longest run of two or more zero groups, the first of equal runs.
    std::size_t bestStart = hexGroups;
    // Starting at 1 keeps a single zero group from being shortened; bestStart then stays at
    // hexGroups, which the writing loop never reaches.
    std::size_t bestLength = 1;
    for (std::size_t i = 0; i < hexGroups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < hexGroups && groups[end] == 0) ++end;
        // Strictly longer, so the first of equal runs stays. In 1:0:0:2:0:0:0:3 the run at 4 with
        // length 3 beats the one at 1 with length 2, giving "1:0:0:2::3".
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    std::string text;
    for (std::size_t i = 0; i < hexGroups; ++i) {
        if (i == bestStart) {
            text += "::";
            // The loop's own step adds the last one, so writing goes on with the group after the
            // run.
            i += bestLength - 1;
            continue;
        }
        // "::" already ends in a colon, so no further one follows it.
        if (!text.empty() && !text.ends_with(':')) text += ':';
        text += HexGroup(groups[i]);
    }
    if (mapped) {
        if (!text.ends_with(':')) text += ':';
        text += std::to_string(groups[6] >> 8) + "." + std::to_string(groups[6] & 0xFF) + "." +
                std::to_string(groups[7] >> 8) + "." + std::to_string(groups[7] & 0xFF);
    }
    return text;
}

bool IsZoneCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDecimalDigit(c) || c == '.' || c == '_' || c == '-';
}

std::optional<std::uint16_t> PortOfText(std::string_view text) {
    // Five digits at most keep the value under 100000. Leading zeros are accepted within that
    // length: "00102" is 102.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (!IsDecimalDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 0 must not pass, because ControllerAddress uses port 0 for "none written".
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t DefaultPort(ControllerRoute route) {
    switch (route) {
        // Leaves the switch for the 102 below.
        case ControllerRoute::S7comm: break;
        case ControllerRoute::Web: return 443;
    }
    return 102;
}

std::optional<std::int32_t> SmallInteger(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    // Nine digits at most, 999999999, fit 32 bits with either sign, so neither the sum nor the
    // negation overflows.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (!IsDecimalDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

std::string ControllerAddress::Key() const {
    const bool portShown = port != 0 && port != DefaultPort(route);
    if (ipv6) return portShown ? "[" + host + "]:" + std::to_string(port) : host;
    return portShown ? host + ":" + std::to_string(port) : host;
}

std::optional<std::string> Ipv4Written(std::string_view text) {
    if (!AllDigitsAndDots(text)) return std::nullopt;
    const std::vector<std::string_view> parts = Split(text, '.');
    if (parts.size() > 4) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<std::uint64_t> number = Ipv4Number(parts[i]);
        if (!number) return std::nullopt;
        // Every number but the last is one byte; the last fills the rest.
        const unsigned bytes = i + 1 < parts.size() ? 1 : static_cast<unsigned>(4 - i);
        // The limit follows the bytes to fill: in "10.1.5" the 5 fills two bytes and must be under
        // 65536, giving 10.1.0.5. A single number fills all four: 3232235530 is 192.168.0.10.
        if (*number >= (std::uint64_t{1} << (8 * bytes))) return std::nullopt;
        address = (address << (8 * bytes)) | *number;
    }
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::string> Ipv6Canonical(std::string_view text) {
    std::string_view zone;
    // The zone is cut off before the groups are read and put back unchanged, so its upper and
    // lower case still tell keys apart.
    if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        zone = text.substr(percent + 1);
        text = text.substr(0, percent);
        if (zone.empty() || !std::all_of(zone.begin(), zone.end(), IsZoneCharacter)) return std::nullopt;
    }
    const std::optional<std::array<std::uint16_t, 8>> groups = Ipv6Groups(text);
    if (!groups) return std::nullopt;
    std::string canonical = CanonicalText(*groups);
    if (!zone.empty()) canonical += "%" + std::string(zone);
    return canonical;
}

std::optional<ControllerAddress> ParseControllerAddress(std::string_view text, std::string& problem) {
    // Stands as the reason for every refusal below that sets no closer one; it is cleared only
    // when the whole text has been accepted.
    problem = std::string(kGeneralForm);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be refused as control characters.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return std::nullopt;
    }
    ControllerAddress address;
    std::string_view host = text;
    std::string_view port;
    bool portGiven = false;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        // Only a port may follow the closing bracket. Brackets without one are accepted, so
        // "[::1]" and "::1" give the same host.
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        const std::optional<std::string> canonical = Ipv6Canonical(text.substr(1, close - 1));
        if (!canonical) {
            problem = ": no IPv6 address in the brackets" + std::string(kGeneralForm);
            return std::nullopt;
        }
        address.host = *canonical;
        address.ipv6 = true;
        portGiven = !rest.empty();
        port = portGiven ? rest.substr(1) : std::string_view();
    } else if (std::count(text.begin(), text.end(), ':') >= 2) {
        // No port is looked for here: "::1:1102" is an address whose last group is 1102, while
        // "::1:10102" is refused because a group has at most four digits.
        const std::optional<std::string> canonical = Ipv6Canonical(text);
        if (!canonical) {
            problem =
                ": no IPv6 address (an IPv6 address before a port goes in brackets, such as [::1]:1102; without "
                "brackets the whole text is the address)";
            return std::nullopt;
        }
        address.host = *canonical;
        address.ipv6 = true;
    } else {
        const std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        portGiven = colon != std::string_view::npos;
        port = portGiven ? text.substr(colon + 1) : std::string_view();
        if (host.empty()) return std::nullopt;
        if (AllDigitsAndDots(host)) {
            const std::optional<std::string> written = Ipv4Written(host);
            if (!written) {
                problem = ": no IPv4 address (four numbers from 0 to 255, such as 192.168.0.10)";
                return std::nullopt;
            }
            address.host = *written;
        } else {
            address.host = std::string(host);
        }
    }
    if (portGiven) {
        // A colon with nothing after it counts as a port given, so "plc3:" is refused rather than
        // read as having no port.
        const std::optional<std::uint16_t> number = PortOfText(port);
        if (!number) return std::nullopt;
        address.port = *number;
    }
    problem.clear();
    return address;
}

std::string ControllerOwnerText(const ControllerAddress& address, std::int32_t rack, std::int32_t slot) {
    return address.Key() + " rack " + std::to_string(rack) + " slot " + std::to_string(slot);
}

std::string WebControllerOwnerText(const ControllerAddress& address) {
    // Works on a copy with the route set to Web, so that Key compares the port with 443 whatever
    // route the caller's address carries.
    ControllerAddress web = address;
    web.route = ControllerRoute::Web;
    if (web.ipv6 && web.port == 0) return "https://[" + web.host + "]";
    return "https://" + web.Key();
}

std::optional<std::string> NormalisedControllerOwner(std::string_view owner) {
    // Searched from the right, as rack and slot close the text. Both separators are six characters
    // long, hence the 6 in the offsets below.
    const std::size_t slotAt = owner.rfind(" slot ");
    if (slotAt == std::string_view::npos) return std::nullopt;
    const std::size_t rackAt = owner.substr(0, slotAt).rfind(" rack ");
    if (rackAt == std::string_view::npos) return std::nullopt;
    const std::optional<std::int32_t> rack = SmallInteger(owner.substr(rackAt + 6, slotAt - rackAt - 6));
    const std::optional<std::int32_t> slot = SmallInteger(owner.substr(slotAt + 6));
    if (!rack || !slot) return std::nullopt;
    std::string problem;
    const std::optional<ControllerAddress> address = ParseControllerAddress(owner.substr(0, rackAt), problem);
    if (!address) return std::nullopt;
    return ControllerOwnerText(*address, *rack, *slot);
}

}  // namespace vondrik
