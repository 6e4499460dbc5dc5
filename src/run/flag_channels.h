// The eight channels of a block's flag bits, the sensor's measurement as the
// monitor stores it.
#pragma once

#include "plc/s7_client.h"
#include "report/result_document.h"

namespace vondrik {

// Writes "Flag No 0: (No Info)" to "Flag No 7: (No Info)": channel i holds
// bit 7 - i of the record's flags as "0" or "1", in the unit "Set".
void WriteFlagChannels(ResultWriter& writer, const BlockRecord& record);

}  // namespace vondrik
