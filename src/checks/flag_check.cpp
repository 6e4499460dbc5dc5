#include "checks/flag_check.h"

#include <string>

#include "plc/block_info.h"
#include "plc/plc_connection.h"

namespace vondrik {

namespace {

// The channel labels in output order. Monitors store channels by name, so
// these stay as they are, the typo in "(DB Proteced)" included.
const char* const kFlagLabels[8] = {
    ": (No Info)",         ": (Write Protected)", ": No Retain",     ": (Unlinked)",
    ": KnowHow Protected", ": (Standard Block)",  ": (DB Proteced)", ": (No Info)",
};

}  // namespace

CheckResult RunFlagCheck(const CheckContext& context) {
    const BlockQuery query = QueryBlock(context.client, context.block->type, context.block->number, context.trace);
    if (query.result != 0) return ErrorResult(CheckErrorKind::Controller, "Block-Info: " + PlcErrorText(query.result));
    CheckResult result;
    const std::string bits = FlagBits(query.info.flags);
    for (int i = 0; i < 8; ++i) {
        CheckChannel channel;
        channel.name = "Flag No " + std::to_string(i) + kFlagLabels[i];
        channel.value = std::string(1, bits[static_cast<std::size_t>(i)]);
        channel.unit = "Set";
        result.channels.push_back(std::move(channel));
    }
    result.message = context.headline;
    return result;
}

}  // namespace vondrik
