// The program watch over the web route: the controller's code blocks
// (PlcProgram.Browse) against the web route's program baseline: blocks
// added, removed and renamed. Edits within a block are not visible on this
// route (the API gives no block checksum or time), and the message says so.
#pragma once

#include "checks/check_context.h"
#include "checks/check_result.h"

namespace vondrik {

CheckResult RunWebProgramCheck(const CheckContext& context);

}  // namespace vondrik
