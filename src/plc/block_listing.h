// What a controller says about the blocks it holds, as the sensor works with
// it, whatever route asked: how many of each type, the entries of each type's
// list, and the information of many blocks read at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/block_information.h"
#include "plc/controller_failure.h"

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
    // The block's name, where the route lists one (the web API); empty over
    // S7comm.
    std::string name = {};

    bool operator==(const ListedBlock&) const = default;
};

// The program of a controller as it lists it: how many blocks of each type
// and the entries of each type's list.
struct ProgramListing {
    BlockCountsByType counts{};
    // The entries of each type, in the order of kListedTypeNames, each list
    // as the controller sent it; empty for a type without blocks.
    std::array<std::vector<ListedBlock>, kListedTypeCount> lists;
    // Set when the listing did not end: the failure of the step that ended
    // it, the list of failedType, or the counts when failedType is empty.
    std::optional<ControllerFailure> failure;
    std::optional<std::size_t> failedType;
    // The parts of failedType's list that arrived before it failed: a
    // refusal after one or more parts broke the list off, one with none
    // refused the list.
    std::int32_t partsBeforeFailure = 0;
    // The route also reads each block's information (S7comm). Where it
    // does not (the web API lists its code blocks only), a program is
    // compared by its lists alone.
    bool informationReadable = true;

    // The controller refused a follow-up of a list it had begun to send.
    bool BrokenOff() const { return failedType && partsBeforeFailure > 0 && failure && IsRefusal(*failure); }
};

// The information of one user block, read together with the others.
struct BlockInformationRead {
    std::size_t typeIndex = 0;  // into kListedTypeNames
    std::uint16_t number = 0;
    // Set when the read gave no information: the block's own refusal, or
    // the failure that ended the whole reading before this block.
    std::optional<ControllerFailure> failure;
    // With the security field.
    BlockInformation info;
};

// The information of the user program's blocks (OB, FB, FC, DB, SDB).
struct BlockReading {
    // One read per listed block, in the order of the lists; a block listed
    // twice is read once.
    std::vector<BlockInformationRead> reads;
    // Set when not every read has a result of its own (the information, or
    // the block's refusal): the failure that ended the reading.
    std::optional<ControllerFailure> failure;
    // The reads that have a result of their own.
    std::size_t finished = 0;
};

// The type and number of a block: "FC 12"; typeIndex into kListedTypeNames.
std::string BlockName(std::size_t typeIndex, std::uint32_t number);

}  // namespace vondrik
