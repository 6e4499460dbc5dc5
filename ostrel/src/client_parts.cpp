// The follow-up loop of the answers that come in parts (system status lists,
// block lists): one request, then a follow-up for every further part, each
// exchange within a request bound of its own (and all within the budget).
#include "client.h"

#include "s7_pdu.h"

namespace ostrel {
namespace {

// More parts than any list within the size limits needs at the smallest PDU
// the client accepts (65536 entries of 4 bytes, 78 bytes a part): a peer
// that keeps saying "more follows" is stopped here, not only by the bound.
constexpr std::size_t kMaxAnswerParts = 4096;

}  // namespace

std::int32_t Client::ReadAllParts(const std::function<std::vector<std::uint8_t>(std::uint16_t)>& first_request,
                                  std::uint8_t function_group, std::uint8_t subfunction, std::int32_t inconsistent,
                                  const std::function<std::int32_t(std::span<const std::uint8_t>, bool)>& take) {
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> request = first_request(reference);
    std::uint8_t data_unit_reference = 0;
    for (std::size_t parts = 1;; ++parts) {
        // Each part its own bound (or what is left of the time budget): a
        // long list answered part by part at an ordinary pace is read whole,
        // and the limit on parts keeps an endless one finite.
        const Wait wait = BoundedWait(request_timeout_);
        std::vector<std::uint8_t> answer;
        std::int32_t result = ExchangeWithin(request, answer, wait);
        if (result != OSTREL_OK) return result;
        s7::UserdataPart part;
        result = s7::CheckUserdataAnswerPart(answer, reference, function_group, subfunction, part);
        if (s7::IsControllerError(result)) return result;  // one answer per request: still in step
        if (result != OSTREL_OK) return Fail(result);
        if (parts == 1) data_unit_reference = part.data_unit_reference;
        if (part.data_unit_reference != data_unit_reference) return Fail(inconsistent);
        if (!part.last && parts == kMaxAnswerParts) return Fail(inconsistent);
        result = take(part.payload, part.last);
        if (result != OSTREL_OK) return Fail(result);
        if (part.last) return OSTREL_OK;
        reference = NextPduReference();
        request = s7::BuildFollowUpRequest(reference, function_group, subfunction, part.sequence);
    }
}

}  // namespace ostrel
