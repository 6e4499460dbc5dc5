// What a check found, handed to the run's writer in the one order every
// dialect renders it.
#pragma once

#include "checks/check_result.h"
#include "report/result_document.h"

namespace vondrik {

// Its errors, its kept-file problems, its channels (the first with the
// warning mark when a comparison was not made), the reasons for a state
// other than OK, the findings, and its closing message when the document
// holds no error. A kept-file problem is a reason of its own: the dialect
// gives it an error entry or names it beside the message.
void WriteCheckResult(ResultWriter& writer, const CheckResult& result);

}  // namespace vondrik
