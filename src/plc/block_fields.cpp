/*
 * Renders a block's flags, checksum and version as short fixed-form texts.
 */
#include "plc/block_fields.h"

#include <cstddef>

#include "common/hex.h"

namespace vondrik {

std::string FlagBits(std::int32_t flags) {
    std::string bits = "00000000";
    for (int i = 1; i <= 8; ++i) {
        // i = 1 tests bit 7 and sets the first character, so flags 0x05 give "00000101".
        if (flags & (1 << (8 - i))) bits[static_cast<std::size_t>(i - 1)] = '1';
    }
    return bits;
}

std::string ChecksumText(std::int32_t checksum) { return HexNumber(static_cast<std::uint32_t>(checksum), 4); }

std::string VersionText(std::int32_t version) {
    const auto bits = static_cast<unsigned>(version);
    return {HexDigit(bits >> 4), '.', HexDigit(bits)};
}

}  // namespace vondrik
