/*
 * Reads a share of the user blocks' images in each run, hashes their bodies and compares them with
 * the accepted hashes, so that the blocks take turns over several runs. RunContentWatch drives a
 * ContentRun in a fixed order: TakeState, Candidates, ReadInTurn, Tally. These steps share one
 * ContentOutcome, whose state holds the earlier records until this run's reads overwrite them.
 * ContentChannels, ContentFindings and ContentNotChecked turn the finished outcome into output.
 * Both block lists must be sorted by key, because blocks are looked up by binary search.
 */
#include "checks/content_watch.h"

#include <algorithm>

#include "checks/content_hash.h"
#include "plc/block_listing.h"

namespace vondrik {

namespace {

// What a run keeps in hand for the document once it stops starting uploads.
constexpr std::chrono::milliseconds kDocumentReserve{1500};
// The protection level at which controllers hand out no images without
// their password.
constexpr std::uint16_t kNoUploadLevel = 3;
// The longest run --timeout allows, in milliseconds; minutes in a year.
constexpr long kLongestReadTime = 86400L * 1000;
// Works out at 52704000 minutes, a hundred years of 366 days; it is the upper end given for the
// age of the oldest read.
constexpr long kMostMinutes = 366L * 24 * 60 * 100;
// 327680, five types with 65536 numbers each.
constexpr long kMostBlocks = 5 * 65536L;

std::string NameOf(const BlockKey& key) {
    return std::string(kListedTypeNames[key.type]) + " " + std::to_string(key.number);
}

// "1f3a…": the start of a hash, as the message shows it.
std::string ShortHash(const Sha256Digest& digest) { return Sha256Hex(digest).substr(0, 4) + "\xE2\x80\xA6"; }

// Uses the steady clock, so that setting the computer's time during a run does not distort the
// measured duration.
long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text;
}

// Builds one channel. With alarm, the error limit is 0, so that a single counted block already
// exceeds it; the pair holds the limit's message first and its short reason second.
CheckChannel Number(std::string name, std::string label, long value, std::string unit, long highest,
                    std::optional<std::pair<std::string, std::string>> alarm = std::nullopt) {
    ChannelLimits limits;
    limits.highest = highest;
    if (alarm) {
        limits.maxError = 0;
        limits.message = alarm->first;
        limits.reason = alarm->second;
    }
    return {std::move(name), std::move(label), std::to_string(value), std::move(unit), std::move(limits), {}};
}

// The blocks whose content the watch looks at: the user program's,
// answered by their information.
bool Watched(const ProgramBlock& block) { return !IsSystemType(block.key.type) && block.refusal.empty(); }

// Binary search, so blocks must be in ascending key order. A null list, as when there is no
// accepted baseline, simply finds nothing. The pointer returned points into the list.
const ProgramBlock* Find(const std::vector<ProgramBlock>* blocks, const BlockKey& key) {
    if (blocks == nullptr) return nullptr;
    const auto found = std::lower_bound(blocks->begin(), blocks->end(), key,
                                        [](const ProgramBlock& block, const BlockKey& k) { return block.key < k; });
    return found != blocks->end() && found->key == key ? &*found : nullptr;
}

}  // namespace

// Estimates an upload as the parts needed, rounded up, plus 2: a load size of 1000 with parts of
// 222 takes 5 parts, so 7 round trips. Sizes below 1 count as one part, and an unusable part size
// gives the same minimum of 3.
std::int64_t EstimatedRoundTrips(std::int32_t loadSize, std::int32_t partSize) {
    if (partSize <= 0) return 3;
    const std::int64_t size = std::max<std::int64_t>(loadSize, 1);
    return 2 + (size + partSize - 1) / partSize;
}

// Sorts urgent blocks to the front, by key. The others follow with the ones without a record
// first, then those read longest ago; equal times fall back to the key, so the order is the same
// for the same input.
std::vector<ContentCandidate> ContentReadOrder(std::vector<ContentCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const ContentCandidate& a, const ContentCandidate& b) {
        if (a.urgent != b.urgent) return a.urgent;
        if (a.urgent) return a.key < b.key;
        if (a.lastRead.has_value() != b.lastRead.has_value()) return !a.lastRead.has_value();
        if (a.lastRead && *a.lastRead != *b.lastRead) return *a.lastRead < *b.lastRead;
        return a.key < b.key;
    });
    return candidates;
}

