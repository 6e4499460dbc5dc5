// Block information of many blocks with several requests open at once: as
// many as the controller granted in its setup answer (the smaller of calling
// and called, and never more than the client asked for). Answers may come in
// any order; each is matched to its request by PDU reference.
#include <algorithm>

#include "client.h"
#include "s7_pdu.h"

namespace ostrel {
std::int32_t Client::ReadBlockInfoMany(std::span<BlockInfoJob> jobs) {
    for (BlockInfoJob& job : jobs) {
        job.result = OSTREL_OK;
        job.record = BlockRecordEx{};
    }
    // A request sent and not yet answered: its job and its own wait, counted
    // from its sending (and ended by the budget, if that comes first).
    struct OpenRequest {
        std::uint16_t reference;
        std::size_t job;
        Wait wait;
    };
    const std::size_t window = std::max<std::size_t>(1, std::min({granted_calling_, granted_called_, jobs_asked_}));
    std::vector<OpenRequest> open;
    open.reserve(window);
    std::size_t next = 0;  // the first job not yet sent
    std::int32_t failure = connected_ ? OSTREL_OK : NotConnectedResult();

    while (failure == OSTREL_OK) {
        // As many requests open as the window allows.
        while (open.size() < window && next < jobs.size()) {
            BlockInfoJob& job = jobs[next];
            const std::size_t index = next++;
            if (!s7::IsBlockTypeCode(job.block_type)) {
                job.result = OSTREL_ERR_INVALID_BLOCK_TYPE;
                continue;
            }
            if (!s7::IsBlockNumber(job.block_number)) {
                job.result = OSTREL_ERR_INVALID_BLOCK_NUMBER;
                continue;
            }
            const Wait wait = BoundedWait(request_timeout_);
            if (wait.BudgetSpent()) {
                --next;  // not sent: it carries the failure
                failure = Fail(OSTREL_ERR_TIME_BUDGET);
                break;
            }
            const std::uint16_t reference = NextPduReference();
            std::int32_t result = iso_.Send(s7::BuildBlockInfoRequest(reference, static_cast<char>(job.block_type),
                                                                      static_cast<std::uint16_t>(job.block_number)),
                                            wait.deadline);
            if (result != OSTREL_OK) {
                --next;
                failure = Fail(TimeoutCause(result, wait), wait.own_bound);
                break;
            }
            open.push_back({reference, index, wait});
        }
        if (failure != OSTREL_OK || open.empty()) break;

        // The next answer, until the first of the open requests runs out.
        const auto first_to_end = std::min_element(
            open.begin(), open.end(), [](const auto& a, const auto& b) { return a.wait.deadline < b.wait.deadline; });
        std::vector<std::uint8_t> answer;
        std::int32_t result = ReceiveAnswer(answer, first_to_end->wait.deadline);
        if (result != OSTREL_OK) {
            failure = Fail(TimeoutCause(result, first_to_end->wait), first_to_end->wait.own_bound);
            break;
        }
        std::uint16_t reference = 0;
        result = s7::PeekPduReference(answer, reference);
        const auto answered =
            std::find_if(open.begin(), open.end(), [&](const auto& r) { return r.reference == reference; });
        if (result == OSTREL_OK && answered == open.end()) result = OSTREL_ERR_S7_PDU_REFERENCE;
        if (result != OSTREL_OK) {
            failure = Fail(result);
            break;
        }

        BlockInfoJob& job = jobs[answered->job];
        std::int32_t security = 0;  // the packed record's member may be unaligned: no pointer to it
        result = s7::DecodeBlockInfoAnswer(answer, reference, job.record.info, &security);
        if (result == OSTREL_OK)
            result = s7::CheckAnsweredBlock(job.record.info, s7::SubBlockTypeOf(job.block_type),
                                            static_cast<std::uint16_t>(job.block_number));
        if (result != OSTREL_OK && !s7::IsControllerError(result)) {
            // An answer that does not fit its request: the stream is not to be trusted.
            failure = Fail(result);
            break;
        }
        job.result = result;
        if (result == OSTREL_OK) {
            job.record.security = security;
        } else {
            job.record = BlockRecordEx{};  // the block's own refusal
        }
        open.erase(answered);
    }

    if (failure == OSTREL_OK) return OSTREL_OK;
    // The jobs the call did not finish carry what ended it.
    for (const OpenRequest& request : open) {
        jobs[request.job].result = failure;
        jobs[request.job].record = BlockRecordEx{};
    }
    for (std::size_t index = next; index < jobs.size(); ++index) {
        jobs[index].result = failure;
        jobs[index].record = BlockRecordEx{};
    }
    return failure;
}

}  // namespace ostrel
