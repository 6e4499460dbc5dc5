// Everything a controller can send in answer to a program watch's requests,
// through the client the library's C API runs: connect (with as many jobs
// as the answer grants), list blocks, list blocks of type (followed up part
// by part), and the information of several blocks with requests open at
// once. Each call must end with 0 or a positive code, give entries that add
// up or none, give every block of the parallel read a result of its own,
// and ask only within the exchanges a program watch needs.
#include <cstring>
#include <memory>
#include <vector>

#include "client.h"
#include "error_text.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "ostrel.h"
#include "scripted_peer.h"

namespace vondrik::fuzz {

namespace {

// Blocks read with requests open at once: enough for several at a grant of
// up to 4 jobs.
constexpr std::int32_t kParallelBlocks = 6;
// The most parts the client takes of one multi-part answer.
constexpr std::size_t kMostParts = 4096;

void CheckCode(std::int32_t code) {
    FUZZ_CHECK(code >= 0);
    FUZZ_CHECK(!ostrel::ErrorText(code).empty());
}

template <typename Record>
bool AllZero(const Record& record) {
    const Record zero{};
    return std::memcmp(&record, &zero, sizeof record) == 0;
}

}  // namespace

int BlockAnswers(Input input) {
    auto owned_peer = std::make_unique<ScriptedPeer>(SplitAnswers(input));
    const ScriptedPeer& peer = *owned_peer;
    ostrel::Client client(std::move(owned_peer));
    (void)client.SetParam(OSTREL_PARAM_MAX_JOBS, 4);
    const std::int32_t connected = client.ConnectTo("127.0.0.1", 0, 2);
    CheckCode(connected);

    BlockCounts counts{};
    const std::int32_t listed = client.ListBlocks(counts);
    CheckCode(listed);
    if (listed != OSTREL_OK) FUZZ_CHECK(AllZero(counts));

    std::vector<BlockListEntry> entries{BlockListEntry{}};
    std::size_t parts = 9999;
    const std::int32_t ofType = client.ListBlocksOfType(OSTREL_BLOCK_FC, entries, parts);
    CheckCode(ofType);
    if (ofType != OSTREL_OK) FUZZ_CHECK(entries.empty());
    FUZZ_CHECK(entries.size() <= 65536);
    FUZZ_CHECK(parts <= 4096);
    // Entries come only with a part that brought them.
    if (!entries.empty()) FUZZ_CHECK(parts > 0);

    std::vector<BlockInfoJob> jobs(kParallelBlocks);
    for (std::int32_t i = 0; i < kParallelBlocks; ++i) {
        jobs[static_cast<std::size_t>(i)].block_type = i % 2 == 0 ? OSTREL_BLOCK_DB : OSTREL_BLOCK_FC;
        jobs[static_cast<std::size_t>(i)].block_number = i;
        jobs[static_cast<std::size_t>(i)].result = -1;
    }
    const std::int32_t many = client.ReadBlockInfoMany(jobs);
    CheckCode(many);
    for (const BlockInfoJob& job : jobs) {
        CheckCode(job.result);
        if (job.result == OSTREL_OK) {
            FUZZ_CHECK(std::memchr(job.record.info.author, '\0', sizeof job.record.info.author) != nullptr);
            FUZZ_CHECK(std::memchr(job.record.info.code_date, '\0', sizeof job.record.info.code_date) != nullptr);
        } else {
            FUZZ_CHECK(AllZero(job.record));
        }
    }

    client.Disconnect();
    FUZZ_CHECK(!client.Connected());
    // Connect, setup, the lists and their follow-ups, one request per block
    // and the farewell: a client that asks on and on is caught here.
    FUZZ_CHECK(peer.SentMessages() <= 2 + 2 * kMostParts + kParallelBlocks + 1);
    return 0;
}

}  // namespace vondrik::fuzz
