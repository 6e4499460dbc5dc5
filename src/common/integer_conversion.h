// Every conversion of text to an integer the sensor makes: the rack, slot and
// block number rule of the profile and the command line (TextToInteger), and
// the plain decimal and hex forms of the sensor's own files and options.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace vondrik {

// Accepts leading spaces (code 32 only), one optional sign, then either
// decimal digits in the range of a signed 32-bit integer or a hexadecimal
// prefix ("$", "x", "X", "0x", "0X") and one to eight significant hex digits,
// read as a 32-bit two's-complement pattern ("$FFFFFFFF" is -1) that a "-"
// negates. Nothing may follow the digits. Any other text, the empty one
// included, throws ConversionFailure naming the text.
std::int32_t TextToInteger(std::string_view text);

// The value of one hex digit of either case; nothing for any other character.
std::optional<int> HexDigitValue(char c);

// The whole text as a number of type T in base 10 (decimal digits with an
// optional leading "-" for signed types) or base 16 (hex digits of either
// case, no prefix, no sign); nothing for an empty text, any other character,
// a "+" or a value outside T.
template <typename T>
std::optional<T> NumberOf(std::string_view text, int base = 10) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    if (base == 16 && text.front() == '-') return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// NumberOf stored in value; false, value untouched, when the text is none.
template <typename T>
bool StoreNumberOf(std::string_view text, T& value, int base = 10) {
    const std::optional<T> number = NumberOf<T>(text, base);
    if (number) value = *number;
    return number.has_value();
}

}  // namespace vondrik
