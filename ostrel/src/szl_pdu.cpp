#include "szl_pdu.h"

#include "big_endian.h"
#include "ostrel.h"
#include "s7_pdu.h"

namespace ostrel::s7 {
namespace {

// Lists whose partial-list-extract number is 0xF carry only the header (the
// count says how many records the full list would have).
bool IsHeaderOnlyList(std::uint16_t szl_id) { return (szl_id & 0x0F00) == 0x0F00; }

}  // namespace

std::vector<std::uint8_t> BuildSzlRequest(std::uint16_t pdu_reference, std::uint16_t szl_id, std::uint16_t szl_index) {
    std::vector<std::uint8_t> payload;
    AppendU16(payload, szl_id);
    AppendU16(payload, szl_index);
    return BuildUserdataRequest(pdu_reference, kGroupCpuFunctions, kSubReadSzl, kReturnSuccess, kTransportOctetString,
                                payload);
}

std::int32_t SzlAssembler::Add(std::span<const std::uint8_t> part, bool last) {
    if (complete_) return OSTREL_ERR_S7_BAD_LIST;
    if (list_.empty()) {
        std::int32_t result = StartList(part);
        if (result != OSTREL_OK) return result;
    } else if (part.empty() && !last) {
        return OSTREL_ERR_S7_BAD_LIST;  // a part that brings nothing would let a peer stall us forever
    }
    if (part.size() > full_size_ - list_.size()) return OSTREL_ERR_S7_BAD_LIST;
    list_.insert(list_.end(), part.begin(), part.end());
    if (!last) return OSTREL_OK;
    complete_ = true;
    bool whole = list_.size() == full_size_;
    bool header_only = header_only_allowed_ && list_.size() == kSzlHeaderSize;
    return whole || header_only ? OSTREL_OK : OSTREL_ERR_S7_BAD_LIST;
}

std::int32_t SzlAssembler::StartList(std::span<const std::uint8_t> first_part) {
    if (first_part.size() < kSzlHeaderSize) return OSTREL_ERR_S7_BAD_LIST;
    std::size_t record_length = ReadU16(first_part, 4);
    std::size_t record_count = ReadU16(first_part, 6);
    full_size_ = kSzlHeaderSize + record_length * record_count;  // at most 8 + 65535², no overflow
    header_only_allowed_ = IsHeaderOnlyList(ReadU16(first_part, 0));
    if (full_size_ > max_size_) {
        // A header-only list may announce more than we would ever read.
        if (!header_only_allowed_) return OSTREL_ERR_S7_BAD_LIST;
        full_size_ = kSzlHeaderSize;
    }
    return OSTREL_OK;
}

}  // namespace ostrel::s7
