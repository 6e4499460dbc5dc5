/*
 * Converts between hex text and bytes for test vectors. FromHex pairs digits as it walks the text
 * and throws on the first character it cannot use; ToHex writes two digits for each byte, so its
 * output can be read back by FromHex.
 */
#include "hex.h"

#include <stdexcept>

namespace vondrik::test {
namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here; -1 means that none is waiting, which no digit value (0
    // to 15) can be mistaken for.
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int value = DigitValue(c);
        if (value < 0)
            throw std::invalid_argument("not a hex digit '" + std::string(1, c) + "' in \"" + std::string(hex) + "\"");
        if (high < 0) {
            high = value;
        } else {
            // For "4F" this is 4 << 4 | 15, or 79.
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    // A digit still waiting at the end has no partner.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + std::string(hex) + "\"");
    return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace vondrik::test
