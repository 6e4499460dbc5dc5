/*
 * Builds a one-error result from a library code, with IsSettingRefused alone deciding between the
 * kinds Setting and Controller.
 */
#include "checks/check_result.h"

#include "plc/plc_connection.h"

namespace vondrik {

CheckResult PlcErrorResult(std::string_view operation, std::int32_t code) {
    return ErrorResult(IsSettingRefused(code) ? CheckErrorKind::Setting : CheckErrorKind::Controller,
                       std::string(operation) + ": " + PlcErrorText(code));
}

}  // namespace vondrik
