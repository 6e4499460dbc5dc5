// The whole program of a controller as it lists it: how many blocks of each
// type, the list of every type that has blocks, and the information of every
// block of the user program, read with as many requests open at once as the
// connection allows. Each step traces what the controller answered (the
// counts, every list entry, every block's fields and dump, every refusal).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "plc/block_listing.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

struct ProgramListing {
    BlockCountsByType counts{};
    // The entries of each type, in the order of kListedTypeNames, each list
    // as the controller sent it; empty for a type without blocks.
    std::array<std::vector<ListedBlock>, kListedTypeCount> lists;
    // 0 when the counts and every list were read; otherwise the failure of
    // the step that ended the listing: the list of failedType, or the counts
    // when failedType is empty.
    std::int32_t result = 0;
    std::optional<std::size_t> failedType;
    // The parts of failedType's list that arrived before it failed: a
    // refusal after one or more parts broke the list off, one with none
    // refused the list.
    std::int32_t partsBeforeFailure = 0;

    // The controller refused a follow-up of a list it had begun to send.
    bool BrokenOff() const;
};

// Reads the counts, then the list of every type whose count is above 0, in
// the order of kListedTypeNames (as engineering tools do: a type without
// blocks is not asked for). The first failure ends the listing.
ProgramListing ListProgram(TS7Client& client, TraceLog& trace);

// The information of the user program's blocks (OB, FB, FC, DB, SDB).
struct BlockReading {
    // One read per listed block, in the order of the lists; a block listed
    // twice is read once.
    std::vector<BlockInformationRead> reads;
    // 0 when every read has its own result (the information, or the block's
    // refusal); otherwise the failure that ended the reading.
    std::int32_t result = 0;
    // The reads that have a result of their own.
    std::size_t finished = 0;
};

// Reads the information of every user block of the listing in one call of
// the library (several requests open at once when the controller grants
// them) and traces each block's result, fields and security.
BlockReading ReadUserBlocks(TS7Client& client, const ProgramListing& listing, TraceLog& trace);

// True for a code the controller itself answered with (its error word or a
// data item's return code): a refusal, not a failure of the connection.
bool IsControllerRefusal(std::int32_t result);

// The index into kListedTypeNames of a library type code (as the reads
// carry it); nothing for a code of no listed type.
std::optional<std::size_t> ListedTypeOf(std::int32_t typeCode);

// The type and number of a block: "FC 12"; typeIndex into kListedTypeNames.
std::string BlockName(std::size_t typeIndex, std::uint32_t number);

}  // namespace vondrik
