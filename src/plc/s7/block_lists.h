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

// Reads the counts, then the list of every type whose count is above 0, in
// the order of kListedTypeNames (as engineering tools do: a type without
// blocks is not asked for). The first failure ends the listing; its code's
// failure (S7Failure) says why.
ProgramListing ListProgram(TS7Client& client, TraceLog& trace);

// Reads the information of every user block of the listing in one call of
// the library (several requests open at once when the controller grants
// them) and traces each block's result, fields and security.
BlockReading ReadUserBlocks(TS7Client& client, const ProgramListing& listing, TraceLog& trace);

// The index into kListedTypeNames of a library type code (as the reads
// carry it); nothing for a code of no listed type.
std::optional<std::size_t> ListedTypeOf(std::int32_t typeCode);

}  // namespace vondrik
