// The client's block lists: how many blocks of each type, and the blocks of
// one type, each answer followed up part by part (client_parts.cpp).
#include "client.h"

#include "block_list_pdu.h"
#include "s7_pdu.h"

namespace ostrel {
namespace {

// "No (further) block available": what a controller answers for a type
// without blocks.
constexpr std::int32_t kNoBlockAvailable = OSTREL_ERR_PLC | 0xD20E;

}  // namespace

std::int32_t Client::ListBlocks(BlockCounts& counts) {
    counts = BlockCounts{};
    s7::BlockListAssembler assembler;
    std::int32_t result =
        ReadAllParts([](std::uint16_t reference) { return s7::BuildListBlocksRequest(reference); },
                     s7::kGroupBlockFunctions, s7::kSubListBlocks, OSTREL_ERR_S7_BAD_BLOCK_LIST,
                     [&](std::span<const std::uint8_t> part, bool last) { return assembler.Add(part, last); });
    if (result != OSTREL_OK) return result;
    result = s7::DecodeBlockCounts(assembler.bytes(), counts);
    return result == OSTREL_OK ? OSTREL_OK : Fail(result);
}

std::int32_t Client::ListBlocksOfType(std::int32_t block_type, std::vector<BlockListEntry>& entries,
                                      std::size_t& parts) {
    entries.clear();
    parts = 0;
    if (!s7::IsBlockTypeCode(block_type)) return OSTREL_ERR_INVALID_BLOCK_TYPE;
    s7::BlockListAssembler assembler;
    std::int32_t result = ReadAllParts(
        [&](std::uint16_t reference) {
            return s7::BuildListBlocksOfTypeRequest(reference, static_cast<char>(block_type));
        },
        s7::kGroupBlockFunctions, s7::kSubListBlocksOfType, OSTREL_ERR_S7_BAD_BLOCK_LIST,
        [&](std::span<const std::uint8_t> part, bool last) {
            const std::int32_t taken = assembler.Add(part, last);
            if (taken == OSTREL_OK) ++parts;
            return taken;
        });
    // A type without blocks; the same word after a first part cuts the list
    // short, and stays the refusal it says it is (the parts tell the two
    // apart).
    if (result == kNoBlockAvailable && parts == 0) return OSTREL_OK;
    if (result != OSTREL_OK) return result;
    result = s7::DecodeBlockListEntries(assembler.bytes(), entries);
    return result == OSTREL_OK ? OSTREL_OK : Fail(result);
}

}  // namespace ostrel
