// The program's blocks as "block" and "blocks" lines give them, and the
// refusals of the two block lists ("list-error").
#ifndef PLCSIM_CONFIG_BLOCKS_H
#define PLCSIM_CONFIG_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "config_values.h"
#include "plcsim/config.h"

namespace plcsim::config_file {

// The most blocks one file holds (a whole type's 65536 numbers).
constexpr size_t kMaxBlocks = 65536;

class BlockLines {
public:
    explicit BlockLines(std::vector<BlockInfo>& blocks) : blocks_(blocks) {}

    // "block TYPE NUMBER key=value ...": one block. For a block of an
    // earlier range it edits that block in its place: the fields it gives
    // replace the range's, the others stay. A second line for the same block
    // is an error.
    void ParseBlock(const Tokens& tokens);

    // "blocks TYPE FIRST-LAST key=value ...": one block per number, in
    // ascending order, with the same keys as "block". A block's checksum,
    // MC7 code length and load memory length vary from block to block
    // unless the line sets them. A range may not take a block defined before.
    void ParseRange(const Tokens& tokens);

private:
    using Key = std::pair<uint8_t, uint16_t>;

    void Add(const BlockInfo& block, bool from_range);

    std::vector<BlockInfo>& blocks_;
    std::map<Key, size_t> index_;  // position in blocks_
    std::set<Key> from_range_;     // blocks a range made that no "block" line replaced yet
};

// The checksum a range gives its block: different for every number of one
// type, and from one type to the next for the same number.
uint16_t RangeChecksum(uint8_t sub_block_type, uint16_t number);

// "list-error CODE [counts | of-type [TYPE ...] | follow-up [TYPE ...]]":
// refuse both block lists, only "list blocks" (the counts), "list blocks of
// type" for every type or for the types named, or only the follow-up request
// of a long list of every type or of the types named (its first part is
// answered).
void ParseListError(const Tokens& tokens, BlockListSetting& lists);

}  // namespace plcsim::config_file

#endif
