#include "checks/check_result.h"

namespace vondrik {

CheckResult PlcErrorResult(std::string_view operation, const ControllerFailure& failure) {
    CheckErrorKind kind = CheckErrorKind::Controller;
    if (failure.kind == ControllerFailureKind::SettingRefused) kind = CheckErrorKind::Setting;
    // A service the controller does not offer: the check cannot be made
    // there, which is no fault of the controller.
    if (failure.kind == ControllerFailureKind::NotOffered) kind = CheckErrorKind::NotSupported;
    return ErrorResult(kind, std::string(operation) + ": " + failure.errorText);
}

}  // namespace vondrik
