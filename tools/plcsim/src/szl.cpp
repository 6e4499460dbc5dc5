/*
 * Builds the system status lists the simulated CPU returns, and the userdata answers that carry
 * them. EncodeSzlList picks a list by its exact ID and index and returns it whole: an 8-byte
 * header, then the records. Pairs it doesn't build itself go on to EncodeHealthList, whose nullopt
 * means there is no such list. A list travels in one or more EncodeSzlAnswerPart frames, a refusal
 * in a single EncodeSzlError frame. No state is kept between calls.
 */
#include "plcsim/szl.h"

#include "big_endian.h"
#include "plcsim/frames.h"
#include "szl_health.h"

namespace plcsim {
namespace {

// The IDs in the 0x0000 list of the real CPU (public capture), in its order.
constexpr uint16_t kKnownLists[] = {
    0x0000, 0x0F00, 0x0002, 0x0011, 0x0111, 0x0F11, 0x0012, 0x0112, 0x0F12, 0x0013, 0x0113, 0x0014, 0x0F14, 0x0015,
    0x0115, 0x0017, 0x0117, 0x0F17, 0x0018, 0x0118, 0x0F18, 0x0019, 0x0F19, 0x001A, 0x0F1A, 0x001B, 0x0F1B, 0x001C,
    0x011C, 0x0F1C, 0x0021, 0x0A21, 0x0F21, 0x0222, 0x0023, 0x0F23, 0x0024, 0x0124, 0x0424, 0x0524, 0x0025, 0x0125,
    0x0225, 0x0F25, 0x0131, 0x0132, 0x0232, 0x0036, 0x0136, 0x0F36, 0x0037, 0x0137, 0x0F37, 0x0038, 0x0138, 0x0238,
    0x0F38, 0x0139, 0x003A, 0x0F3A, 0x0074, 0x0174, 0x0F74, 0x0591, 0x0A91, 0x0C91, 0x0D91, 0x0092, 0x0292, 0x0692,
    0x0F92, 0x0094, 0x0194, 0x0294, 0x0694, 0x0794, 0x0F94, 0x0095, 0x0195, 0x0F95, 0x0696, 0x0C96, 0x0C97, 0x0D97,
    0x019A, 0x029A, 0x0F9A, 0x0C9B, 0x009C, 0x019C, 0x029C, 0x039C, 0x0F9C, 0x00A0, 0x01A0, 0x0FA0, 0x00B1, 0x00B2,
    0x00B3, 0x00B4, 0x01B5, 0x02B5, 0x03B5, 0x04B5, 0x05B5, 0x06B5, 0x07B5, 0x08B5, 0x01B6, 0x02B6, 0x03B6, 0x04B6,
};
static_assert(sizeof kKnownLists / sizeof kKnownLists[0] == 112, "the real CPU lists 112 IDs");

// The length and count are taken on trust, so each caller must append exactly record_length *
// record_count bytes, unless it sends the header alone.
Bytes ListHeader(uint16_t szl_id, uint16_t szl_index, uint16_t record_length, uint16_t record_count) {
    Bytes out;
    Put16(out, szl_id);
    Put16(out, szl_index);
    Put16(out, record_length);
    Put16(out, record_count);
    return out;
}

// With header_only the count still says 112 although no records follow; the full list is 8 + 112 *
// 2 = 232 bytes.
Bytes ListOfLists(uint16_t szl_id, bool header_only) {
    constexpr uint16_t kCount = sizeof kKnownLists / sizeof kKnownLists[0];
    Bytes out = ListHeader(szl_id, 0, 2, kCount);
    if (!header_only) {
        for (uint16_t id : kKnownLists) Put16(out, id);
    }
    return out;
}

// Current mode: event ID, ae, bzu-id (previous mode << 4 | mode), reserved,
// anlinfo, BCD timestamp.
Bytes ModeList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp) {
    Bytes out = ListHeader(0x0424, 0, 20, 1);
    // Previous mode 4 and mode 8 give 0x48. The cast drops whatever of previous_mode lies above
    // its low four bits, and the mask keeps mode out of the upper half.
    out.insert(out.end(), {0x51, 0x42, 0xFF, static_cast<uint8_t>(szl.previous_mode << 4 | (szl.mode & 0x0F))});
    out.insert(out.end(), 8, 0x00);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    return out;
}

// Protection and checksums: index, key, param, real, bart_sch, crst_wrst,
// ken_f, ken_rel, the two checksum pairs as bytes, 16 reserved bytes (the
// real CPU's first one is 0x02).
Bytes ProtectionList(const SzlSetting& szl) {
    // The 40 bytes are eight words (16), the checksums and 16 reserved bytes, so the two checksum
    // fields must add 8 bytes together.
    Bytes out = ListHeader(0x0132, 4, 40, 1);
    Put16(out, 4);
    Put16(out, szl.key_level);
    Put16(out, szl.param_level);
    Put16(out, szl.valid_level);
    Put16(out, szl.mode_switch);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, szl.checksum_validity);
    out.insert(out.end(), szl.hardware_checksums.begin(), szl.hardware_checksums.end());
    out.insert(out.end(), szl.program_checksums.begin(), szl.program_checksums.end());
    out.push_back(0x02);
    out.insert(out.end(), 15, 0x00);
    return out;
}

