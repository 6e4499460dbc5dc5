#include "iso_transport.h"

#include <algorithm>

#include "big_endian.h"
#include "ostrel.h"

namespace ostrel::iso {
namespace {

// Prepends the TPKT header to a TPDU.
// Each frame is built in one allocation of its final size.
std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& tpdu) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kTpktHeaderSize + tpdu.size());
    frame.insert(frame.end(), {kTpktVersion, 0x00});
    AppendU16(frame, static_cast<std::uint16_t>(kTpktHeaderSize + tpdu.size()));
    frame.insert(frame.end(), tpdu.begin(), tpdu.end());
    return frame;
}

// The TPDU size parameter is an exponent of two; ISO 8073 allows 128..8192.
constexpr std::uint8_t kSmallestTpduSizeCode = 0x07;
constexpr std::uint8_t kLargestTpduSizeCode = 0x0D;

// Fixed part of CC and DR after LI: code, dst-ref (2), src-ref (2), class or reason.
constexpr std::size_t kFixedConnectPart = 6;

}  // namespace

std::vector<std::uint8_t> BuildConnectionRequest(std::uint16_t local_tsap, std::uint16_t remote_tsap) {
    std::vector<std::uint8_t> tpdu;
    tpdu.reserve(18);
    tpdu.insert(tpdu.end(), {0x00, kConnectionRequest});  // LI filled in below
    AppendU16(tpdu, 0x0000);                              // destination reference: not known yet
    AppendU16(tpdu, kOwnReference);                       // source reference
    tpdu.push_back(0x00);                                 // class 0, no options
    tpdu.insert(tpdu.end(), {kParamCallingTsap, 2});
    AppendU16(tpdu, local_tsap);
    tpdu.insert(tpdu.end(), {kParamCalledTsap, 2});
    AppendU16(tpdu, remote_tsap);
    tpdu.insert(tpdu.end(), {kParamTpduSize, 1, kRequestedTpduSizeCode});
    tpdu[0] = static_cast<std::uint8_t>(tpdu.size() - 1);
    return Framed(tpdu);
}

std::vector<std::uint8_t> BuildDataFrame(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kTpktHeaderSize + kDataHeaderSize + payload.size());
    frame.insert(frame.end(), {kTpktVersion, 0x00});
    AppendU16(frame, static_cast<std::uint16_t>(kTpktHeaderSize + kDataHeaderSize + payload.size()));
    frame.insert(frame.end(), {kDataHeaderSize - 1, kData, kEndOfTransmission});
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<std::uint8_t> BuildDisconnectRequest(std::uint16_t peer_reference, std::uint16_t own_reference) {
    std::vector<std::uint8_t> tpdu;
    tpdu.reserve(kFixedConnectPart + 1);
    tpdu.insert(tpdu.end(), {kFixedConnectPart, kDisconnectRequest});
    AppendU16(tpdu, peer_reference);
    AppendU16(tpdu, own_reference);
    tpdu.push_back(kNormalDisconnect);
    return Framed(tpdu);
}

std::int32_t ParseTpktHeader(std::span<const std::uint8_t> header, std::size_t max_tpdu_size,
                             std::size_t& tpdu_length) {
    if (header.size() < kTpktHeaderSize || header[0] != kTpktVersion) return OSTREL_ERR_ISO_TPKT;
    std::size_t length = ReadU16(header, 2);
    if (length < kTpktHeaderSize + kDataHeaderSize) return OSTREL_ERR_ISO_TPKT;
    if (length - kTpktHeaderSize > max_tpdu_size) return OSTREL_ERR_ISO_TOO_LARGE;
    tpdu_length = length - kTpktHeaderSize;
    return OSTREL_OK;
}

std::int32_t ParseConnectionConfirm(std::span<const std::uint8_t> tpdu, ConnectionConfirm& confirm) {
    if (tpdu.size() < 2 || (tpdu[1] & 0xF0) != kConnectionConfirm) return OSTREL_ERR_ISO_REFUSED;
    std::size_t header_length = std::size_t{tpdu[0]} + 1;
    if (tpdu[0] < kFixedConnectPart || header_length > tpdu.size()) return OSTREL_ERR_ISO_MALFORMED;
    if (ReadU16(tpdu, 2) != kOwnReference) return OSTREL_ERR_ISO_MALFORMED;
    if ((tpdu[6] & 0xF0) != 0x00) return OSTREL_ERR_ISO_MALFORMED;  // we asked for class 0

    ConnectionConfirm result;
    result.peer_reference = ReadU16(tpdu, 4);
    // Parameters: code, length, value; order is free, unknown ones are skipped.
    std::size_t offset = 1 + kFixedConnectPart;
    while (offset < header_length) {
        if (header_length - offset < 2) return OSTREL_ERR_ISO_MALFORMED;
        std::uint8_t code = tpdu[offset];
        std::size_t length = tpdu[offset + 1];
        offset += 2;
        if (length > header_length - offset) return OSTREL_ERR_ISO_MALFORMED;
        if (code == kParamTpduSize) {
            std::uint8_t size_code = length == 1 ? tpdu[offset] : 0;
            if (size_code < kSmallestTpduSizeCode || size_code > kLargestTpduSizeCode) return OSTREL_ERR_ISO_MALFORMED;
            result.tpdu_size = std::min(std::size_t{1} << size_code, kRequestedTpduSize);
        }
        offset += length;
    }
    confirm = result;
    return OSTREL_OK;
}

