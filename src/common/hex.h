// Upper-case hexadecimal, written the one way the sensor writes it everywhere:
// checksums, list IDs, dumps, escapes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vondrik {

// '0'..'9', 'A'..'F' for the low four bits of value.
char HexDigit(unsigned value);

// The bytes as two digits each, without separators: "8401D6B2".
std::string HexBytes(std::span<const std::uint8_t> bytes);

// value in hex with at least minDigits digits, padded with "0": (0xABCD, 4)
// gives "ABCD", (5, 4) "0005", (0x12345, 4) "12345".
std::string HexNumber(std::uint32_t value, int minDigits);

}  // namespace vondrik
