// The information record of one block, queried and traced field by field and
// as a hex dump, and the renderings of its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/trace_log.h"
#include "plc/block_fields.h"
#include "plc/block_query.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

// Library block type code for a block type text: "DB" -> 65 ('A'), ...; 0 for
// any other text.
int32_t BlockTypeCode(const std::string& blockType);

// Names of the record's sub-block code and language, for the trace.
std::string SubBlockName(int32_t code);
std::string LanguageName(int32_t code);

// Traces every field of the record, then a dump of it as far as the block's
// load size reaches.
void TraceRecord(TraceLog& trace, const BlockInformation& info);

// Queries the block and traces the result; for an answered query also every
// field and a dump of the record (its security field only from
// QueryBlockWithSecurity).
BlockQuery QueryBlock(TS7Client& client, const std::string& blockType, int32_t blockNumber, TraceLog& trace);

// QueryBlock with the same single request that also gives the block's
// security field, traced after the record's dump.
BlockQuery QueryBlockWithSecurity(TS7Client& client, const std::string& blockType, int32_t blockNumber,
                                  TraceLog& trace);

}  // namespace vondrik
