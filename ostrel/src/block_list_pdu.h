// Block lists (userdata group 3 "block functions"): "list blocks"
// (subfunction 1, how many blocks of each type) and "list blocks of type"
// (subfunction 2, number, flags and language of each block of one type). The
// requests, the checks that join the parts of a long list, and the decoders.
// Pure functions over bytes, no I/O.
#ifndef OSTREL_BLOCK_LIST_PDU_H
#define OSTREL_BLOCK_LIST_PDU_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel.h"

namespace ostrel::s7 {

// One entry of either list: 4 bytes.
inline constexpr std::size_t kBlockListEntrySize = 4;
// The most entries a list may have, and so the most bytes of its parts.
inline constexpr std::size_t kMaxBlockListBytes = std::size_t{OSTREL_BLOCK_LIST_MAX_ENTRIES} * kBlockListEntrySize;

// List blocks: parameter `00 01 12 04 11 43 01 00`, data `0A 00 00 00`.
std::vector<std::uint8_t> BuildListBlocksRequest(std::uint16_t pdu_reference);

// List blocks of type: parameter `00 01 12 04 11 43 02 00`, data
// `FF 09 00 02` and the type as two ASCII characters ("0A" for DB). The type
// code must be valid (IsBlockTypeCode).
std::vector<std::uint8_t> BuildListBlocksOfTypeRequest(std::uint16_t pdu_reference, char block_type_code);

// Joins the parts of one block list: no part but the last is empty (a part
// that brings nothing would let a peer stall us), the whole is whole entries
// and at most kMaxBlockListBytes. Every failure is OSTREL_ERR_S7_BAD_BLOCK_LIST.
class BlockListAssembler {
public:
    std::int32_t Add(std::span<const std::uint8_t> part, bool last);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool complete_ = false;
};

// The counts of a list-blocks answer, each entry read by its type code ("08"
// OB, "0E" FB ...), whatever the order; types not listed count 0, types this
// library does not know are skipped. A type listed twice, or a length that is
// no whole number of entries, is OSTREL_ERR_S7_BAD_BLOCK_LIST.
std::int32_t DecodeBlockCounts(std::span<const std::uint8_t> payload, BlockCounts& counts);

// The entries of a list-blocks-of-type answer, in the order sent. A length
// that is no whole number of entries is OSTREL_ERR_S7_BAD_BLOCK_LIST.
std::int32_t DecodeBlockListEntries(std::span<const std::uint8_t> payload, std::vector<BlockListEntry>& entries);

}  // namespace ostrel::s7

#endif
