/*
 * Asks a controller client for a block's information record, with or without its security field,
 * and traces the answer. A query turns the type text into the client's code, fetches the record
 * into zeroed memory and hands the result to TraceResult, whose answer decides whether the fields
 * and the hex dump follow. The caller gets the result and the record in either case, so it has to
 * check the result before it relies on the fields.
 */
#include "plc/block_info.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/text.h"
#include "plc/plc_connection.h"

namespace vondrik {

namespace {

const char* const kHexDigits = "0123456789ABCDEF";

struct CodeName {
    int32_t code;
    const char* name;
};

// The first match wins. N is deduced from the array, so a table can grow without a count to keep
// in step.
template <std::size_t N>
std::string NameOf(const CodeName (&table)[N], int32_t code) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.name;
    }
    return "Unknown";
}

// An int, because std::min in TraceRecord needs both arguments to have the same type.
constexpr int kRecordSize = static_cast<int>(sizeof(BlockRecord));

void TraceFields(TraceLog& trace, const BlockRecord& record) {
    trace.Trace("Block Type......: " + SubBlockName(record.block_type));
    trace.Trace("Block Number.: " + std::to_string(record.block_number));
    trace.Trace("Block Lang.....: " + LanguageName(record.language));
    trace.Trace("Block Flags.....: " + FlagBits(record.flags));
    trace.Trace("MC7 Size........: " + std::to_string(record.mc7_size));
    trace.Trace("Load Size.......: " + std::to_string(record.load_size));
    trace.Trace("Local Data.....: " + std::to_string(record.local_data));
    trace.Trace("SBB Length...: " + std::to_string(record.sbb_length));
    trace.Trace("CheckSum.....: $" + ChecksumText(record.checksum));
    trace.Trace("Version..........: " + VersionText(record.version));
    trace.Trace("Code Date.....: " + TextUpToNul(record.code_date, sizeof record.code_date));
    trace.Trace("Intf.Date........: " + TextUpToNul(record.intf_date, sizeof record.intf_date));
    trace.Trace("Author...........: " + TextUpToNul(record.author, sizeof record.author));
    trace.Trace("Family............: " + TextUpToNul(record.family, sizeof record.family));
    trace.Trace("Header..........: " + TextUpToNul(record.header, sizeof record.header));
}

// Every field, then a dump of the record as far as the block's load size
// reaches.
void TraceRecord(TraceLog& trace, const BlockRecord& record) {
    TraceFields(trace, record);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    // The load size counts the whole block and can exceed the record, so the dump length is capped
    // at the record's size.
    trace.DumpHex(std::span<const std::uint8_t>(bytes, sizeof record), std::min(record.load_size, kRecordSize));
}

}  // namespace

// The comparison is exact and case-sensitive: "db" gives 0, like any unknown type.
int32_t BlockTypeCode(const std::string& blockType) {
    static const struct {
        const char* type;
        int32_t code;
    } kCodes[] = {{"OB", OSTREL_BLOCK_OB},  {"DB", OSTREL_BLOCK_DB},   {"SDB", OSTREL_BLOCK_SDB},
                  {"FC", OSTREL_BLOCK_FC},  {"SFC", OSTREL_BLOCK_SFC}, {"FB", OSTREL_BLOCK_FB},
                  {"SFB", OSTREL_BLOCK_SFB}};
    for (const auto& entry : kCodes) {
        if (blockType == entry.type) return entry.code;
    }
    return 0;
}

// These are the codes found inside a record, a different numbering from the one BlockTypeCode
// gives for requests: a DB is 10 here.
std::string SubBlockName(int32_t code) {
    static const CodeName kNames[] = {{8, "OB"},   {10, "DB"}, {11, "SDB"}, {12, "FC"},
                                      {13, "SFC"}, {14, "FB"}, {15, "SFB"}};
    return NameOf(kNames, code);
}

std::string LanguageName(int32_t code) {
    static const CodeName kNames[] = {{1, "AWL"}, {2, "KOP"}, {3, "FUP"}, {4, "SCL"}, {5, "DB"}, {6, "GRAPH"}};
    return NameOf(kNames, code);
}

std::string FlagBits(int32_t flags) {
    std::string bits = "00000000";
    for (int i = 1; i <= 8; ++i) {
        // The mask runs from bit 7 down to bit 0 while the index runs from 0 up to 7: flags 0x81
        // give "10000001". Higher bits are ignored.
        if (flags & (1 << (8 - i))) bits[static_cast<std::size_t>(i - 1)] = '1';
    }
    return bits;
}

std::string ChecksumText(int32_t checksum) {
    // Unsigned, so that the shift below brings in zeros and the loop ends for a negative checksum
    // too; -1 gives "FFFFFFFF".
    uint32_t value = static_cast<uint32_t>(checksum);
    std::string digits;
    // The digits come lowest first, so each goes in at the front. The body runs at least once: 0
    // gives "0", padded below to "0000", and 0x1A2 becomes "01A2".
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

std::string VersionText(int32_t version) {
    std::string text;
    // Version 0x15 gives "1.5"; the masks drop everything above the low byte.
    text += kHexDigits[(version >> 4) & 0xF];
    text += '.';
    text += kHexDigits[version & 0xF];
    return text;
}

BlockQuery QueryBlock(TS7Client& client, const std::string& blockType, int32_t blockNumber, TraceLog& trace) {
    BlockQuery query;
    // Zeroed first, so that fields the client does not fill read as zero instead of leftover
    // memory.
    std::memset(&query.record, 0, sizeof query.record);
    query.result = client.GetBlockRecord(BlockTypeCode(blockType), blockNumber, query.record);
    if (TraceResult(trace, query.result, "Block-Info")) TraceRecord(trace, query.record);
    return query;
}

BlockQuery QueryBlockWithSecurity(TS7Client& client, const std::string& blockType, int32_t blockNumber,
                                  TraceLog& trace) {
    BlockRecordEx answer;
    std::memset(&answer, 0, sizeof answer);
    BlockQuery query;
    query.result = client.GetBlockRecordEx(BlockTypeCode(blockType), blockNumber, answer);
    // Copied before the result is looked at, so after a failure these hold zeros except where the
    // client wrote something.
    query.record = answer.info;
    query.security = answer.security;
    if (TraceResult(trace, query.result, "Block-Info")) {
        TraceRecord(trace, query.record);
        trace.Trace("Block Security..: " + std::to_string(query.security));
    }
    return query;
}

}  // namespace vondrik
