// ISO transport: TPKT (RFC 1006) framing and COTP class 0 (ISO 8073) over the
// TCP stream. Connection request/confirm with TSAPs, data TPDUs, reassembly of
// messages split over several data TPDUs, and the size limits that keep a
// peer from making us read more than was agreed.
#ifndef OSTREL_ISO_TRANSPORT_H
#define OSTREL_ISO_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_stream.h"
#include "timeouts.h"

namespace ostrel::iso {

inline constexpr std::size_t kTpktHeaderSize = 4;
inline constexpr std::uint8_t kTpktVersion = 3;
inline constexpr std::size_t kDataHeaderSize = 3;  // COTP DT: LI, code, EOT + TPDU number

inline constexpr std::uint8_t kConnectionRequest = 0xE0;
inline constexpr std::uint8_t kConnectionConfirm = 0xD0;
inline constexpr std::uint8_t kDisconnectRequest = 0x80;
inline constexpr std::uint8_t kData = 0xF0;
inline constexpr std::uint8_t kEndOfTransmission = 0x80;

inline constexpr std::uint8_t kParamTpduSize = 0xC0;
inline constexpr std::uint8_t kParamCallingTsap = 0xC1;
inline constexpr std::uint8_t kParamCalledTsap = 0xC2;

// Our source reference in the connection request (any non-zero value works).
inline constexpr std::uint16_t kOwnReference = 0x0001;
// TPDU size we ask for: 2^10 = 1024 bytes; the confirm may lower it.
inline constexpr std::uint8_t kRequestedTpduSizeCode = 0x0A;
inline constexpr std::size_t kRequestedTpduSize = std::size_t{1} << kRequestedTpduSizeCode;
// Reason "normal disconnect" in our farewell DR.
inline constexpr std::uint8_t kNormalDisconnect = 0x80;

// The connection request as a whole TPKT frame; parameters in the order real
// engineering tools send them: calling TSAP (ours), called TSAP (the
// controller's), TPDU size.
std::vector<std::uint8_t> BuildConnectionRequest(std::uint16_t local_tsap, std::uint16_t remote_tsap);

// A whole TPKT frame carrying `payload` in one data TPDU with EOT set.
std::vector<std::uint8_t> BuildDataFrame(std::span<const std::uint8_t> payload);

// A whole TPKT frame with a disconnect request, reason normal disconnect.
std::vector<std::uint8_t> BuildDisconnectRequest(std::uint16_t peer_reference, std::uint16_t own_reference);

// Checks a TPKT header and gives the length of the TPDU that follows it.
// OSTREL_ERR_ISO_TPKT for a wrong version or a length below one data TPDU
// header, OSTREL_ERR_ISO_TOO_LARGE when the TPDU exceeds max_tpdu_size.
std::int32_t ParseTpktHeader(std::span<const std::uint8_t> header, std::size_t max_tpdu_size, std::size_t& tpdu_length);

struct ConnectionConfirm {
    std::uint16_t peer_reference = 0;
    std::size_t tpdu_size = kRequestedTpduSize;  // what the peer confirmed, never above our request
};

// Reads the TPDU that answers a connection request (without TPKT header).
// Anything but a CC is a refusal (OSTREL_ERR_ISO_REFUSED); a CC with a wrong
// destination reference, class or parameter is OSTREL_ERR_ISO_MALFORMED.
std::int32_t ParseConnectionConfirm(std::span<const std::uint8_t> tpdu, ConnectionConfirm& confirm);

// Joins the user data of consecutive DT TPDUs until one carries EOT.
class MessageAssembler {
public:
    explicit MessageAssembler(std::size_t max_message_size) : max_message_size_(max_message_size) {}

    // Adds one TPDU (without TPKT header). OSTREL_ERR_ISO_UNEXPECTED_TPDU for
    // anything but DT, OSTREL_ERR_ISO_MALFORMED for a bad header,
    // OSTREL_ERR_ISO_TOO_LARGE when the message would exceed its limit.
    std::int32_t Add(std::span<const std::uint8_t> tpdu);
    bool complete() const { return complete_; }
    const std::vector<std::uint8_t>& message() const { return message_; }
    // The largest TPDU that can still be part of the message: a DT header
    // and the user data that fits. Lets a receiver refuse a frame by its
    // TPKT header instead of waiting for bytes it would then reject.
    std::size_t MaxNextTpduSize() const { return kDataHeaderSize + (max_message_size_ - message_.size()); }

private:
    std::size_t max_message_size_;
    std::vector<std::uint8_t> message_;
    bool complete_ = false;
};

// The ISO transport connection over one byte stream.
class IsoTransport {
public:
    explicit IsoTransport(ByteStream& stream) : stream_(stream) {}

    // Sends the connection request and waits for the confirm. A refusal by DR,
    // another TPDU, end of stream or reset gives OSTREL_ERR_ISO_REFUSED; no
    // whole confirm by the deadline gives OSTREL_ERR_ISO_CONFIRM_TIMEOUT.
    std::int32_t Connect(std::uint16_t local_tsap, std::uint16_t remote_tsap, Deadline deadline);

    std::int32_t Send(std::span<const std::uint8_t> message, Deadline deadline);

    // Receives one whole message of at most max_message_size bytes;
    // OSTREL_ERR_TCP_TIMEOUT when it is not complete at the deadline.
    std::int32_t Receive(std::vector<std::uint8_t>& message, std::size_t max_message_size, Deadline deadline);

    // Says goodbye with a DR without waiting for anything.
    void SendDisconnect();

private:
    // One TPDU of at most max_tpdu_size bytes (and never above the confirmed
    // TPDU size).
    std::int32_t ReceiveTpdu(std::vector<std::uint8_t>& tpdu, std::size_t max_tpdu_size, Deadline deadline);

    ByteStream& stream_;
    std::uint16_t peer_reference_ = 0;
    std::size_t tpdu_size_ = kRequestedTpduSize;
};

}  // namespace ostrel::iso

#endif
