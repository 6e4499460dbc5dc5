/*
 * Converts between bytes or numbers and upper-case hex text, with HexDigit as the shared step for
 * writing.
 */
#include "common/hex.h"

#include "common/integer_conversion.h"

namespace vondrik {

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += HexDigit(byte >> 4);
        // HexDigit masks the high bits off: 0xD6 gives "D" from the shift and "6" here.
        text += HexDigit(byte);
    }
    return text;
}

bool BytesOfHex(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() != 2 * bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // NumberOf refuses signs and prefixes, so a pair such as "-1" fails.
        const std::optional<std::uint8_t> value = NumberOf<std::uint8_t>(text.substr(2 * i, 2), 16);
        if (!value) return false;
        bytes[i] = *value;
    }
    return true;
}

std::string HexNumber(std::uint32_t value, int minDigits) {
    std::string digits;
    // Runs at least once, so 0 gives "0" rather than an empty text.
    do {
        digits.insert(digits.begin(), HexDigit(value));
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(digits.size()) < minDigits) {
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    }
    return digits;
}

}  // namespace vondrik
