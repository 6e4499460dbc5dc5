// The information record of one block, queried and traced field by field and
// as a hex dump, and the renderings of its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/trace_log.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

// The outcome of a block query: the library's result code and, for 0, the
// information the controller sent (its security field only from
// QueryBlockWithSecurity).
struct BlockQuery {
    int32_t result = 0;
    BlockInformation info;
};

// Library block type code for a block type text: "DB" -> 65 ('A'), ...; 0 for
// any other text.
int32_t BlockTypeCode(const std::string& blockType);

// Names of the record's sub-block code and language, for the trace.
std::string SubBlockName(int32_t code);
std::string LanguageName(int32_t code);

// The low byte of a flags field as eight "0"/"1" characters, bit 7 first.
std::string FlagBits(int32_t flags);

// The checksum as an unsigned 32-bit value in upper-case hex, at least four
// digits.
std::string ChecksumText(int32_t checksum);

// Bits 4-7 and 0-3 of the version field as "H.L" in upper-case hex.
std::string VersionText(int32_t version);

// Traces every field of the record, then a dump of it as far as the block's
// load size reaches.
void TraceRecord(TraceLog& trace, const BlockInformation& info);

// Queries the block and traces the result; for an answered query also every
// field and a dump of the record.
BlockQuery QueryBlock(TS7Client& client, const std::string& blockType, int32_t blockNumber, TraceLog& trace);

// QueryBlock with the same single request that also gives the block's
// security field, traced after the record's dump.
BlockQuery QueryBlockWithSecurity(TS7Client& client, const std::string& blockType, int32_t blockNumber,
                                  TraceLog& trace);

}  // namespace vondrik
