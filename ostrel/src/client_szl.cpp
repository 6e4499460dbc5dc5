// The client's system status list read: the request and the parts of a long
// list joined (the follow-up loop is client_parts.cpp's).
#include "client.h"

#include "szl_pdu.h"

namespace ostrel {

std::int32_t Client::ReadSzl(std::uint16_t szl_id, std::uint16_t szl_index, std::vector<std::uint8_t>& list) {
    list.clear();
    s7::SzlAssembler assembler(OSTREL_SZL_MAX_SIZE);
    std::int32_t result =
        ReadAllParts([&](std::uint16_t reference) { return s7::BuildSzlRequest(reference, szl_id, szl_index); },
                     s7::kGroupCpuFunctions, s7::kSubReadSzl, OSTREL_ERR_S7_BAD_LIST,
                     [&](std::span<const std::uint8_t> part, bool last) { return assembler.Add(part, last); });
    if (result != OSTREL_OK) return result;
    list = assembler.list();
    return OSTREL_OK;
}

}  // namespace ostrel
