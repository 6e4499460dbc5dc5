// A controller as the checks ask it, whatever route reaches it. Every request
// traces what it did on the route's own terms and returns what it found or a
// ControllerFailure; what the document says about it is the check's and the
// run's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/date_time.h"
#include "plc/block_image.h"
#include "plc/block_listing.h"
#include "plc/block_query.h"
#include "plc/controller_health.h"
#include "plc/controller_posture.h"

namespace vondrik {

class Controller {
public:
    virtual ~Controller() = default;

    // False once the connection was lost (or never made).
    virtual bool Connected() = 0;

    // The information of one block: blockType such as "DB", and its number.
    virtual BlockQuery QueryBlock(const std::string& blockType, std::int32_t blockNumber) = 0;

    // QueryBlock that also gives the block's security field.
    virtual BlockQuery QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) = 0;

    // The mode, the protection and checksums, and the order number. A part
    // refused does not stop the others; once the connection is lost the
    // remaining parts are not asked for.
    virtual ControllerPosture ReadPosture() = 0;

    // The controller's clock; the zero date-time when it could not be read
    // or holds no valid date and time.
    virtual DateTime ReadClock() = 0;

    // How many blocks of each type there are and the list of each type that
    // has blocks. The first failure ends the listing. A route that cannot
    // read the blocks' information says so in the listing.
    virtual ProgramListing ListProgram() = 0;

    // The information of the user blocks (OB to SDB) of listing, each block
    // once, with as many requests open at once as the route allows. Asked
    // only of a listing that says the information is readable.
    virtual BlockReading ReadUserBlocks(const ProgramListing& listing) = 0;

    // The mode, the LEDs, the cycle times, the diagnostic buffer and what
    // else the route offers of the controller's health. A part refused does
    // not stop the others; once the connection is lost the remaining parts
    // are not asked for.
    virtual ControllerHealth ReadHealth() = 0;
    // The protection record alone (the level in force decides whether the
    // controller hands out block images); outcome says why it gave nothing.
    virtual std::optional<ProtectionRecord> ReadProtection(ListOutcome& outcome) {
        outcome.asked = false;
        outcome.problem = "not offered";
        return std::nullopt;
    }

    // A block's complete image (header, body, trailer); sizeHint is the
    // load size its information gave. A route without uploads says so.
    virtual BlockImageRead ReadBlockImage(const std::string& /*blockType*/, std::int32_t /*blockNumber*/,
                                          std::int32_t /*sizeHint*/) {
        BlockImageRead read;
        read.fault = BlockImageFault::NotOffered;
        read.failure = ControllerFailure{ControllerFailureKind::NotOffered, "no block upload on this route",
                                         "no block upload on this route", 0};
        return read;
    }

    // The block bytes one answer of an image read carries, for the
    // requests an image takes; 0 when the route reads no images.
    virtual std::int32_t ImagePartSize() { return 0; }

    // The diagnostic buffer alone (the other parts of ControllerHealth stay
    // unasked), for a check of the new events only.
    virtual ControllerHealth ReadDiagnosticBuffer() = 0;
};

}  // namespace vondrik