// Counts how many blocks from the front to read. Urgent blocks are taken whatever they cost, and
// so is the first block that is not urgent, so the rotation moves on even when the budget is used
// up. Budget 10 with an urgent block of 7 and two others of 5 and 3: 7, then 12, then 15 is over,
// so the result is 2.
std::size_t BlocksWithinBudget(const std::vector<ContentCandidate>& ordered, std::int64_t budget,
                               std::int32_t partSize) {
    std::int64_t spent = 0;
    std::size_t count = 0;
    bool turnTaken = false;
    for (const ContentCandidate& candidate : ordered) {
        const std::int64_t cost = EstimatedRoundTrips(candidate.loadSize, partSize);
        // Stops at the first block that does not fit instead of trying smaller ones behind it. A
        // large block thus stays next in turn and is not passed over run after run.
        if (!candidate.urgent && turnTaken && spent + cost > budget) break;
        spent += cost;
        ++count;
        turnTaken = turnTaken || !candidate.urgent;
    }
    return count;
}

namespace {

// One run's content watch: what it was given, and the outcome it builds.
class ContentRun {
public:
    // Keeps references to what it is given, so the arguments must outlive the object.
    ContentRun(const std::vector<ProgramBlock>& blocks, const std::vector<ProgramBlock>* accepted,
               const std::set<BlockKey>& headerChanged, const ContentSettings& settings, TraceLog& trace)
        : blocks_(blocks), accepted_(accepted), headerChanged_(headerChanged), settings_(settings), trace_(trace) {}

    // The state read, without the blocks no longer listed.
    void TakeState(const std::optional<ContentState>& state) {
        if (state) outcome_.state = *state;
        // Records of blocks that are gone, or whose information was refused this time, are
        // dropped; such a block counts as not yet read when it returns. erase gives the next
        // iterator, hence no increment in the loop head.
        for (auto it = outcome_.state.blocks.begin(); it != outcome_.state.blocks.end();) {
            const ProgramBlock* block = Find(&blocks_, it->first);
            if (block != nullptr && Watched(*block)) {
                ++it;
                continue;
            }
            it = outcome_.state.blocks.erase(it);
            outcome_.stateChanged = true;
        }
    }

    // The blocks to read, in turn: every watched one when recording;
    // otherwise those with an accepted hash or known to come without body.
    std::vector<ContentCandidate> Candidates() const {
        std::vector<ContentCandidate> candidates;
        for (const ProgramBlock& block : blocks_) {
            if (!Watched(block)) continue;
            const std::optional<Sha256Digest> hash = AcceptedHash(block.key);
            const ContentRecord* record = LastRecord(block.key);
            const bool withheld = record != nullptr && !record->body;
            // A block left out here has no accepted hash to compare with; Tally counts it as not
            // verified. One that last came without its body is still tried, in case the controller
            // now gives it.
            if (!settings_.recordAll && !hash && !withheld) continue;
            ContentCandidate candidate;
            candidate.key = block.key;
            candidate.loadSize = block.fingerprint.loadSize;
            // Urgent means the header changed, or the last hash read differs from the accepted
            // one. A changed block is therefore read again in the next runs until it matches or is
            // accepted. When everything is recorded nothing is urgent, and age alone decides.
            candidate.urgent =
                !settings_.recordAll && (headerChanged_.count(block.key) > 0 ||
                                         (hash && record != nullptr && record->body && *record->body != *hash));
            if (record != nullptr) candidate.lastRead = record->readAt;
            candidates.push_back(candidate);
        }
        return ContentReadOrder(std::move(candidates));
    }

