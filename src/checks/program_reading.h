// A program watch's measurement: the blocks a run read compared with the
// program baseline, the seven channels and the closing message. Plain
// values, so that every output dialect can use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check_result.h"
#include "checks/program_baseline.h"

namespace vondrik {

// A block in both the baseline and the run whose fields differ.
struct BlockChange {
    BlockKey key;
    std::vector<FingerprintChange> changes;

    bool operator==(const BlockChange&) const = default;
};

// The differences between a baseline's blocks and a run's, each in the
// order of the blocks (type, then number).
struct ProgramComparison {
    std::vector<BlockChange> changed;  // OB, FB, FC, DB, SDB
    std::vector<BlockKey> added;
    std::vector<BlockKey> removed;
    std::vector<BlockChange> systemChanged;  // SFC, SFB: the firmware's
    std::vector<BlockKey> systemAdded;
    std::vector<BlockKey> systemRemoved;

    bool SystemChanged() const { return !systemChanged.empty() || !systemAdded.empty() || !systemRemoved.empty(); }
    bool Empty() const { return changed.empty() && added.empty() && removed.empty() && !SystemChanged(); }
};

// Compares two sorted block sets (a key at most once in each).
ProgramComparison CompareProgram(const std::vector<ProgramBlock>& baseline, const std::vector<ProgramBlock>& now);

// What changed in one block, old -> new: the information's fields (checksum
// first), flags, security, then the list entry's flags and language; a
// refusal that came, went or changed as a whole ("refused (error 0xD209) ->
// answered").
std::vector<FingerprintChange> ProgramBlockChanges(const ProgramBlock& before, const ProgramBlock& after);

// The most blocks a controller can list of the five user types, and so the
// largest value of the block channels.
inline constexpr long kMostUserBlocks = 5 * 65536L;

// The seven channels in output order, with labels, units and limits:
// "Blocks", "Blocks Changed", "Blocks Added", "Blocks Removed", "System
// Blocks Changed", "Know-How Protected Blocks", "Read Time". Without a
// comparison (the baseline recorded by this run) every change counts 0.
std::vector<CheckChannel> ProgramChannels(const std::vector<ProgramBlock>& blocks, const ProgramComparison& comparison,
                                          long readTimeMs);

// The user blocks (OB, FB, FC, DB, SDB) among blocks.
long UserBlockCount(const std::vector<ProgramBlock>& blocks);

// The longest closing message; a longer list of blocks ends in
// "... and N more".
inline constexpr std::size_t kMaxProgramMessageLength = 2000;

// How the closing message separates its kinds of differences: "; " as the
// sensor has always written it; " - " in the plugin line, since Nagios Core
// shows a ";" of a plugin's output as ":" (which would read "changed: FC 12
// (...): added: DB 99").
inline constexpr std::string_view kKindSeparator = "; ";
inline constexpr std::string_view kPluginKindSeparator = " - ";

// The closing message, one line: "(SPS) <description> - " then "baseline
// recorded, N blocks", "no changes, N blocks" or the differences by kind
// ("changed: FC 12 (checksum 1A2B -> 3C4D); added: DB 99; removed: FB 3;
// system blocks added: SFC 130"), then the blocks whose information the
// controller refused ("refused: FC 12 (error 0xD209)"), the kinds separated
// by kindSeparator. comparison is ignored when recorded is set.
std::string ProgramMessage(std::string_view description, const std::vector<ProgramBlock>& blocks,
                           const ProgramComparison& comparison, bool recorded,
                           std::string_view kindSeparator = kKindSeparator);

// The most blocks the plugin output's long output names, one a line; a
// last line says how many more there are.
inline constexpr std::size_t kMostFindingLines = 50;

// The long output of the plugin dialect: one line per block the message
// names, "changed: FC 12 (checksum 1A2B -> 3C4D)", "added: DB 99", ...,
// "refused: FC 13 (error 0xD209)", then "... and N more" beyond
// kMostFindingLines; each with its data (a block_changed finding with the
// block and its changes, block_added, block_removed, block_refused,
// more_findings).
std::vector<Finding> ProgramFindings(const std::vector<ProgramBlock>& blocks, const ProgramComparison& comparison,
                                     bool recorded);

}  // namespace vondrik
