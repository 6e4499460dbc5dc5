// The system status lists (SZL) the simulated controller answers, laid out as
// a real S7-300 lays them out, and the answer parts that carry them.
#ifndef PLCSIM_SZL_H
#define PLCSIM_SZL_H

#include <array>
#include <cstdint>
#include <optional>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

constexpr uint8_t kGroupCpuFunctions = 0x04;
constexpr uint8_t kSubfunctionReadSzl = 0x01;

// Header of every list: SZL-ID, index, record length, record count.
constexpr size_t kSzlHeaderSize = 8;

// The lists served, with their index:
//   0x0000 / 0: the IDs of every list the real CPU knows (112 two-byte records)
//   0x0F00 / 0: the same list's header alone
//   0x0424 / 0: current mode (one 20-byte record; `timestamp` = its 8 BCD bytes)
//   0x0132 / 4: protection level, mode switch, checksums (one 40-byte record)
//   0x0111 / 1: module identification with the order number (one 28-byte record)
//   the health lists: diagnostic buffer 0x00A0 / 0x01A0 / 0x0FA0, LEDs 0x0074 /
//   0x0174 / 0x0F74 and 0x0019 / 0x0119 / 0x0F19, OB 1's cycle times 0x0222 / 1
//   (tools/plcsim/README.md gives their indices)
// nullopt for any other list or index.
std::optional<Bytes> EncodeSzlList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp, uint16_t szl_id,
                                   uint16_t szl_index);

// One part of a Read SZL answer: 12-byte parameter with sequence number, data
// unit reference and "last data unit" (0x00 yes, 0x01 no), data item
// FF 09 <length> and the list bytes of this part.
Bytes EncodeSzlAnswerPart(uint16_t pdu_reference, uint8_t sequence, uint8_t data_unit_reference, bool last,
                          const Bytes& list_part);

// A refused list: the error code in the parameter, data 0A 00 00 00.
Bytes EncodeSzlError(uint16_t pdu_reference, uint8_t sequence, uint16_t error);

}  // namespace plcsim

#endif