    // Reads the first count of ordered, one image at a time, until the time
    // budget leaves too little or the controller stops handing them out.
    void ReadInTurn(Controller& controller, Sha256Hasher& hasher, const std::vector<ContentCandidate>& ordered,
                    std::size_t count, std::int32_t partSize, const Deadline& deadline) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t tried = 0;
        std::size_t readable = 0;
        // Zero until the first read has been measured, so before that only the document reserve is
        // held back.
        long long timePerTrip = 0;  // ms, the mean so far
        for (std::size_t i = 0; i < count; ++i) {
            const ContentCandidate& candidate = ordered[i];
            const std::int64_t estimate = EstimatedRoundTrips(candidate.loadSize, partSize);
            // Leaves time for the document and for the whole next upload. At a mean of 26 ms and 7
            // estimated round trips, 1500 + 182 = 1682 ms must remain, otherwise the block waits
            // for a later run.
            if (deadline.Remaining() < kDocumentReserve + std::chrono::milliseconds(estimate * timePerTrip)) {
                outcome_.stopped = std::string(kTimeBudgetSpentText);
                break;
            }
            const BlockImageRead read = controller.ReadBlockImage(std::string(kListedTypeNames[candidate.key.type]),
                                                                  candidate.key.number, candidate.loadSize);
            outcome_.roundTrips += read.roundTrips;
            ++tried;
            // The 1 added makes up for the division rounding down: 1000 ms over 40 round trips
            // gives 26, not 25.
            if (outcome_.roundTrips > 0) timePerTrip = MillisecondsSince(start) / outcome_.roundTrips + 1;
            // A refusal concerns this one block, so the reading goes on. Its old record is left as
            // it was, and with it its place in the turn.
            if (read.fault == BlockImageFault::Refused) {
                outcome_.refused.push_back({candidate.key, read.failure ? read.failure->problemText : "refused"});
                continue;
            }
            // Other faults end the reading, as the next upload could be expected to fail the same
            // way; what was read before is kept.
            if (read.fault != BlockImageFault::None) {
                outcome_.stopped = StopText(read, candidate.key);
                break;
            }
            const std::optional<bool> hashed = Take(hasher, candidate.key, read);
            if (!hashed) {
                outcome_.stopped = "the hash library failed";
                break;
            }
            readable += *hashed ? 1 : 0;
        }
        // True when images did arrive but none had a body to hash. If 3 were tried and 1 refused,
        // the 2 without a body set it; if all 3 were refused it stays false, since the refusals
        // are reported on their own.
        outcome_.nothingReadable =
            tried > 0 && readable == 0 && outcome_.refused.size() < tried && outcome_.stopped.empty();
        if (!outcome_.stopped.empty()) trace_.Trace("ZRN Content reading stopped: " + outcome_.stopped);
    }

    // What every watched block stands at, this run's reads or the last ones
    // before: changed, not verified, without its body; and the oldest read.
    void Tally() {
        std::int64_t oldest = settings_.now;
        for (const ProgramBlock& block : blocks_) {
            if (!Watched(block)) continue;
            const ContentRecord* record = LastRecord(block.key);
            // Handled first, so that the code below may use record->body without testing it.
            if (record != nullptr && !record->body) {
                outcome_.unreadable.push_back(block.key);
                continue;
            }
            // When the reading is being recorded there is nothing to compare with; only the age of
            // the records matters.
            if (settings_.recordAll) {
                if (record != nullptr) oldest = std::min(oldest, record->readAt);
                continue;
            }
            const std::optional<Sha256Digest> hash = AcceptedHash(block.key);
            if (!hash) {
                ++outcome_.notVerified;
                continue;
            }
            // Has an accepted hash but no read yet: neither changed nor part of the oldest age.
            if (record == nullptr) continue;
            oldest = std::min(oldest, record->readAt);
            if (*record->body != *hash) {
                outcome_.changed.push_back({block.key, *hash, *record->body, headerChanged_.count(block.key) > 0});
            }
        }
        // Whole minutes, rounded down: 150000 ms gives 2. Without any usable record oldest is
        // still now, and the result is 0.
        outcome_.oldestMinutes = static_cast<long>(std::max<std::int64_t>(0, settings_.now - oldest) / 60000);
    }

    ContentOutcome& Outcome() { return outcome_; }

private:
    // Nothing when there is no accepted list, when the block is not in it or was refused there, or
    // when it was accepted without a hash.
    std::optional<Sha256Digest> AcceptedHash(const BlockKey& key) const {
        const ProgramBlock* block = Find(accepted_, key);
        return block != nullptr && Watched(*block) ? block->contentHash : std::nullopt;
    }

    // Looks into the outcome's own state, so after Take it gives this run's record and before that
    // the earlier one. The pointer is valid until that block's entry is erased.
    const ContentRecord* LastRecord(const BlockKey& key) const {
        const auto found = outcome_.state.blocks.find(key);
        return found == outcome_.state.blocks.end() ? nullptr : &found->second;
    }

    static std::string StopText(const BlockImageRead& read, const BlockKey& key) {
        const std::string why = read.failure ? read.failure->problemText : "failed";
        switch (read.fault) {
            case BlockImageFault::NoFurtherUpload: return "the controller allows no further upload (" + why + ")";
            case BlockImageFault::NotOffered: return "the controller hands out no block images (" + why + ")";
            default: return "the upload of " + NameOf(key) + " failed (" + why + ")";
        }
    }

