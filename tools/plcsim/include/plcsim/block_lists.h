// The two block lists (userdata group 3) as a real S7-300 sends them: "list
// blocks" with the number of blocks of each type, and "list blocks of type"
// with number, flags and language of each block of one type.
#ifndef PLCSIM_BLOCK_LISTS_H
#define PLCSIM_BLOCK_LISTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

constexpr uint8_t kSubfunctionListBlocks = 0x01;
constexpr uint8_t kSubfunctionListBlocksOfType = 0x02;

// The sequence numbers real CPUs put in the two answers.
constexpr uint8_t kListBlocksSequence = 0x00;
constexpr uint8_t kListOfTypeSequence = 0x01;

// "No (further) block available": the answer to a type without blocks.
constexpr uint16_t kNoBlockAvailable = 0xD20E;

// The types "list blocks" counts, in the order real CPUs list them: OB, FB,
// FC, DB, SDB, SFC, SFB. Each is listed, with count 0 when it has no blocks.
constexpr uint8_t kListedBlockTypes[] = {0x08, 0x0E, 0x0C, 0x0A, 0x0B, 0x0D, 0x0F};

// "List blocks": per listed type its two ASCII hex digits ("0E") and the
// number of its blocks (at most 65535).
Bytes EncodeBlockCounts(const std::vector<BlockInfo>& blocks);
Bytes EncodeListBlocksAnswer(uint16_t pdu_reference, const std::vector<BlockInfo>& blocks);

// "List blocks of type": per block of the type, in the order given, its
// number, list flags and language (4 bytes).
Bytes EncodeBlockListEntries(const std::vector<BlockInfo>& blocks, uint8_t sub_block_type);

// One part of a "list blocks of type" answer: a data unit reference other
// than 0 and "last data unit" 0x01 while more parts follow.
Bytes EncodeListOfTypePart(uint16_t pdu_reference, uint8_t data_unit_reference, bool last, const Bytes& entries);

// A refused list: the error code in the parameter, data 0A 00 00 00.
Bytes EncodeListError(uint16_t pdu_reference, uint8_t subfunction, uint16_t error);

// The entry bytes one part carries at a negotiated PDU size: what the real
// CPU sent (208 bytes, 52 blocks, at PDU 240), i.e. the PDU less 32 bytes,
// whole entries, and at least one entry.
size_t ListPartSize(uint16_t pdu_size);

}  // namespace plcsim

#endif
