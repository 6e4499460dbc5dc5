// A block's complete image as a controller hands it out (header, body,
// trailer) and where its parts lie, in the sensor's own terms; and what
// became of a read of one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plc/controller_failure.h"

namespace vondrik {

// The parts of an image: 36-byte header | body | 36-byte trailer; the body
// is the code (a DB's data) followed by its two further parts.
struct BlockImageParts {
    std::int32_t total = 0;
    std::int32_t bodyOffset = 0;
    std::int32_t bodyLength = 0;
    std::int32_t codeLength = 0;  // a DB's data part
    // Header and trailer alone although the header counts a body (CPUs
    // with an extended know-how protection hand blocks out so).
    bool bodyWithheld = false;
};

// Why an image read gave no image.
enum class BlockImageFault {
    None,
    // The controller refused this block's upload (its code in failure).
    Refused,
    // The controller allows no further upload now: no more are asked for
    // in this run.
    NoFurtherUpload,
    // The route reaches no block images (the web route has no upload).
    NotOffered,
    // The connection failed, timed out or the answer was no valid image.
    Failed,
};

struct BlockImageRead {
    BlockImageFault fault = BlockImageFault::None;
    std::optional<ControllerFailure> failure;
    std::vector<std::uint8_t> image;
    BlockImageParts layout;
    // The requests the read made (start, each part, end), for the run's
    // round-trip budget.
    std::int32_t roundTrips = 0;
};

}  // namespace vondrik
