#include "checks/flag_check.h"

#include <string>

#include "plc/block_fields.h"

namespace vondrik {

namespace {

// The channel labels in output order. Monitors store channels by name, so
// these stay as they are, the typo in "(DB Proteced)" included.
const char* const kFlagLabels[8] = {
    ": (No Info)",         ": (Write Protected)", ": No Retain",     ": (Unlinked)",
    ": KnowHow Protected", ": (Standard Block)",  ": (DB Proteced)", ": (No Info)",
};

// The same channels as performance-data labels: the channel number, and the
// protocol's name of its bit where it has one.
const char* const kPerfdataLabels[8] = {
    "flag0", "flag1", "flag2", "flag3", "flag4_non_retain", "flag5", "flag6_standard_block", "flag7_linked",
};

}  // namespace

CheckResult RunFlagCheck(const CheckContext& context) {
    const BlockQuery query = context.controller.QueryBlock(context.block->type, context.block->number);
    if (query.failure) return PlcErrorResult("Block-Info", *query.failure);
    CheckResult result;
    const std::string bits = FlagBits(query.info.flags);
    for (int i = 0; i < 8; ++i) {
        CheckChannel channel;
        channel.name = "Flag No " + std::to_string(i) + kFlagLabels[i];
        channel.label = kPerfdataLabels[i];
        channel.value = std::string(1, bits[static_cast<std::size_t>(i)]);
        channel.unit = "Set";
        result.channels.push_back(std::move(channel));
    }
    result.message = context.headline;
    return result;
}

}  // namespace vondrik
