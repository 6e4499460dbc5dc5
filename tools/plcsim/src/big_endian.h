// S7, COTP and TPKT write every number big-endian (most significant byte
// first); the simulator's encoders append them with these.
#ifndef PLCSIM_BIG_ENDIAN_H
#define PLCSIM_BIG_ENDIAN_H

#include <cstdint>

#include "plcsim/requests.h"

namespace plcsim {

inline void Put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void Put32(Bytes& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

}  // namespace plcsim

#endif
