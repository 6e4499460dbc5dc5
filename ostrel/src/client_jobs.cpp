// Block information of many blocks with several requests open at once: as
// many as the controller granted in its setup answer (the smaller of calling
// and called, and never more than the client asked for), through the request
// window (client_window.cpp).
#include "client.h"
#include "s7_pdu.h"

namespace ostrel {

std::int32_t Client::ReadBlockInfoMany(std::span<BlockInfoJob> jobs) {
    for (BlockInfoJob& job : jobs) {
        job.result = OSTREL_OK;
        job.record = BlockRecordEx{};
    }
    std::size_t next = 0;  // the first job not yet sent
    auto next_request = [&](std::uint16_t reference, WindowRequest& request) {
        // Jobs with an argument error get it as their result and are not sent.
        while (next < jobs.size()) {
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
            request.bytes = s7::BuildBlockInfoRequest(reference, static_cast<char>(job.block_type),
                                                      static_cast<std::uint16_t>(job.block_number));
            request.tag = index;
            return true;
        }
        return false;
    };
    auto take_answer = [&](std::size_t index, std::uint16_t reference, std::span<const std::uint8_t> answer) {
        BlockInfoJob& job = jobs[index];
        std::int32_t security = 0;  // the packed record's member may be unaligned: no pointer to it
        std::int32_t result = s7::DecodeBlockInfoAnswer(answer, reference, job.record.info, &security);
        if (result == OSTREL_OK)
            result = s7::CheckAnsweredBlock(job.record.info, s7::SubBlockTypeOf(job.block_type),
                                            static_cast<std::uint16_t>(job.block_number));
        if (result != OSTREL_OK && !s7::IsControllerError(result)) return result;
        job.result = result;
        if (result == OSTREL_OK) {
            job.record.security = security;
        } else {
            job.record = BlockRecordEx{};  // the block's own refusal
        }
        return OSTREL_OK;
    };

    std::vector<std::size_t> unfinished;
    const std::int32_t failure = RunRequestWindow(GrantedWindow(), next_request, take_answer, unfinished);
    if (failure == OSTREL_OK) return OSTREL_OK;
    // The jobs the call did not finish carry what ended it.
    for (std::size_t index : unfinished) {
        jobs[index].result = failure;
        jobs[index].record = BlockRecordEx{};
    }
    for (std::size_t index = next; index < jobs.size(); ++index) {
        jobs[index].result = failure;
        jobs[index].record = BlockRecordEx{};
    }
    return failure;
}

}  // namespace ostrel