std::int32_t MessageAssembler::Add(std::span<const std::uint8_t> tpdu) {
    if (tpdu.size() < 2) return OSTREL_ERR_ISO_MALFORMED;
    if ((tpdu[1] & 0xF0) != kData) return OSTREL_ERR_ISO_UNEXPECTED_TPDU;
    if (tpdu[0] != kDataHeaderSize - 1 || tpdu.size() < kDataHeaderSize) return OSTREL_ERR_ISO_MALFORMED;
    auto user_data = tpdu.subspan(kDataHeaderSize);
    if (user_data.size() > max_message_size_ - message_.size()) return OSTREL_ERR_ISO_TOO_LARGE;
    message_.insert(message_.end(), user_data.begin(), user_data.end());
    complete_ = (tpdu[2] & kEndOfTransmission) != 0;
    return OSTREL_OK;
}

std::int32_t IsoTransport::Connect(std::uint16_t local_tsap, std::uint16_t remote_tsap, Deadline deadline) {
    tpdu_size_ = kRequestedTpduSize;
    std::int32_t result = stream_.SendAll(BuildConnectionRequest(local_tsap, remote_tsap), deadline);
    if (result == OSTREL_ERR_TCP_TIMEOUT) return OSTREL_ERR_ISO_CONFIRM_TIMEOUT;
    if (result != OSTREL_OK) return result;
    std::vector<std::uint8_t> tpdu;
    result = ReceiveTpdu(tpdu, tpdu_size_, deadline);
    // A controller that dislikes the TSAPs may just close or reset the stream.
    if (result == OSTREL_ERR_TCP_CLOSED || result == OSTREL_ERR_TCP_RECV) return OSTREL_ERR_ISO_REFUSED;
    // The TCP connection stands; what did not come in time is the confirm.
    if (result == OSTREL_ERR_TCP_TIMEOUT) return OSTREL_ERR_ISO_CONFIRM_TIMEOUT;
    if (result != OSTREL_OK) return result;
    ConnectionConfirm confirm;
    result = ParseConnectionConfirm(tpdu, confirm);
    if (result != OSTREL_OK) return result;
    peer_reference_ = confirm.peer_reference;
    tpdu_size_ = confirm.tpdu_size;
    return OSTREL_OK;
}

std::int32_t IsoTransport::Send(std::span<const std::uint8_t> message, Deadline deadline) {
    return stream_.SendAll(BuildDataFrame(message), deadline);
}

std::int32_t IsoTransport::Receive(std::vector<std::uint8_t>& message, std::size_t max_message_size,
                                   Deadline deadline) {
    MessageAssembler assembler(max_message_size);
    std::vector<std::uint8_t> tpdu;
    // Ends at EOT, at an error or at the deadline, however many fragments
    // keep arriving; empty fragments cost time, not memory.
    while (!assembler.complete()) {
        std::int32_t result = ReceiveTpdu(tpdu, assembler.MaxNextTpduSize(), deadline);
        if (result == OSTREL_OK) result = assembler.Add(tpdu);
        if (result != OSTREL_OK) return result;
    }
    message = assembler.message();
    return OSTREL_OK;
}

void IsoTransport::SendDisconnect() {
    stream_.SendWithoutWaiting(BuildDisconnectRequest(peer_reference_, kOwnReference));
}

std::int32_t IsoTransport::ReceiveTpdu(std::vector<std::uint8_t>& tpdu, std::size_t max_tpdu_size, Deadline deadline) {
    // Before every TPDU, whatever the stream under us does with deadlines: a
    // peer sending frame after frame must not keep a receiver waiting.
    if (Clock::now() >= deadline) return OSTREL_ERR_TCP_TIMEOUT;
    std::uint8_t header[kTpktHeaderSize];
    std::int32_t result = stream_.ReceiveExact(header, deadline);
    if (result != OSTREL_OK) return result;
    std::size_t length = 0;
    result = ParseTpktHeader(header, std::min(max_tpdu_size, tpdu_size_), length);
    if (result != OSTREL_OK) return result;
    tpdu.resize(length);
    return stream_.ReceiveExact(tpdu, deadline);
}

}  // namespace ostrel::iso
