/*
 * Builds the answers to the two block list requests from the configured blocks: how many blocks
 * each type has, and the entries of one type. The counts go out in one answer. The entries are
 * encoded as one byte string, which the caller cuts into parts of ListPartSize bytes and wraps
 * with EncodeListOfTypePart. A refusal of either request goes through EncodeListError.
 */
#include "plcsim/block_lists.h"

#include <algorithm>

#include "big_endian.h"
#include "plcsim/frames.h"

namespace plcsim {
namespace {

constexpr uint8_t kReturnSuccess = 0xFF;
constexpr uint8_t kReturnObjectMissing = 0x0A;
constexpr uint8_t kTransportOctets = 0x09;
constexpr uint8_t kTransportNull = 0x00;
constexpr size_t kEntrySize = 4;
constexpr size_t kPartOverhead = 32;  // what the real CPU left free of a 240-byte PDU

char HexDigit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

uint8_t SequenceOf(uint8_t subfunction) {
    return subfunction == kSubfunctionListBlocks ? kListBlocksSequence : kListOfTypeSequence;
}

}  // namespace

Bytes EncodeBlockCounts(const std::vector<BlockInfo>& blocks) {
    Bytes out;
    for (uint8_t type : kListedBlockTypes) {
        const auto count = std::count_if(blocks.begin(), blocks.end(),
                                         [type](const BlockInfo& block) { return block.sub_block_type == type; });
        out.push_back(static_cast<uint8_t>(HexDigit(type >> 4)));
        out.push_back(static_cast<uint8_t>(HexDigit(type & 0x0F)));
        // The count field has 16 bits, so a type with all 65536 numbers is reported as 65535
        // instead of wrapping to 0.
        Put16(out, static_cast<uint32_t>(std::min<long>(count, 0xFFFF)));
    }
    return out;
}

Bytes EncodeListBlocksAnswer(uint16_t pdu_reference, const std::vector<BlockInfo>& blocks) {
    return EncodeUserdataAnswer(pdu_reference, kGroupBlockFunctions, kSubfunctionListBlocks, kListBlocksSequence,
                                0x0000, kReturnSuccess, kTransportOctets, EncodeBlockCounts(blocks));
}

// Each matching block adds kEntrySize bytes in configuration order: DB 10 with list flags 0x22 and
// language 0x05 becomes 00 0A 22 05. No match gives an empty result.
Bytes EncodeBlockListEntries(const std::vector<BlockInfo>& blocks, uint8_t sub_block_type) {
    Bytes out;
    for (const BlockInfo& block : blocks) {
        if (block.sub_block_type != sub_block_type) continue;
        Put16(out, block.number);
        out.push_back(block.list_flags);
        out.push_back(block.language);
    }
    return out;
}

Bytes EncodeListOfTypePart(uint16_t pdu_reference, uint8_t data_unit_reference, bool last, const Bytes& entries) {
    return EncodeUserdataAnswer(pdu_reference, kGroupBlockFunctions, kSubfunctionListBlocksOfType, kListOfTypeSequence,
                                0x0000, kReturnSuccess, kTransportOctets, entries, data_unit_reference,
                                last ? 0x00 : 0x01);
}

Bytes EncodeListError(uint16_t pdu_reference, uint8_t subfunction, uint16_t error) {
    return EncodeUserdataAnswer(pdu_reference, kGroupBlockFunctions, subfunction, SequenceOf(subfunction), error,
                                kReturnObjectMissing, kTransportNull, {});
}

size_t ListPartSize(uint16_t pdu_size) {
    // Rounds down to whole entries so that none is split between parts: a 240-byte PDU leaves 208
    // bytes, or 52 entries. A PDU of 36 bytes or less still gets one entry, so the size is never
    // 0.
    const size_t room = pdu_size > kPartOverhead + kEntrySize ? pdu_size - kPartOverhead : kEntrySize;
    return room / kEntrySize * kEntrySize;
}

}  // namespace plcsim
