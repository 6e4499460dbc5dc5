/*
 * Builds the bytes the simulated controller sends, from the inside outward: a payload goes into an
 * S7 PDU, that into a COTP data TPDU, and that into a TPKT frame. The setup, error, block
 * information and clock answers come back as bare S7 PDUs that still need EncodeDataFrame, while
 * the connection confirm, disconnect request, data and empty fragment functions return whole TPKT
 * frames. Each length field has to agree with the bytes appended after it, so a changed layout
 * means a changed length. Nothing here keeps state between calls.
 */
#include "plcsim/frames.h"

#include <algorithm>

#include "big_endian.h"
#include "s7_time.h"

namespace plcsim {
namespace {

constexpr uint8_t kProtocolId = 0x32;
constexpr uint8_t kRosctrAckData = 0x03;
constexpr uint8_t kRosctrUserdata = 0x07;
constexpr uint8_t kFunctionSetup = 0xF0;
constexpr uint8_t kReturnSuccess = 0xFF;
constexpr uint8_t kReturnObjectMissing = 0x0A;
constexpr uint8_t kTransportOctets = 0x09;
constexpr uint8_t kTransportNull = 0x00;

// The length takes one byte. TSAPs decoded from a connection request fit, as they arrived behind a
// one-byte length too.
void PutTsapParameter(Bytes& out, uint8_t code, const Bytes& tsap) {
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(tsap.size()));
    out.insert(out.end(), tsap.begin(), tsap.end());
}

// The 6-byte block timestamp: milliseconds since midnight, days since 1984.
void PutBlockTimestamp(Bytes& out, const DateTime& value) {
    // 1984-01-02 01:00:00.500 is written as 3600500 followed by day 1.
    Put32(out, MillisecondsSinceMidnight(value));
    Put16(out, static_cast<uint32_t>(DaysSince1984(value.year, value.month, value.day)));
}

// Exactly 8 bytes: the text, NUL-padded.
void PutBlockText(Bytes& out, const std::string& text) {
    // The field carries no length of its own, so longer text is cut after its eighth character.
    for (size_t i = 0; i < 8; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Two decimal digits as one BCD byte (values are 0..99 by construction).
uint8_t Bcd(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

// The 10-byte S7 header of a userdata PDU, or the 12-byte one of Ack_Data.
Bytes Header(uint8_t rosctr, uint16_t pdu_reference, size_t parameter_length, size_t data_length) {
    // Stops after the two lengths: for Ack_Data the caller appends the two error bytes that
    // complete the 12, and the parameter length does not count them.
    Bytes out{kProtocolId, rosctr, 0x00, 0x00};
    Put16(out, pdu_reference);
    Put16(out, static_cast<uint32_t>(parameter_length));
    Put16(out, static_cast<uint32_t>(data_length));
    return out;
}

}  // namespace

Bytes WrapTpkt(const Bytes& tpdu) {
    Bytes out{0x03, 0x00};
    // The length includes the 4-byte TPKT header itself: a 7-byte disconnect request becomes a
    // frame of 11 bytes.
    Put16(out, static_cast<uint32_t>(tpdu.size() + 4));
    out.insert(out.end(), tpdu.begin(), tpdu.end());
    return out;
}

Bytes EncodeConnectionConfirm(const ConnectionRequest& request, uint16_t own_reference) {
    Bytes tpdu{0x00, 0xD0};  // LI patched below
    // The requester's reference goes first, since the destination field names the receiver's end
    // of the connection.
    Put16(tpdu, request.source_reference);
    Put16(tpdu, own_reference);
    tpdu.push_back(0x00);  // class 0, no options
    if (request.tpdu_size) {
        // Present only if the request proposed a size; the smaller code wins, so the answer can
        // lower the proposal but not raise it.
        tpdu.insert(tpdu.end(), {0xC0, 0x01, std::min(*request.tpdu_size, kMaxTpduSizeCode)});
    }
    PutTsapParameter(tpdu, 0xC1, request.calling_tsap);
    PutTsapParameter(tpdu, 0xC2, request.called_tsap);
    // The length indicator does not count itself. With a size parameter and two 2-byte TSAPs the
    // TPDU has 18 bytes, so 17 is stored.
    tpdu[0] = static_cast<uint8_t>(tpdu.size() - 1);
    return WrapTpkt(tpdu);
}

Bytes EncodeDisconnectRequest(uint16_t destination_reference, uint16_t source_reference, uint8_t reason) {
    Bytes tpdu{0x06, 0x80};
    Put16(tpdu, destination_reference);
    Put16(tpdu, source_reference);
    tpdu.push_back(reason);
    return WrapTpkt(tpdu);
}

Bytes EncodeDataFrame(const Bytes& s7_pdu) {
    // Sized once and filled in place: g++ 12 at -O3 misreads an insert
    // after an initializer list as an overflow.
    Bytes tpdu(3 + s7_pdu.size());
    tpdu[0] = 0x02;
    tpdu[1] = 0xF0;
    // The top bit marks the last data unit; it is set because the whole S7 PDU travels in this
    // one.
    tpdu[2] = 0x80;
    std::copy(s7_pdu.begin(), s7_pdu.end(), tpdu.begin() + 3);
    return WrapTpkt(tpdu);
}

// With the last-unit bit clear and no user data, this tells the receiver that more of the PDU is
// still to come.
Bytes EncodeEmptyFragment() { return WrapTpkt({0x02, 0xF0, 0x00}); }

Bytes EncodeSetupAck(uint16_t pdu_reference, uint16_t amq_calling, uint16_t amq_called, uint16_t pdu_size,
                     uint16_t error) {
    // The 8 parameter bytes run from the function code to the PDU size; the error word before them
    // belongs to the header.
    Bytes out = Header(kRosctrAckData, pdu_reference, 8, 0);
    Put16(out, error);
    out.insert(out.end(), {kFunctionSetup, 0x00});
    Put16(out, amq_calling);
    Put16(out, amq_called);
    Put16(out, pdu_size);
    return out;
}

Bytes EncodeAckDataError(uint16_t pdu_reference, uint16_t error) {
    Bytes out = Header(kRosctrAckData, pdu_reference, 0, 0);
    Put16(out, error);
    return out;
}

Bytes EncodeUserdataAnswer(uint16_t pdu_reference, uint8_t function_group, uint8_t subfunction, uint8_t sequence,
                           uint16_t error, uint8_t return_code, uint8_t transport_size, const Bytes& payload,
                           uint8_t data_unit_reference, uint8_t last_data_unit) {
    // The parameter is the ten bytes listed next plus the error word. The data part puts a 4-byte
    // item header before the payload, so a 10-byte clock gives a data length of 14.
    Bytes out = Header(kRosctrUserdata, pdu_reference, 12, 4 + payload.size());
    // The 0x08 counts the parameter bytes after it, error word included. 0x80 marks a response:
    // group 3 goes out as 0x83, where the request had 0x43.
    out.insert(out.end(), {0x00, 0x01, 0x12, 0x08, 0x12, static_cast<uint8_t>(0x80 | function_group), subfunction,
                           sequence, data_unit_reference, last_data_unit});
    Put16(out, error);
    out.push_back(return_code);
    out.push_back(transport_size);
    Put16(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes EncodeUserdataError(uint16_t pdu_reference, uint8_t function_group, uint8_t subfunction, uint16_t error) {
    return EncodeUserdataAnswer(pdu_reference, function_group, subfunction, 0, error, kReturnObjectMissing,
                                kTransportNull, {});
}

Bytes EncodeBlockInfoPayload(const BlockInfo& block) {
    Bytes out{0x01, 0x00};
    // 74 is the sum of the fixed fields from unknown2 to reserved2 and must follow any change to
    // them; without extra bytes the payload is 78 long.
    Put16(out, static_cast<uint32_t>(74 + block.extra.size()));  // length of the information after these 4 bytes
    Put16(out, block.unknown2);
    out.insert(out.end(), {'p', 'p', block.byte8, block.flags, block.language, block.sub_block_type});
    Put16(out, block.number);
    Put32(out, block.load_size);
    Put32(out, block.security);
    PutBlockTimestamp(out, block.code_date);
    PutBlockTimestamp(out, block.interface_date);
    Put16(out, block.sbb_length);
    Put16(out, block.add_length);
    Put16(out, block.local_data);
    Put16(out, block.mc7_size);
    out.insert(out.end(), block.extra.begin(), block.extra.end());
    PutBlockText(out, block.author);
    PutBlockText(out, block.family);
    PutBlockText(out, block.header);
    out.insert(out.end(), {block.version, 0x00});
    Put16(out, block.checksum);
    Put32(out, block.reserved1);
    Put32(out, block.reserved2);
    return out;
}

Bytes EncodeBlockInfoAnswer(uint16_t pdu_reference, const BlockInfo& block) {
    return EncodeUserdataAnswer(pdu_reference, kGroupBlockFunctions, kSubfunctionBlockInfo, 0, 0x0000, kReturnSuccess,
                                kTransportOctets, EncodeBlockInfoPayload(block));
}

std::array<uint8_t, 10> EncodeClockBytes(const ClockSetting& clock, const DateTime& host_now) {
    if (clock.source == ClockSetting::Source::Raw) return clock.raw;
    const DateTime& t = clock.source == ClockSetting::Source::Fixed ? clock.fixed : host_now;
    // An override replaces only its own digits, so the century or weekday sent may disagree with
    // the rest of the date.
    const int century = clock.century.value_or(t.year / 100);
    const int weekday = clock.weekday.value_or(Weekday(t.year, t.month, t.day));
    // 2024-02-29 13:05:09.437, a Thursday, becomes 00 20 24 02 29 13 05 09 43 75: the last byte
    // holds the final millisecond digit and the weekday.
    return {0x00,
            Bcd(century),
            Bcd(t.year % 100),
            Bcd(t.month),
            Bcd(t.day),
            Bcd(t.hour),
            Bcd(t.minute),
            Bcd(t.second),
            Bcd(t.millisecond / 10),
            static_cast<uint8_t>((t.millisecond % 10) << 4 | (weekday & 0x0F))};
}

Bytes EncodeClockAnswer(uint16_t pdu_reference, uint8_t sequence, const std::array<uint8_t, 10>& clock) {
    return EncodeUserdataAnswer(pdu_reference, kGroupTimeFunctions, kSubfunctionReadClock, sequence, 0x0000,
                                kReturnSuccess, kTransportOctets, Bytes(clock.begin(), clock.end()));
}

}  // namespace plcsim
