// The original measurement: the selected block's information, its eight
// flag bits as eight 0/1 channels, and the closing message.
#pragma once

#include <string_view>

#include "checks/check_context.h"
#include "checks/check_result.h"

namespace vondrik {

// Queries the block (tracing every field and the record's dump) and returns
// "Flag No 0: (No Info)" to "Flag No 7: (No Info)": channel i holds bit 7 - i
// of the flags as "0" or "1", in the unit "Set"; or the query's error entry.
CheckResult RunFlagCheck(const CheckContext& context);

}  // namespace vondrik