    // Records what an image read gives: true when its body was hashed,
    // false when it came without; nothing when the hash failed.
    std::optional<bool> Take(Sha256Hasher& hasher, const BlockKey& key, const BlockImageRead& read) {
        ContentRecord record;
        // The time is taken per block where a clock is given, as a long run would otherwise stamp
        // its last reads with its start.
        record.readAt = settings_.clock != nullptr ? settings_.clock() : settings_.now;
        const std::optional<std::span<const std::uint8_t>> content = HashedContent(key.type, read.image, read.layout);
        // HashedContent also gives nothing when the layout does not fit the image; that is
        // recorded in the same way as a withheld body.
        if (content) {
            record.body = hasher.Digest(*content);
            // Returns before the state is touched, so a failed hash leaves the block's earlier
            // record and its place in the turn unchanged.
            if (!record.body) return std::nullopt;
            outcome_.hashesRead[key] = *record.body;
            trace_.Trace("ZRN Content " + NameOf(key) + ": " + Sha256Hex(*record.body));
            const std::optional<Sha256Digest> hash = AcceptedHash(key);
            // While recording, every hashed body counts as verified. Otherwise it must equal the
            // accepted hash, and a block without one adds nothing.
            if (settings_.recordAll || (hash && *hash == *record.body)) ++outcome_.verified;
        } else {
            trace_.Trace("ZRN Content " + NameOf(key) + ": not readable (the image came without its body)");
        }
        // Replaces the earlier record. The new read time moves the block to the back of the turn,
        // also when it came without a body.
        outcome_.state.blocks[key] = record;
        outcome_.stateChanged = true;
        ++outcome_.readCount;
        return record.body.has_value();
    }

    const std::vector<ProgramBlock>& blocks_;
    // Null when there is no accepted baseline; Find copes with that.
    const std::vector<ProgramBlock>* accepted_;
    const std::set<BlockKey>& headerChanged_;
    const ContentSettings& settings_;
    TraceLog& trace_;
    ContentOutcome outcome_;
};

}  // namespace

ContentOutcome RunContentWatch(Controller& controller, Sha256Hasher& hasher, const std::vector<ProgramBlock>& blocks,
                               const std::vector<ProgramBlock>* accepted, const std::set<BlockKey>& headerChanged,
                               const std::optional<ContentState>& state, const ContentSettings& settings,
                               const Deadline& deadline, TraceLog& trace) {
    const auto start = std::chrono::steady_clock::now();
    ContentRun run(blocks, accepted, headerChanged, settings, trace);
    run.TakeState(state);
    const std::vector<ContentCandidate> ordered = run.Candidates();
    ContentOutcome& outcome = run.Outcome();
    outcome.toRead = ordered.size();
    std::string hashProblem;
    // Asked before the first upload, so that no images are fetched which could not be hashed. This
    // early return skips Tally, and the outcome then carries hashProblem in place of a comparison.
    if (!ordered.empty() && !hasher.Available(hashProblem)) {
        outcome.hashProblem = hashProblem;
        trace.Trace("ZRN Content not read: " + hashProblem);
        return outcome;
    }
    if (!ordered.empty()) {
        ListOutcome protectionOutcome;
        const std::optional<ProtectionRecord> protection = controller.ReadProtection(protectionOutcome);
        // Stays false when the level could not be read; the uploads are then tried, and their own
        // faults tell what the controller allows.
        outcome.protectionLevel3 = protection && protection->validLevel == kNoUploadLevel;
        if (outcome.protectionLevel3) trace.Trace("ZRN Content not read: protection level 3");
    }
    if (!outcome.protectionLevel3) {
        const std::int32_t partSize = controller.ImagePartSize();
        // Recording ignores the round trip budget, since the baseline wants a hash for every
        // block; the deadline in ReadInTurn still applies.
        const std::size_t count =
            settings.recordAll ? ordered.size() : BlocksWithinBudget(ordered, settings.budget, partSize);
        run.ReadInTurn(controller, hasher, ordered, count, partSize, deadline);
    }
    // Runs under protection level 3 as well, so that changes recorded earlier are still reported.
    run.Tally();
    outcome.readTimeMs = MillisecondsSince(start);
    trace.Trace("ZRN Content: " + std::to_string(outcome.readCount) + " blocks read in " +
                std::to_string(outcome.roundTrips) + " round trips, " + std::to_string(outcome.changed.size()) +
                " changed, " + std::to_string(outcome.verified) + " verified");
    // outcome is a reference to a member of run, so a plain return would copy it; run is not used
    // again.
    return std::move(outcome);
}

