// Reading system status lists (SZL, userdata group 4 "CPU functions",
// subfunction 1): the request and the checks that join the parts of a long
// list into one (the follow-up request is s7_pdu's). Pure functions over
// bytes, no I/O.
#ifndef OSTREL_SZL_PDU_H
#define OSTREL_SZL_PDU_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::s7 {

inline constexpr std::uint8_t kGroupCpuFunctions = 0x4;
inline constexpr std::uint8_t kSubReadSzl = 0x01;

// SZL-ID, index, record length, record count: what the first part starts with.
inline constexpr std::size_t kSzlHeaderSize = 8;

// Read SZL: parameter `00 01 12 04 11 44 01 00`, data `FF 09 00 04` + ID + index.
std::vector<std::uint8_t> BuildSzlRequest(std::uint16_t pdu_reference, std::uint16_t szl_id, std::uint16_t szl_index);

// Joins the parts of one list and checks them against the list's own header:
// the first part starts with the 8-byte header, the records add up to
// record length x count (a header-only list, ID 0x0Fxx, may send none), no part
// but the last is empty, and the whole stays within max_size. Every failure is
// OSTREL_ERR_S7_BAD_LIST.
class SzlAssembler {
public:
    explicit SzlAssembler(std::size_t max_size) : max_size_(max_size) {}

    std::int32_t Add(std::span<const std::uint8_t> part, bool last);
    bool complete() const { return complete_; }
    const std::vector<std::uint8_t>& list() const { return list_; }

private:
    std::int32_t StartList(std::span<const std::uint8_t> first_part);

    std::size_t max_size_;
    std::vector<std::uint8_t> list_;
    std::size_t full_size_ = 0;  // header and every record
    bool header_only_allowed_ = false;
    bool complete_ = false;
};

}  // namespace ostrel::s7

#endif
