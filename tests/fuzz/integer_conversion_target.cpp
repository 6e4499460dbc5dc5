// The text to integer conversion against a second reading of its rules, made
// from different parts (std::from_chars on the digits): both must agree on
// whether a text is an integer and on its value, and every value must come
// back from its own decimal text.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/integer_conversion.h"
#include "common/uncaught_failure.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"

namespace vondrik::fuzz {

namespace {

std::optional<std::int32_t> Converted(std::string_view text) {
    try {
        return TextToInteger(text);
    } catch (const ConversionFailure&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> Digits(std::string_view digits, int base) {
    // from_chars takes neither a sign nor a prefix; the caller has removed them.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Spaces, one sign, then "$", "x", "X", "0x" or "0X" and up to eight
// significant hex digits (a 32-bit pattern), or decimal digits in range.
std::optional<std::int32_t> Expected(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);

    std::size_t prefix = 0;
    if (text.starts_with("0x") || text.starts_with("0X"))
        prefix = 2;
    else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
        prefix = 1;
    if (prefix > 0) {
        const std::optional<std::uint64_t> pattern = Digits(text.substr(prefix), 16);
        if (!pattern || *pattern > 0xFFFFFFFFu) return std::nullopt;
        const std::uint32_t bits = static_cast<std::uint32_t>(*pattern);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    const std::optional<std::uint64_t> magnitude = Digits(text, 10);
    if (!magnitude || *magnitude > 2147483648u) return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

int IntegerConversion(Input input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::optional<std::int32_t> value = Converted(text);
    FUZZ_CHECK(value == Expected(text));
    if (value) FUZZ_CHECK(Converted(std::to_string(*value)) == value);
    return 0;
}

}  // namespace vondrik::fuzz
