/*
 * Builds the requests for the two block lists and turns the answer bytes into counts or entries.
 * The parts of a list pass through BlockListAssembler::Add in order of arrival until one is marked
 * last, and the joined bytes are then ready for a decoder. Both decoders fill a local result and
 * hand it over only on success, so a malformed list leaves the caller's output unchanged.
 */
#include "block_list_pdu.h"

#include "big_endian.h"
#include "s7_pdu.h"

namespace ostrel::s7 {
namespace {

// Where a list-blocks entry of this type code counts; nullptr for a type
// this library does not know.
std::int32_t* CountOf(BlockCounts& counts, std::uint8_t first, std::uint8_t second) {
    // The OSTREL_BLOCK_* codes are the second ASCII character alone: "0A" arrives as 0x30 0x41 and
    // selects db.
    if (first != '0') return nullptr;
    switch (second) {
        case OSTREL_BLOCK_OB: return &counts.ob;
        case OSTREL_BLOCK_FB: return &counts.fb;
        case OSTREL_BLOCK_FC: return &counts.fc;
        case OSTREL_BLOCK_DB: return &counts.db;
        case OSTREL_BLOCK_SDB: return &counts.sdb;
        case OSTREL_BLOCK_SFC: return &counts.sfc;
        case OSTREL_BLOCK_SFB: return &counts.sfb;
        default: return nullptr;
    }
}

}  // namespace

std::vector<std::uint8_t> BuildListBlocksRequest(std::uint16_t pdu_reference) {
    // Real engineering tools send this one without payload, as read clock.
    return BuildUserdataRequest(pdu_reference, kGroupBlockFunctions, kSubListBlocks, kReturnObjectDoesNotExist,
                                kTransportNull, {});
}

std::vector<std::uint8_t> BuildListBlocksOfTypeRequest(std::uint16_t pdu_reference, char block_type_code) {
    const std::uint8_t type[] = {'0', static_cast<std::uint8_t>(block_type_code)};
    return BuildUserdataRequest(pdu_reference, kGroupBlockFunctions, kSubListBlocksOfType, kReturnSuccess,
                                kTransportOctetString, type);
}

std::int32_t BlockListAssembler::Add(std::span<const std::uint8_t> part, bool last) {
    if (complete_) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
    if (part.empty() && !last) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
    // bytes_ never exceeds the limit, so the subtraction cannot wrap: with 262140 of 262144 bytes
    // held, a part of 4 fits and one of 8 is refused.
    if (part.size() > kMaxBlockListBytes - bytes_.size()) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
    bytes_.insert(bytes_.end(), part.begin(), part.end());
    if (!last) return OSTREL_OK;
    complete_ = true;
    // Checked only on the whole, since an entry may straddle two parts: 6 and 2 bytes join to two
    // entries.
    return bytes_.size() % kBlockListEntrySize == 0 ? OSTREL_OK : OSTREL_ERR_S7_BAD_BLOCK_LIST;
}

std::int32_t DecodeBlockCounts(std::span<const std::uint8_t> payload, BlockCounts& counts) {
    if (payload.size() % kBlockListEntrySize != 0) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
    BlockCounts decoded{};
    // A separate marker is needed because a listed count may itself be 0.
    BlockCounts seen{};  // 1 where a type was listed already
    for (std::size_t offset = 0; offset < payload.size(); offset += kBlockListEntrySize) {
        std::int32_t* count = CountOf(decoded, payload[offset], payload[offset + 1]);
        if (count == nullptr) continue;
        std::int32_t* listed = CountOf(seen, payload[offset], payload[offset + 1]);
        if (*listed != 0) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
        *listed = 1;
        *count = ReadU16(payload, offset + 2);
    }
    counts = decoded;
    return OSTREL_OK;
}

std::int32_t DecodeBlockListEntries(std::span<const std::uint8_t> payload, std::vector<BlockListEntry>& entries) {
    if (payload.size() % kBlockListEntrySize != 0) return OSTREL_ERR_S7_BAD_BLOCK_LIST;
    std::vector<BlockListEntry> decoded;
    decoded.reserve(payload.size() / kBlockListEntrySize);
    // For example, 00 14 22 05 becomes number 20, flags 0x22, language 5.
    for (std::size_t offset = 0; offset < payload.size(); offset += kBlockListEntrySize)
        decoded.push_back(BlockListEntry{ReadU16(payload, offset), payload[offset + 2], payload[offset + 3]});
    entries = std::move(decoded);
    return OSTREL_OK;
}

}  // namespace ostrel::s7
