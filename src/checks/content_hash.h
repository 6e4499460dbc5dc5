// What the content watch hashes of a block's image: the body (the code and
// the two parts after it) of an OB, FB, FC or SDB; of a DB its body without
// the data part. Whether a controller's upload gives a DB's initial or its
// actual values is not settled, and actual values move with the process:
// hashing them would alarm at every scan. A DB's data structure still shows
// in its header (the data length) and in the parts after the data. Header
// and trailer are left out: the program watch compares them already, and a
// controller's re-load of the same block changes its code timestamp alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "plc/block_image.h"

namespace vondrik {

// The bytes of image that are hashed for a block of typeIndex (into
// kListedTypeNames); nothing when the layout does not lie within the image
// or the body was withheld.
std::optional<std::span<const std::uint8_t>> HashedContent(std::size_t typeIndex, std::span<const std::uint8_t> image,
                                                           const BlockImageParts& layout);

}  // namespace vondrik
