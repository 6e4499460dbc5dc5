// Bytes written as hex in tests ("03 00 00 16" or "03000016") and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vondrik::test {

// Hex digits in pairs, spaces allowed between them. A character that is not a
// hex digit or a space, or a digit without its partner, throws
// std::invalid_argument: a mistyped test vector fails its test instead of
// quietly becoming other bytes.
std::vector<std::uint8_t> FromHex(std::string_view hex);

// Lower-case digits, two per byte, nothing between them.
std::string ToHex(std::span<const std::uint8_t> bytes);

}  // namespace vondrik::test