// Only the first channel carries an alarm; the other three inform about progress, age and time
// spent.
std::vector<CheckChannel> ContentChannels(const ContentOutcome& outcome) {
    return {
        Number("Content Changed", "content_changed", static_cast<long>(outcome.changed.size()), "Blocks", kMostBlocks,
               std::pair<std::string, std::string>{"Block content changed since baseline", "content changed"}),
        Number("Content Verified", "content_verified", outcome.verified, "Blocks", kMostBlocks),
        Number("Oldest Verification", "oldest_verification", outcome.oldestMinutes, "min", kMostMinutes),
        Number("Content Read Time", "content_read_time", outcome.readTimeMs, "ms", kLongestReadTime),
    };
}

// Gives one finding per changed and per refused block, but a single one for all blocks without a
// body and one for all not verified.
std::vector<Finding> ContentFindings(const ContentOutcome& outcome) {
    const auto blockOf = [](const BlockKey& key) {
        return FindingBlock{NameOf(key), std::string(kListedTypeNames[key.type]), key.number, IsSystemType(key.type)};
    };
    std::vector<Finding> findings;
    for (const ContentChange& change : outcome.changed) {
        // The text shows four digits of each hash, which may look alike for different bodies; the
        // full digests go along as data.
        findings.push_back(ContentChangedFinding(
            "content changed: " + NameOf(change.key) + " (body hash " + ShortHash(change.accepted) + " -> " +
                ShortHash(change.found) + (change.headerChanged ? ", header changed)" : ", header unchanged)"),
            blockOf(change.key), Sha256Hex(change.accepted), Sha256Hex(change.found), change.headerChanged));
    }
    if (!outcome.unreadable.empty()) {
        std::vector<std::string> names;
        for (const BlockKey& key : outcome.unreadable) names.push_back(NameOf(key));
        // Built in a statement of its own, because names is moved from in the call below and
        // arguments have no fixed order of evaluation.
        std::string text = "content not readable: " + Joined(names);
        findings.push_back(ContentNotReadableFinding(std::move(text), std::move(names)));
    }
    if (outcome.protectionLevel3) {
        findings.push_back(ContentNotComparedFinding(
            "content not compared: protection level 3 (the controller hands out no block images "
            "without its password)",
            nullptr, "protection level 3"));
    }
    for (const auto& [key, why] : outcome.refused) {
        const FindingBlock block = blockOf(key);
        findings.push_back(
            ContentNotComparedFinding("content not compared: " + NameOf(key) + " (upload refused, " + why + ")", &block,
                                      "upload refused, " + why));
    }
    if (!outcome.stopped.empty()) {
        findings.push_back(
            ContentReadingStoppedFinding("content reading stopped: " + outcome.stopped, outcome.stopped));
    }
    if (outcome.nothingReadable) {
        findings.push_back(ContentNotComparedFinding("content not compared: no block's content could be read", nullptr,
                                                     "no block's content could be read"));
    }
    if (outcome.notVerified > 0) {
        findings.push_back(ContentNotVerifiedFinding("content not verified: " + std::to_string(outcome.notVerified) +
                                                         (outcome.notVerified == 1 ? " block" : " blocks") +
                                                         " without an accepted hash (run --program --content --accept)",
                                                     static_cast<std::int64_t>(outcome.notVerified)));
    }
    return findings;
}

// Gives the short reasons for the plugin line, with refused blocks counted and not named. Blocks
// without a body appear here only through nothingReadable, and hashProblem is not among the
// reasons.
std::vector<std::string> ContentNotChecked(const ContentOutcome& outcome) {
    std::vector<std::string> reasons;
    if (outcome.protectionLevel3) reasons.push_back("content not compared: protection level 3");
    if (!outcome.refused.empty()) {
        reasons.push_back("content of " + std::to_string(outcome.refused.size()) +
                          (outcome.refused.size() == 1 ? " block" : " blocks") + " not compared: upload refused");
    }
    if (!outcome.stopped.empty()) reasons.push_back("content reading stopped: " + outcome.stopped);
    if (outcome.nothingReadable) reasons.push_back("no block's content readable");
    if (outcome.notVerified > 0) {
        reasons.push_back(std::to_string(outcome.notVerified) + (outcome.notVerified == 1 ? " block" : " blocks") +
                          " not verified");
    }
    return reasons;
}

}  // namespace vondrik
