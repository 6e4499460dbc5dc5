// S7 PDUs (protocol id 0x32): encoders for the requests the client sends and
// checks and decoders for the answers. Pure functions over byte spans, no I/O:
// everything a controller sends passes through here, so every length is
// checked before it is used and garbage becomes a result code.
#ifndef OSTREL_S7_PDU_H
#define OSTREL_S7_PDU_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ostrel.h"

namespace ostrel::s7 {

inline constexpr std::uint8_t kProtocolId = 0x32;
inline constexpr std::uint8_t kRosctrJob = 0x01;
inline constexpr std::uint8_t kRosctrAck = 0x02;
inline constexpr std::uint8_t kRosctrAckData = 0x03;
inline constexpr std::uint8_t kRosctrUserdata = 0x07;

inline constexpr std::uint8_t kFunctionSetupCommunication = 0xF0;

// Userdata function groups and subfunctions.
inline constexpr std::uint8_t kGroupBlockFunctions = 0x3;
inline constexpr std::uint8_t kSubListBlocks = 0x01;
inline constexpr std::uint8_t kSubListBlocksOfType = 0x02;
inline constexpr std::uint8_t kSubBlockInfo = 0x03;
inline constexpr std::uint8_t kGroupTimeFunctions = 0x7;
inline constexpr std::uint8_t kSubReadClock = 0x01;

// PDU length the client proposes (as engineering tools do) and the smallest
// grant it accepts: the largest answer it needs, a block-info answer, must fit.
inline constexpr std::uint16_t kRequestedPduLength = 480;
inline constexpr std::uint16_t kBlockInfoAnswerLength = 104;
inline constexpr std::uint16_t kSmallestUsablePduLength = kBlockInfoAnswerLength;

// Return codes and transport sizes of a data item.
inline constexpr std::uint8_t kReturnSuccess = 0xFF;
inline constexpr std::uint8_t kReturnObjectDoesNotExist = 0x0A;
inline constexpr std::uint8_t kTransportOctetString = 0x09;
inline constexpr std::uint8_t kTransportNull = 0x00;

// Parallel jobs (AmQ) the client may ask for in its setup communication.
inline constexpr std::uint16_t kMaxRequestedJobs = 16;

inline constexpr std::size_t kBlockInfoSize = 78;      // payload of a usual block-info answer
inline constexpr std::uint16_t kBlockInfoLength = 74;  // its own "length of info" field (longer ones exist)
inline constexpr std::size_t kClockSize = 10;          // BCD payload of a read-clock answer

// ---- Requests -------------------------------------------------------------

// Setup communication job: `jobs` as both AmQ calling and AmQ called (the
// requests the client may have open at once), the given PDU length.
std::vector<std::uint8_t> BuildSetupCommunication(std::uint16_t pdu_reference, std::uint16_t pdu_length,
                                                  std::uint16_t jobs = 1);

// A userdata request: the 8-byte parameter `00 01 12 04 11 4g sub 00` and a
// data item with this return code, transport size and payload.
std::vector<std::uint8_t> BuildUserdataRequest(std::uint16_t pdu_reference, std::uint8_t function_group,
                                               std::uint8_t subfunction, std::uint8_t return_code,
                                               std::uint8_t transport_size, std::span<const std::uint8_t> payload);

// Asks for the next part of a multi-part answer (system status lists, block
// lists) as real engineering tools do: a response-style 12-byte parameter
// `00 01 12 08 12 4g sub <sequence> 00 00 00 00` of type "request", with the
// sequence number of the part just received, and data `0A 00 00 00`.
std::vector<std::uint8_t> BuildFollowUpRequest(std::uint16_t pdu_reference, std::uint8_t function_group,
                                               std::uint8_t subfunction, std::uint8_t sequence);

// True for the block type codes the API takes: '8' OB, 'A' DB, 'B' SDB,
// 'C' FC, 'D' SFC, 'E' FB, 'F' SFB.
bool IsBlockTypeCode(std::int32_t code);
bool IsBlockNumber(std::int32_t number);  // 0..65535

// The sub-block type a block-information answer carries for a valid type
// code: '8' OB -> 0x08, 'A' DB -> 0x0A ... 'F' SFB -> 0x0F.
std::uint8_t SubBlockTypeOf(std::int32_t block_type_code);

// Get block info (userdata group 3, subfunction 3) for block "0<code>" and the
// number as five ASCII digits, filesystem 'A'. Code and number must be valid.
std::vector<std::uint8_t> BuildBlockInfoRequest(std::uint16_t pdu_reference, char block_type_code,
                                                std::uint16_t number);

// Read clock (userdata group 7, subfunction 1).
std::vector<std::uint8_t> BuildReadClockRequest(std::uint16_t pdu_reference);

// ---- Answers ----------------------------------------------------------------

struct SetupCommunication {
    std::uint16_t max_amq_calling = 0;
    std::uint16_t max_amq_called = 0;
    std::uint16_t pdu_length = 0;
};

// Checks the answer to our setup communication job and reads the granted values.
std::int32_t ParseSetupCommunicationAck(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                        SetupCommunication& setup);

// The PDU length a connection works with: min(requested, granted), provided the
// grant can carry the largest answer (else OSTREL_ERR_S7_PDU_SIZE).
std::int32_t NegotiatePduLength(std::uint16_t granted, std::uint16_t& negotiated);

// Checks a userdata answer to the request with this PDU reference, function
// group and subfunction and gives its data payload (after the 4-byte data
// header). Controller-reported errors come back as OSTREL_ERR_PLC | code or
// OSTREL_ERR_PLC_DATA | return code.
std::int32_t CheckUserdataAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                 std::uint8_t function_group, std::uint8_t subfunction,
                                 std::span<const std::uint8_t>& payload);

