/*
 * Builds a block's display name; typeIndex must be below kListedTypeCount, as the lookup is
 * unchecked.
 */
#include "plc/block_listing.h"

namespace vondrik {

std::string BlockName(std::size_t typeIndex, std::uint32_t number) {
    return std::string(kListedTypeNames[typeIndex]) + " " + std::to_string(number);
}

}  // namespace vondrik
