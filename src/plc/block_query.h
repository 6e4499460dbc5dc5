// The outcome of asking a controller for the information of one block.
#pragma once

#include <optional>

#include "plc/block_information.h"
#include "plc/controller_failure.h"

namespace vondrik {

struct BlockQuery {
    // Set when the controller gave no information; info is then empty.
    std::optional<ControllerFailure> failure;
    BlockInformation info;
};

}  // namespace vondrik
