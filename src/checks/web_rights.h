// A read the controller refused for want of a right, and what the operator
// can do about it, in the words every web check uses.
#pragma once

#include <string>
#include <string_view>

#include "plc/list_outcome.h"

namespace vondrik {

// Whether the controller refused the read with "permission denied" (error 2).
bool RightMissing(const ListOutcome& outcome);

// Said after the refusal: ": give the anonymous user that right, or run with
// --user" without a user, ": give the user that right" with one.
std::string_view RightsRemedy(const std::string& user);

}  // namespace vondrik
