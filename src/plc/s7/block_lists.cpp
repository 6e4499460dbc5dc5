#include "plc/s7/block_lists.h"

#include <set>
#include <utility>

#include "common/hex.h"
#include "plc/s7/block_info.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"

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

void TraceReads(TraceLog& trace, const BlockReading& reading) {
    if (!trace.Enabled()) return;
    for (const BlockInformationRead& read : reading.reads) {
        if (reading.result != 0 && read.result == reading.result) continue;  // not finished
        if (TraceStepResult(trace, read.result, "Block-Info " + BlockNameOfCode(read.typeCode, read.number))) {
            TraceRecord(trace, read.info);
            trace.Trace("Block Security..: " + std::to_string(read.info.security));
        }
    }
}

}  // namespace

std::string BlockName(std::size_t typeIndex, std::uint32_t number) {
    return TypeName(typeIndex) + " " + std::to_string(number);
}

std::optional<std::size_t> ListedTypeOf(int32_t typeCode) {
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        if (BlockTypeCode(TypeName(type)) == typeCode) return type;
    }
    return std::nullopt;
}

bool ProgramListing::BrokenOff() const { return failedType && partsBeforeFailure > 0 && IsControllerRefusal(result); }

bool IsControllerRefusal(int32_t result) {
    const int32_t kind = result & ~0xFFFF;
    return result > 0 && (kind == OSTREL_ERR_PLC || kind == OSTREL_ERR_PLC_DATA);
}

ProgramListing ListProgram(TS7Client& client, TraceLog& trace) {
    ProgramListing listing;
    trace.Trace("PDU Parallel Jobs = " + std::to_string(client.GrantedJobs()));
    listing.result = client.ListBlocks(listing.counts);
    if (!TraceStepResult(trace, listing.result, "List Blocks")) return listing;
    TraceCounts(trace, listing.counts);
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        if (listing.counts[type] <= 0) continue;
        int32_t parts = 0;
        listing.result =
            client.ListBlocksOfType(BlockTypeCode(TypeName(type)), listing.counts[type], listing.lists[type], parts);
        if (!TraceStepResult(trace, listing.result, "List Blocks of Type " + TypeName(type))) {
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
    BlockReading reading;
    std::set<std::pair<std::size_t, std::uint16_t>> seen;
    for (std::size_t type = 0; type < kFirstSystemType; ++type) {
        const int32_t code = BlockTypeCode(TypeName(type));
        for (const ListedBlock& entry : listing.lists[type]) {
            if (!seen.insert({type, entry.number}).second) continue;
            BlockInformationRead read;
            read.typeCode = code;
            read.number = entry.number;
            reading.reads.push_back(std::move(read));
        }
    }
    if (reading.reads.empty()) return reading;
    reading.result = client.GetBlockInfoMany(reading.reads);
    for (const BlockInformationRead& read : reading.reads) {
        if (reading.result == 0 || read.result != reading.result) ++reading.finished;
    }
    TraceReads(trace, reading);
    if (reading.result != 0) {
        TraceStepResult(trace, reading.result,
                        "Block-Info, " + std::to_string(reading.finished) + " of " +
                            std::to_string(reading.reads.size()) + " blocks read");
    }
    return reading;
}

}  // namespace vondrik
