// Upper-case hexadecimal, written the one way the sensor writes it everywhere:
// checksums, list IDs, dumps, escapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vondrik {

// '0'..'9', 'A'..'F' for the low four bits of value.
char HexDigit(unsigned value);

// The bytes as two digits each, without separators: "8401D6B2".
std::string HexBytes(std::span<const std::uint8_t> bytes);

// The bytes a text of exactly two hex digits (either case) per byte stands
// for, as HexBytes writes them; false for any other text (bytes may then hold
// a part).
bool BytesOfHex(std::string_view text, std::span<std::uint8_t> bytes);

// Exactly N bytes in hex, as HexBytes writes them; nothing for any other text.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> BytesOfHex(std::string_view text) {
    std::array<std::uint8_t, N> bytes{};
    if (!BytesOfHex(text, bytes)) return std::nullopt;
    return bytes;
}

// value in hex with at least minDigits digits, padded with "0": (0xABCD, 4)
// gives "ABCD", (5, 4) "0005", (0x12345, 4) "12345".
std::string HexNumber(std::uint32_t value, int minDigits);

}  // namespace vondrik