// Module identification: index, order number (20 characters, space-padded),
// module type ID, Ausbg, Ausbe as the real CPU sends them.
Bytes IdentificationList(const SzlSetting& szl) {
    Bytes out = ListHeader(0x0111, 1, 28, 1);
    Put16(out, 1);
    // A longer order number is cut at 20 characters, which keeps the record at 2 + 20 + 6 = 28
    // bytes.
    for (size_t i = 0; i < 20; ++i) {
        out.push_back(i < szl.order_number.size() ? static_cast<uint8_t>(szl.order_number[i]) : ' ');
    }
    Put16(out, 0x00C0);
    Put16(out, 3);
    Put16(out, 1);
    return out;
}

}  // namespace

std::optional<Bytes> EncodeSzlList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp, uint16_t szl_id,
                                   uint16_t szl_index) {
    if (szl_id == 0x0000 && szl_index == 0) return ListOfLists(szl_id, false);
    if (szl_id == 0x0F00 && szl_index == 0) return ListOfLists(szl_id, true);
    if (szl_id == 0x0424 && szl_index == 0) return ModeList(szl, timestamp);
    if (szl_id == 0x0132 && szl_index == 4) return ProtectionList(szl);
    if (szl_id == 0x0111 && szl_index == 1) return IdentificationList(szl);
    // An ID in kKnownLists isn't necessarily served: 0x0011 is listed, yet ends here as nullopt.
    return EncodeHealthList(szl, timestamp, szl_id, szl_index);
}

// The final argument is 0x00 on the last part and 0x01 while more follow; list_part is sent as
// given, so splitting the list is up to the caller.
Bytes EncodeSzlAnswerPart(uint16_t pdu_reference, uint8_t sequence, uint8_t data_unit_reference, bool last,
                          const Bytes& list_part) {
    return EncodeUserdataAnswer(pdu_reference, kGroupCpuFunctions, kSubfunctionReadSzl, sequence, 0x0000, 0xFF, 0x09,
                                list_part, data_unit_reference, last ? 0x00 : 0x01);
}

// The error takes the place of the 0x0000 that a data part carries, and the data is empty.
Bytes EncodeSzlError(uint16_t pdu_reference, uint8_t sequence, uint16_t error) {
    return EncodeUserdataAnswer(pdu_reference, kGroupCpuFunctions, kSubfunctionReadSzl, sequence, error, 0x0A, 0x00,
                                {});
}

}  // namespace plcsim
