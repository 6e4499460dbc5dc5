#include "common/integer_conversion.h"

#include <optional>
#include <string>

#include "common/uncaught_failure.h"

namespace vondrik {

std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the hexadecimal prefix at the start of digits, 0 when there is none.
std::size_t HexPrefixLength(std::string_view digits) {
    if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) return 1;
    if (digits.starts_with("0x") || digits.starts_with("0X")) return 2;
    return 0;
}

// The 32-bit pattern of one or more hex digits with at most eight significant ones.
std::optional<std::uint32_t> ParseHexPattern(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
        const std::optional<int> value = HexDigitValue(c);
        if (!value) return std::nullopt;
        if (significant > 0 || *value != 0) ++significant;
        if (significant > 8) return std::nullopt;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(*value);
    }
    return pattern;
}

// The magnitude of decimal digits, at most 2147483648 (the magnitude of the
// most negative value); larger values are rejected as soon as they appear.
std::optional<std::uint32_t> ParseDecimalMagnitude(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    constexpr std::uint64_t kLargestMagnitude = 2147483648u;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (!IsDecimalDigit(c)) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > kLargestMagnitude) return std::nullopt;
    }
    return static_cast<std::uint32_t>(magnitude);
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && text[position] == ' ') ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::string_view digits = text.substr(position);

    if (const std::size_t prefix = HexPrefixLength(digits); prefix > 0) {
        const std::optional<std::uint32_t> pattern = ParseHexPattern(digits.substr(prefix));
        if (!pattern) return std::nullopt;
        // Two's-complement negation of the pattern: "-$80000000" stays the most
        // negative value, as the 32-bit arithmetic gives it.
        const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const std::optional<std::uint32_t> magnitude = ParseDecimalMagnitude(digits);
    if (!magnitude) return std::nullopt;
    if (negative) return static_cast<std::int32_t>(0u - *magnitude);
    if (*magnitude > 2147483647u) return std::nullopt;
    return static_cast<std::int32_t>(*magnitude);
}

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value) throw ConversionFailure("'" + std::string(text) + "' is not a valid integer value");
    return *value;
}

}  // namespace vondrik
