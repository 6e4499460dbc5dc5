#include "plc/s7/block_lists.h"

#include <set>
#include <utility>

#include "common/hex.h"
#include "plc/s7/block_info.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"

namespace vondrik {

namespace {

std::string TypeName(std::size_t typeIndex) { return std::string(kListedTypeNames[typeIndex]); }

// "FC 12" for a library type code and a number.
std::string BlockNameOfCode(int32_t typeCode, int32_t number) {
    const std::optional<std::size_t> type = ListedTypeOf(typeCode);
    return type ? BlockName(*type, static_cast<std::uint32_t>(number)) : "block " + std::to_string(number);
}

void TraceCounts(TraceLog& trace, const BlockCountsByType& counts) {
    std::string text;
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        text += (type == 0 ? "" : ", ") + TypeName(type) + " " + std::to_string(counts[type]);
    }
    trace.Trace("Block Counts...: " + text);
}

// "language 1 (AWL)"; a code without a name as its number alone.
std::string LanguageText(int32_t language) {
    const std::string name = LanguageName(language);
    return "language " + std::to_string(language) + (name == "Unknown" ? "" : " (" + name + ")");
}

void TraceList(TraceLog& trace, std::size_t typeIndex, const std::vector<ListedBlock>& entries) {
    if (!trace.Enabled()) return;
    trace.Trace("Listed Blocks..: " + std::to_string(entries.size()));
    for (const ListedBlock& entry : entries) {
        trace.Trace("List Entry.....: " + BlockName(typeIndex, entry.number) + ", flags " +
                    HexNumber(entry.listFlags, 2) + ", " + LanguageText(entry.language));
    }
}

void TraceReads(TraceLog& trace, const std::vector<S7BlockRead>& reads, int32_t result) {
    if (!trace.Enabled()) return;
    for (const S7BlockRead& read : reads) {
        if (result != 0 && read.result == result) continue;  // not finished
        if (TraceStepResult(trace, read.result, "Block-Info " + BlockNameOfCode(read.typeCode, read.number))) {
            TraceRecord(trace, read.info);
            trace.Trace("Block Security..: " + std::to_string(read.info.security));
        }
    }
}

}  // namespace

std::optional<std::size_t> ListedTypeOf(int32_t typeCode) {
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        if (BlockTypeCode(TypeName(type)) == typeCode) return type;
    }
    return std::nullopt;
}

ProgramListing ListProgram(TS7Client& client, TraceLog& trace) {
    ProgramListing listing;
    trace.Trace("PDU Parallel Jobs = " + std::to_string(client.GrantedJobs()));
    int32_t result = client.ListBlocks(listing.counts);
    listing.failure = S7Outcome(result);
    if (!TraceStepResult(trace, result, "List Blocks")) return listing;
    TraceCounts(trace, listing.counts);
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        if (listing.counts[type] <= 0) continue;
        int32_t parts = 0;
        result =
            client.ListBlocksOfType(BlockTypeCode(TypeName(type)), listing.counts[type], listing.lists[type], parts);
        listing.failure = S7Outcome(result);
        if (!TraceStepResult(trace, result, "List Blocks of Type " + TypeName(type))) {
            listing.failedType = type;
            listing.partsBeforeFailure = parts;
            if (listing.BrokenOff())
                trace.Trace("List Parts.....: " + std::to_string(parts) + ", the next one refused");
            return listing;
        }
        TraceList(trace, type, listing.lists[type]);
    }
    return listing;
}

BlockReading ReadUserBlocks(TS7Client& client, const ProgramListing& listing, TraceLog& trace) {
    std::vector<S7BlockRead> reads;
    std::vector<std::size_t> types;
    std::set<std::pair<std::size_t, std::uint16_t>> seen;
    for (std::size_t type = 0; type < kFirstSystemType; ++type) {
        const int32_t code = BlockTypeCode(TypeName(type));
        for (const ListedBlock& entry : listing.lists[type]) {
            if (!seen.insert({type, entry.number}).second) continue;
            S7BlockRead read;
            read.typeCode = code;
            read.number = entry.number;
            reads.push_back(std::move(read));
            types.push_back(type);
        }
    }
    BlockReading reading;
    if (reads.empty()) return reading;
    const int32_t result = client.GetBlockInfoMany(reads);
    reading.failure = S7Outcome(result);
    reading.reads.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (result == 0 || reads[i].result != result) ++reading.finished;
        BlockInformationRead read;
        read.typeIndex = types[i];
        read.number = static_cast<std::uint16_t>(reads[i].number);
        read.failure = S7Outcome(reads[i].result);
        read.info = reads[i].info;
        reading.reads.push_back(std::move(read));
    }
    TraceReads(trace, reads, result);
    if (result != 0) {
        TraceStepResult(
            trace, result,
            "Block-Info, " + std::to_string(reading.finished) + " of " + std::to_string(reads.size()) + " blocks read");
    }
    return reading;
}

}  // namespace vondrik
