/*
 * Tells a refusal for want of a right from other failures by code and kind together, and words the
 * remedy by user.
 */
#include "checks/web_rights.h"

namespace vondrik {

bool RightMissing(const ListOutcome& outcome) {
    return outcome.failure && outcome.failure->routeCode == 2 &&
           outcome.failure->kind == ControllerFailureKind::RefusedByController;
}

std::string_view RightsRemedy(const std::string& user) {
    return user.empty() ? ": give the anonymous user that right, or run with --user" : ": give the user that right";
}

}  // namespace vondrik
