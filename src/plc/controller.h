// A controller as the checks ask it, whatever route reaches it. Every request
// traces what it did on the route's own terms and returns what it found or a
// ControllerFailure; what the document says about it is the check's and the
// run's decision.
#pragma once

#include <cstdint>
#include <string>

#include "plc/block_query.h"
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
};

}  // namespace vondrik