// Decodes the block-info payload into the record, and the block's security
// field (32 bits as sent) into `security` when it is given: 4 bytes, then the
// information whose length they give, 74 bytes or more. Offsets 0..41 count
// from its start, the 36-byte trailer (author .. reserved) from its end; a
// length below 74 or one that disagrees with the payload is
// OSTREL_ERR_S7_BAD_DATA.
std::int32_t DecodeBlockInfo(std::span<const std::uint8_t> payload, BlockRecord& record,
                             std::int32_t* security = nullptr);

// OSTREL_ERR_S7_WRONG_BLOCK unless the record describes the block asked for:
// its sub-block type (0x08 OB, 0x0A DB ...) and number.
std::int32_t CheckAnsweredBlock(const BlockRecord& record, std::uint8_t sub_block_type, std::uint16_t number);

// Decodes the 10-byte BCD clock payload; values are passed on as sent (an
// impossible date too), a non-BCD digit is OSTREL_ERR_S7_BAD_DATA.
std::int32_t DecodeClock(std::span<const std::uint8_t> payload, PlcTime& time);

// The whole answer paths the client uses: check, then decode.
std::int32_t DecodeBlockInfoAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, BlockRecord& record,
                                   std::int32_t* security = nullptr);
std::int32_t DecodeClockAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, PlcTime& time);

// "YYYY/MM/DD" for a day count of an S7 timestamp (day 0 = 1984-01-01).
std::string DateText(std::uint16_t days_since_1984);

// True for a controller-reported error (the connection stays usable after it).
bool IsControllerError(std::int32_t code);

// The PDU reference of an answer, before anything else is checked: which
// open request it answers. OSTREL_ERR_S7_PROTOCOL_ID or OSTREL_ERR_S7_MALFORMED
// when it has none.
std::int32_t PeekPduReference(std::span<const std::uint8_t> pdu, std::uint16_t& pdu_reference);

// True for a userdata push the controller sends on its own (type 0, PDU
// reference 0, e.g. a mode transition): no answer to any request.
bool IsPushPdu(std::span<const std::uint8_t> pdu);

// Checks the answer to a job (ROSCTR 1) with this PDU reference and
// function: an Ack_Data, or an Ack (ROSCTR 2) as real controllers refuse
// jobs with, whose header error comes back as OSTREL_ERR_PLC | code. Without
// an error the parameter must start with `function`; `parameter` and `data`
// are the two parts that follow the 12-byte header.
std::int32_t CheckJobAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, std::uint8_t function,
                            std::span<const std::uint8_t>& parameter, std::span<const std::uint8_t>& data);

// One part of a userdata answer that may come in several parts.
struct UserdataPart {
    std::span<const std::uint8_t> payload;  // after the 4-byte data header
    std::uint8_t sequence = 0;              // the controller's sequence number, echoed in a follow-up
    std::uint8_t data_unit_reference = 0;   // the same in every part of one answer
    bool last = true;                       // "last data unit: yes"
};

// CheckUserdataAnswer for answers that may have more parts: the same checks,
// but "last data unit: no" is allowed and reported in `part`.
std::int32_t CheckUserdataAnswerPart(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                     std::uint8_t function_group, std::uint8_t subfunction, UserdataPart& part);

}  // namespace ostrel::s7

#endif
