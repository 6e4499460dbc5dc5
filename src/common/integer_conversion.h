// Conversion of rack, slot and block number texts to signed 32-bit integers.
#pragma once

#include <cstdint>
#include <string_view>

namespace vondrik {

// Accepts leading spaces (code 32 only), one optional sign, then either
// decimal digits in the range of a signed 32-bit integer or a hexadecimal
// prefix ("$", "x", "X", "0x", "0X") and one to eight significant hex digits,
// read as a 32-bit two's-complement pattern ("$FFFFFFFF" is -1) that a "-"
// negates. Nothing may follow the digits. Any other text, the empty one
// included, throws ConversionFailure naming the text.
std::int32_t TextToInteger(std::string_view text);

}  // namespace vondrik
