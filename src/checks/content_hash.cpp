/*
 * Cuts out of a block's image the bytes to hash, after checking that the layout's offsets and
 * lengths lie within that image.
 */
#include "checks/content_hash.h"

#include <string_view>

#include "plc/block_listing.h"

namespace vondrik {

std::optional<std::span<const std::uint8_t>> HashedContent(std::size_t typeIndex, std::span<const std::uint8_t> image,
                                                           const BlockImageParts& layout) {
    if (layout.bodyWithheld || typeIndex >= kListedTypeCount || layout.bodyOffset < 0 || layout.bodyLength < 0 ||
        layout.codeLength < 0 || layout.codeLength > layout.bodyLength) {
        return std::nullopt;
    }
    const auto offset = static_cast<std::size_t>(layout.bodyOffset);
    const auto length = static_cast<std::size_t>(layout.bodyLength);
    // The first test keeps the unsigned subtraction from wrapping. With 100 bytes, offset 96 and
    // length 8, only 4 remain and the layout is refused.
    if (offset > image.size() || length > image.size() - offset) return std::nullopt;
    std::span<const std::uint8_t> body = image.subspan(offset, length);
    if (kListedTypeNames[typeIndex] == std::string_view("DB"))
        body = body.subspan(static_cast<std::size_t>(layout.codeLength));
    // Can be empty, for a DB with nothing after its data; that still counts as content, unlike
    // nullopt.
    return body;
}

}  // namespace vondrik
