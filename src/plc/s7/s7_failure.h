// The S7 client library's result codes as the sensor's controller failures.
#pragma once

#include <cstdint>
#include <optional>

#include "plc/controller_failure.h"

namespace vondrik {

// The failure a non-zero library code stands for: its kind, the texts of
// PlcErrorText and SzlProblemText, and the code itself.
ControllerFailure S7Failure(std::int32_t code);

// Nothing for 0 (the call succeeded), S7Failure otherwise.
std::optional<ControllerFailure> S7Outcome(std::int32_t code);

}  // namespace vondrik
