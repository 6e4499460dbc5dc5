#include "checks/check_result.h"

#include "plc/s7/plc_connection.h"

namespace vondrik {

CheckResult PlcErrorResult(std::string_view operation, std::int32_t code) {
    CheckErrorKind kind = CheckErrorKind::Controller;
    if (IsSettingRefused(code)) kind = CheckErrorKind::Setting;
    // A service the controller does not offer: the check cannot be made
    // there, which is no fault of the controller.
    if (IsServiceNotOffered(code)) kind = CheckErrorKind::NotSupported;
    return ErrorResult(kind, std::string(operation) + ": " + PlcErrorText(code));
}

}  // namespace vondrik
