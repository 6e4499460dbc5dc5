// What a controller says about the blocks it holds, as the sensor works with
// it: how many of each type, the entries of each type's list, and the
// information of many blocks read at once. Plain values the client hands up;
// no type of the library's C interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plc/block_information.h"

namespace vondrik {

// The block types a controller lists, in the order it lists them: the user
// program's (OB to SDB), then the firmware's (SFC, SFB).
inline constexpr std::size_t kListedTypeCount = 7;
inline constexpr std::array<std::string_view, kListedTypeCount> kListedTypeNames = {"OB",  "FB",  "FC", "DB",
                                                                                    "SDB", "SFC", "SFB"};
// The index of the first firmware type (SFC) in kListedTypeNames.
inline constexpr std::size_t kFirstSystemType = 5;

inline constexpr bool IsSystemType(std::size_t typeIndex) { return typeIndex >= kFirstSystemType; }

// The number of blocks of each type, in the order of kListedTypeNames.
using BlockCountsByType = std::array<std::int32_t, kListedTypeCount>;

// One entry of a type's list, as sent.
struct ListedBlock {
    std::uint16_t number = 0;
    // The list's own flags byte (0x22 for user blocks, 0x42 for system
    // blocks on real controllers): not the flag bits of the block information.
    std::uint8_t listFlags = 0;
    std::uint8_t language = 0;

    bool operator==(const ListedBlock&) const = default;
};

// One block whose information is read together with many others: the caller
// sets the type code (as for TS7Client::GetBlockInfo) and the number; the read
// sets its result (0, or the block's own refusal such as 0xD209, or the
// failure that ended the whole read before this block) and, for 0, the
// information with the security field.
struct BlockInformationRead {
    std::int32_t typeCode = 0;
    std::int32_t number = 0;
    std::int32_t result = 0;
    BlockInformation info;
};

}  // namespace vondrik
