// The client's system status list read: one request, then a follow-up for
// every further part of a long list, all within one request bound.
#include "client.h"

#include "s7_pdu.h"
#include "szl_pdu.h"
#include "timeouts.h"

namespace ostrel {

std::int32_t Client::ReadSzl(std::uint16_t szl_id, std::uint16_t szl_index, std::vector<std::uint8_t>& list) {
    list.clear();
    // One bound (or what is left of the time budget) for all parts.
    const Wait wait = BoundedWait(request_timeout_);
    s7::SzlAssembler assembler(OSTREL_SZL_MAX_SIZE);
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> request = s7::BuildSzlRequest(reference, szl_id, szl_index);
    std::uint8_t data_unit_reference = 0;
    for (bool first = true;; first = false) {
        std::vector<std::uint8_t> answer;
        std::int32_t result = ExchangeWithin(request, answer, wait);
        if (result != OSTREL_OK) return result;
        s7::UserdataPart part;
        result = s7::CheckUserdataAnswerPart(answer, reference, s7::kGroupCpuFunctions, s7::kSubReadSzl, part);
        if (s7::IsControllerError(result)) return result;  // one answer per request: still in step
        if (result != OSTREL_OK) return Fail(result);
        if (first) data_unit_reference = part.data_unit_reference;
        if (part.data_unit_reference != data_unit_reference) return Fail(OSTREL_ERR_S7_BAD_LIST);
        result = assembler.Add(part.payload, part.last);
        if (result != OSTREL_OK) return Fail(result);
        if (part.last) break;
        reference = NextPduReference();
        request = s7::BuildSzlFollowUpRequest(reference, part.sequence);
    }
    list = assembler.list();
    return OSTREL_OK;
}

}  // namespace ostrel
