// The renderings of a block information's fields, as traces, messages and
// kept files show them.
#pragma once

#include <cstdint>
#include <string>

namespace vondrik {

// The low byte of a flags field as eight "0"/"1" characters, bit 7 first.
std::string FlagBits(std::int32_t flags);

// The checksum as an unsigned 32-bit value in upper-case hex, at least four
// digits.
std::string ChecksumText(std::int32_t checksum);

// Bits 4-7 and 0-3 of the version field as "H.L" in upper-case hex.
std::string VersionText(std::int32_t version);

}  // namespace vondrik
