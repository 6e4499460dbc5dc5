// The information record of one program block as the sensor works with it:
// the fields the controller gave, decoded, and the record's bytes as the
// library laid them out (the trace dumps them).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vondrik {

// The size of the library's block information record.
inline constexpr std::size_t kBlockRecordSize = 89;

struct BlockInformation {
    std::int32_t blockType = 0;  // sub-block code: 8 OB, 10 DB, 11 SDB, 12 FC, 13 SFC, 14 FB, 15 SFB
    std::int32_t blockNumber = 0;
    std::int32_t language = 0;
    std::int32_t flags = 0;  // lowest byte used
    std::int32_t mc7Size = 0;
    std::int32_t loadSize = 0;
    std::int32_t localData = 0;
    std::int32_t sbbLength = 0;
    std::int32_t checksum = 0;
    std::int32_t version = 0;  // lowest byte used: high and low four bits
    std::string codeDate;
    std::string interfaceDate;
    std::string author;
    std::string family;
    std::string header;
    // The block's security field (0 none, 3 know-how protection), for the
    // queries that ask for it; 0 otherwise.
    std::int32_t security = 0;
    // The record as the library filled it, integers little-endian.
    std::array<std::uint8_t, kBlockRecordSize> recordBytes{};
};

// The security value of a know-how protected block.
inline constexpr std::int32_t kKnowHowProtection = 3;

}  // namespace vondrik
