#include "run/flag_channels.h"

#include <string>

#include "plc/block_info.h"

namespace vondrik {

namespace {

// The channel labels in output order. Monitors store channels by name, so
// these stay as they are, the typo in "(DB Proteced)" included.
const char* const kFlagLabels[8] = {
    ": (No Info)",         ": (Write Protected)", ": No Retain",     ": (Unlinked)",
    ": KnowHow Protected", ": (Standard Block)",  ": (DB Proteced)", ": (No Info)",
};

}  // namespace

void WriteFlagChannels(ResultWriter& writer, const BlockRecord& record) {
    const std::string bits = FlagBits(record.flags);
    for (int i = 0; i < 8; ++i) {
        writer.WriteChannel("Flag No " + std::to_string(i) + kFlagLabels[i],
                            std::string(1, bits[static_cast<std::size_t>(i)]), "Set");
    }
}

}  // namespace vondrik
