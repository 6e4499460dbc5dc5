// The content watch (--program --content): each user block's image read
// from the controller, the hashed part of its body (content_hash.h) compared
// with the hash accepted in the program baseline, and when each block was
// last read kept in the content state (content_state.h). Blocks whose header
// changed, or whose body differed at their last read, are read at every run;
// the others in turn, read longest ago first, within a budget of round trips
// per run (one request and its answer), so that a program of hundreds of
// blocks is verified over several runs without stretching any one. A run that
// records the baseline (the first one, --accept) reads every block its time
// budget allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check_result.h"
#include "checks/content_state.h"
#include "checks/program_baseline.h"
#include "common/deadline.h"
#include "common/sha256.h"
#include "common/trace_log.h"
#include "plc/controller.h"

namespace vondrik {

// The round trips a run may spend on block images without --content-budget:
// about 5 s at 5 ms an answer; a full pass over 300 blocks of a real
// program's sizes in four runs at PDU 240.
inline constexpr std::int64_t kDefaultContentBudget = 1000;
inline constexpr std::int64_t kMostContentBudget = 1000000;

// The requests an image of loadSize bytes takes: start, a part per
// partSize bytes, end.
std::int64_t EstimatedRoundTrips(std::int32_t loadSize, std::int32_t partSize);

// One block the watch may read, and what decides when.
struct ContentCandidate {
    BlockKey key;
    std::int32_t loadSize = 0;
    // Header changed, or body different at its last read: read every run.
    bool urgent = false;
    // When it was last read; nothing: never.
    std::optional<std::int64_t> lastRead;
};

// The order the blocks are read in: the urgent ones, then the rest read
// longest ago first (never read before all), each group by key.
std::vector<ContentCandidate> ContentReadOrder(std::vector<ContentCandidate> candidates);

// How many of the ordered candidates a run reads within budget round trips:
// every urgent one, then the others as long as their estimate fits; at
// least one of the others, so that the turns move on even when the urgent
// ones or a block larger than the budget take it all.
std::size_t BlocksWithinBudget(const std::vector<ContentCandidate>& ordered, std::int64_t budget,
                               std::int32_t partSize);

// A body that differs from its accepted hash.
struct ContentChange {
    BlockKey key;
    Sha256Digest accepted{};
    Sha256Digest found{};
    bool headerChanged = false;
};

struct ContentSettings {
    std::int64_t budget = kDefaultContentBudget;
    // The run records the baseline: every block is read (within the time
    // budget) and its hash recorded.
    bool recordAll = false;
    // Now, milliseconds since 1970 UTC; each read is stamped with the clock
    // at its end (clock), so that runs close together still take turns.
    std::int64_t now = 0;
    std::int64_t (*clock)() = nullptr;
};

struct ContentOutcome {
    // The hashes read in this run (for a baseline recorded now).
    std::map<BlockKey, Sha256Digest> hashesRead;
    // The state to record: the old one moved on by this run's reads, the
    // blocks no longer listed left out.
    ContentState state;
    bool stateChanged = false;

    std::vector<ContentChange> changed;
    long verified = 0;                 // read in this run and equal to the accepted hash (recorded, when recording)
    long notVerified = 0;              // without an accepted hash (and not known to be withheld)
    std::vector<BlockKey> unreadable;  // images without their body
    // Uploads the controller refused: the block and the reason.
    std::vector<std::pair<BlockKey, std::string>> refused;
    // Why the reading stopped before its end (no further upload, a lost
    // connection, no uploads offered, the time budget); empty when it did not.
    std::string stopped;
    // Protection level 3: nothing was read.
    bool protectionLevel3 = false;
    // No block's content could be read although some were tried.
    bool nothingReadable = false;
    // Recording: the blocks read of those to read.
    std::size_t readCount = 0;
    std::size_t toRead = 0;
    long oldestMinutes = 0;
    long readTimeMs = 0;
    std::int64_t roundTrips = 0;
    // The hash library could not be loaded: nothing read.
    std::string hashProblem;

    // Something the watch should have compared it could not.
    bool ComparisonNotMade() const {
        return notVerified > 0 || !refused.empty() || !stopped.empty() || protectionLevel3 || nothingReadable;
    }
};

// Reads, hashes and compares. blocks: this run's (sorted, from the program
// watch); accepted: the baseline's blocks, nothing when this run records it;
// headerChanged: the blocks whose header differs from the baseline; state:
// the content state read, nothing when there is none.
ContentOutcome RunContentWatch(Controller& controller, Sha256Hasher& hasher, const std::vector<ProgramBlock>& blocks,
                               const std::vector<ProgramBlock>* accepted, const std::set<BlockKey>& headerChanged,
                               const std::optional<ContentState>& state, const ContentSettings& settings,
                               const Deadline& deadline, TraceLog& trace);

// The four channels after the program watch's seven: "Content Changed",
// "Content Verified", "Oldest Verification", "Content Read Time".
std::vector<CheckChannel> ContentChannels(const ContentOutcome& outcome);

// The message's content parts, each a section of its own ("content changed:
// FC 12 (body hash 1f3a… -> 9b07…, header unchanged)", "content not
// readable: FB 1", "content not compared: ...", "N blocks not verified ..."),
// each a finding with its data, and the reasons for a warning, short.
std::vector<Finding> ContentFindings(const ContentOutcome& outcome);
std::vector<std::string> ContentNotChecked(const ContentOutcome& outcome);

}  // namespace vondrik
