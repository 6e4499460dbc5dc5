#include "plc/s7/block_info.h"

#include <algorithm>
#include <span>

#include "common/hex.h"
#include "common/text.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"

namespace vondrik {

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

template <std::size_t N>
std::string NameOf(const CodeName (&table)[N], int32_t code) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.name;
    }
    return "Unknown";
}

constexpr int kRecordSize = static_cast<int>(kBlockRecordSize);

void TraceFields(TraceLog& trace, const BlockInformation& info) {
    trace.Trace("Block Type......: " + SubBlockName(info.blockType));
    trace.Trace("Block Number.: " + std::to_string(info.blockNumber));
    trace.Trace("Block Lang.....: " + LanguageName(info.language));
    trace.Trace("Block Flags.....: " + FlagBits(info.flags));
    trace.Trace("MC7 Size........: " + std::to_string(info.mc7Size));
    trace.Trace("Load Size.......: " + std::to_string(info.loadSize));
    trace.Trace("Local Data.....: " + std::to_string(info.localData));
    trace.Trace("SBB Length...: " + std::to_string(info.sbbLength));
    trace.Trace("CheckSum.....: $" + ChecksumText(info.checksum));
    trace.Trace("Version..........: " + VersionText(info.version));
    trace.Trace("Code Date.....: " + info.codeDate);
    trace.Trace("Intf.Date........: " + info.interfaceDate);
    trace.Trace("Author...........: " + info.author);
    trace.Trace("Family............: " + info.family);
    trace.Trace("Header..........: " + info.header);
}

}  // namespace

void TraceRecord(TraceLog& trace, const BlockInformation& info) {
    if (!trace.Enabled()) return;  // the lines' texts are built for a trace file only
    TraceFields(trace, info);
    trace.DumpHex(info.recordBytes, std::min(info.loadSize, kRecordSize));
}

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

std::string SubBlockName(int32_t code) {
    static const CodeName kNames[] = {{8, "OB"},   {10, "DB"}, {11, "SDB"}, {12, "FC"},
                                      {13, "SFC"}, {14, "FB"}, {15, "SFB"}};
    return NameOf(kNames, code);
}

std::string LanguageName(int32_t code) {
    static const CodeName kNames[] = {{1, "AWL"}, {2, "KOP"}, {3, "FUP"}, {4, "SCL"}, {5, "DB"}, {6, "GRAPH"}};
    return NameOf(kNames, code);
}

BlockQuery QueryBlock(TS7Client& client, const std::string& blockType, int32_t blockNumber, TraceLog& trace) {
    BlockQuery query;
    const int32_t result = client.GetBlockInfo(BlockTypeCode(blockType), blockNumber, query.info);
    if (TraceResult(trace, result, "Block-Info")) TraceRecord(trace, query.info);
    query.failure = S7Outcome(result);
    return query;
}

BlockQuery QueryBlockWithSecurity(TS7Client& client, const std::string& blockType, int32_t blockNumber,
                                  TraceLog& trace) {
    BlockQuery query;
    const int32_t result = client.GetBlockInfoWithSecurity(BlockTypeCode(blockType), blockNumber, query.info);
    if (TraceResult(trace, result, "Block-Info")) {
        TraceRecord(trace, query.info);
        trace.Trace("Block Security..: " + std::to_string(query.info.security));
    }
    query.failure = S7Outcome(result);
    return query;
}

}  // namespace vondrik
