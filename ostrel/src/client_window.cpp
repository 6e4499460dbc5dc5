// The request window: several requests open at once, as many as the caller
// allows (the granted jobs for block information, one for an upload), each
// bounded from its own sending, answers matched by PDU reference.
#include <algorithm>

#include "client.h"
#include "s7_pdu.h"

namespace ostrel {

std::size_t Client::GrantedWindow() const {
    return std::max<std::size_t>(1, std::min({granted_calling_, granted_called_, jobs_asked_}));
}

std::int32_t Client::RunRequestWindow(std::size_t window, const NextRequest& next, const TakeAnswer& take,
                                      std::vector<std::size_t>& unfinished) {
    unfinished.clear();
    if (!connected_) return NotConnectedResult();
    // A request sent and not yet answered: its tag and its own wait, counted
    // from its sending (and ended by the budget, if that comes first).
    struct OpenRequest {
        std::uint16_t reference;
        std::size_t tag;
        Wait wait;
    };
    std::vector<OpenRequest> open;
    open.reserve(window);
    std::int32_t failure = OSTREL_OK;

    while (failure == OSTREL_OK) {
        // As many requests open as the window allows.
        while (open.size() < window) {
            const std::uint16_t last_reference = pdu_reference_;
            const std::uint16_t reference = NextPduReference();
            WindowRequest request;
            if (!next(reference, request)) {
                pdu_reference_ = last_reference;  // not used: the next request takes it
                break;
            }
            const Wait wait = BoundedWait(request_timeout_);
            if (wait.BudgetSpent()) {
                unfinished.push_back(request.tag);  // not sent: it carries the failure
                failure = Fail(OSTREL_ERR_TIME_BUDGET);
                break;
            }
            std::int32_t result = SendPdu(request.bytes, wait.deadline);
            if (result != OSTREL_OK) {
                unfinished.push_back(request.tag);
                failure = Fail(TimeoutCause(result, wait), wait.own_bound);
                break;
            }
            open.push_back({reference, request.tag, wait});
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
        if (result == OSTREL_OK) {
            const std::size_t tag = answered->tag;
            open.erase(answered);
            result = take(tag, reference, answer);
            // An answer that does not fit its request: the stream is not to be trusted.
            if (result != OSTREL_OK) unfinished.push_back(tag);
        }
        if (result != OSTREL_OK) failure = Fail(result);
    }

    for (const OpenRequest& request : open) unfinished.push_back(request.tag);
    return failure;
}

}  // namespace ostrel
