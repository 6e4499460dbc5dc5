// The system status lists that tell how the controller is doing: the
// diagnostic buffer (0x00A0), its LEDs (0x0074, 0x0019) and OB 1's cycle
// times (0x0222), laid out as real S7-300s send them.
#ifndef PLCSIM_SZL_HEALTH_H
#define PLCSIM_SZL_HEALTH_H

#include <array>
#include <cstdint>
#include <optional>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

// The lists served, with their index (header included):
//   0x00A0 / 0: the diagnostic buffer, newest first, at most its size
//   0x01A0 / N: its N newest entries
//   0x0FA0 / 0: its header alone (record length 20, entries held)
//   0x0074 / 0, 0x0019 / 0: every LED of the CPU, 4 bytes each
//   0x0174 / ID, 0x0119 / ID: the LED with that ID
//   0x0F74 / 0, 0x0F19 / 0: the header alone
//   0x0222 / 1: OB 1's start information with the cycle times, al1..al3;
//               `timestamp` is the start time's 8 BCD bytes
// nullopt for any other list or index (the controller answers 0xD402).
std::optional<Bytes> EncodeHealthList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp, uint16_t szl_id,
                                      uint16_t szl_index);

// The LED's state as the CPU shows it: the configured one, else RUN and
// STOP as the CPU mode lights them and every other LED off.
LedState EffectiveLedState(const SzlSetting& szl, const Led& led);

}  // namespace plcsim

#endif
