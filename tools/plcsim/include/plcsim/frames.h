// Encoders for everything the simulated controller sends: TPKT framing, COTP
// CC/DR/DT and the S7 answers, laid out as a real S7-300 lays them out.
#ifndef PLCSIM_FRAMES_H
#define PLCSIM_FRAMES_H

#include <array>
#include <cstdint>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

constexpr uint8_t kGroupBlockFunctions = 0x03;
constexpr uint8_t kSubfunctionBlockInfo = 0x03;
constexpr uint8_t kGroupTimeFunctions = 0x07;
constexpr uint8_t kSubfunctionReadClock = 0x01;

// Biggest TPDU the controller offers in its connection confirm (2^10 = 1024).
constexpr uint8_t kMaxTpduSizeCode = 0x0A;

// ---- ISO transport (whole frames, TPKT included) -----------------------------

Bytes WrapTpkt(const Bytes& tpdu);

// CC answering a CR: echoes the client's reference and TSAPs, offers the
// requested TPDU size up to 1024, parameters in the order C0, C1, C2.
Bytes EncodeConnectionConfirm(const ConnectionRequest& request, uint16_t own_reference);

Bytes EncodeDisconnectRequest(uint16_t destination_reference, uint16_t source_reference, uint8_t reason);

// One complete message in a single DT TPDU (EOT set).
Bytes EncodeDataFrame(const Bytes& s7_pdu);

// A DT TPDU without user data and without EOT: 03 00 00 07 02 F0 00.
Bytes EncodeEmptyFragment();

// ---- S7 PDUs (without TPKT and COTP) ----------------------------------------

// Ack_Data to Setup communication with the granted values and header error.
Bytes EncodeSetupAck(uint16_t pdu_reference, uint16_t amq_calling, uint16_t amq_called, uint16_t pdu_size,
                     uint16_t error = 0);

// Ack_Data consisting of the 12-byte header alone, carrying an error code.
Bytes EncodeAckDataError(uint16_t pdu_reference, uint16_t error);

// Userdata response: 12-byte parameter, then return code, transport size,
// length and payload. A multi-part answer gives its data unit reference and
// 0x01 as last data unit while more parts follow.
Bytes EncodeUserdataAnswer(uint16_t pdu_reference, uint8_t function_group, uint8_t subfunction, uint8_t sequence,
                           uint16_t error, uint8_t return_code, uint8_t transport_size, const Bytes& payload,
                           uint8_t data_unit_reference = 0x00, uint8_t last_data_unit = 0x00);

// Userdata response carrying an error code and the data item "object does not
// exist" (0A 00 00 00), as a controller answers an unknown block.
Bytes EncodeUserdataError(uint16_t pdu_reference, uint8_t function_group, uint8_t subfunction, uint16_t error);

// The block information after the data item header: 78 bytes, plus the
// block's extra bytes between the MC7 code length and the author.
Bytes EncodeBlockInfoPayload(const BlockInfo& block);
Bytes EncodeBlockInfoAnswer(uint16_t pdu_reference, const BlockInfo& block);

// The ten clock bytes for a setting; `host_now` is used for Source::Host.
std::array<uint8_t, 10> EncodeClockBytes(const ClockSetting& clock, const DateTime& host_now);
Bytes EncodeClockAnswer(uint16_t pdu_reference, uint8_t sequence, const std::array<uint8_t, 10>& clock);

}  // namespace plcsim

#endif
