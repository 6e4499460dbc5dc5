#include "client.h"

#include "endpoint.h"
#include "s7_pdu.h"
#include "socket_transport.h"
#include "timeouts.h"

namespace ostrel {
namespace {

constexpr std::int32_t kMaxRack = 7;   // 3 bits
constexpr std::int32_t kMaxSlot = 31;  // 5 bits
constexpr std::uint16_t kMaxConnectionType = 0xFF;

// During connecting every time-out counts against the one connect bound.
std::int32_t ConnectPhaseResult(std::int32_t result) {
    return result == OSTREL_ERR_TCP_TIMEOUT ? OSTREL_ERR_TCP_CONNECT_TIMEOUT : result;
}

}  // namespace

std::int32_t RackSlotTsap(std::uint16_t connection_type, std::int32_t rack, std::int32_t slot,
                          std::uint16_t &remote_tsap) {
    if (connection_type > kMaxConnectionType) return OSTREL_ERR_INVALID_CONN_TYPE;
    if (rack < 0 || rack > kMaxRack || slot < 0 || slot > kMaxSlot) return OSTREL_ERR_INVALID_RACK_SLOT;
    remote_tsap = static_cast<std::uint16_t>(connection_type << 8 | (rack * 32 + slot));
    return OSTREL_OK;
}

Client::Client() : Client(std::make_unique<SocketTransport>()) {}

Client::Client(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}

Client::~Client() { Disconnect(); }

std::int32_t Client::SetConnectionType(std::uint16_t connection_type) {
    // Kept even when too large, so that the next ConnectTo refuses it rather
    // than silently using an older type.
    connection_type_ = connection_type;
    return connection_type > kMaxConnectionType ? OSTREL_ERR_INVALID_CONN_TYPE : OSTREL_OK;
}

std::int32_t Client::ConnectTo(std::string_view address, std::int32_t rack, std::int32_t slot) {
    std::uint16_t remote_tsap = 0;
    std::int32_t result = RackSlotTsap(connection_type_, rack, slot, remote_tsap);
    if (result != OSTREL_OK) return result;
    address_ = address;
    local_tsap_ = kRackSlotLocalTsap;
    remote_tsap_ = remote_tsap;
    return EstablishConnection();
}

std::int32_t Client::SetConnectionParams(std::string_view address, std::uint16_t local_tsap,
                                         std::uint16_t remote_tsap) {
    address_ = address;
    local_tsap_ = local_tsap;
    remote_tsap_ = remote_tsap;
    return OSTREL_OK;
}

std::int32_t Client::Connect() { return EstablishConnection(); }

void Client::Disconnect() {
    if (connected_) iso_.SendDisconnect();
    stream_->Close();
    connected_ = false;
    negotiated_pdu_length_ = 0;
}

bool Client::Connected() {
    if (connected_ && stream_->PeerHasClosed()) Fail(OSTREL_ERR_TCP_CLOSED);
    return connected_;
}

std::int32_t Client::GetPduLength(std::int32_t &requested, std::int32_t &negotiated) const {
    requested = s7::kRequestedPduLength;
    negotiated = negotiated_pdu_length_;
    return connected_ ? OSTREL_OK : OSTREL_ERR_NOT_CONNECTED;
}

std::int32_t Client::ReadClock(PlcTime &time) {
    time = PlcTime{};
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> answer;
    std::int32_t result = Exchange(s7::BuildReadClockRequest(reference), answer);
    if (result != OSTREL_OK) return result;
    result = s7::DecodeClockAnswer(answer, reference, time);
    return s7::IsControllerError(result) ? result : Fail(result);
}

std::int32_t Client::ReadBlockInfo(std::int32_t block_type, std::int32_t block_number, BlockRecord &record,
                                   std::int32_t *security) {
    record = BlockRecord{};
    if (security != nullptr) *security = 0;
    if (!s7::IsBlockTypeCode(block_type)) return OSTREL_ERR_INVALID_BLOCK_TYPE;
    if (!s7::IsBlockNumber(block_number)) return OSTREL_ERR_INVALID_BLOCK_NUMBER;
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> answer;
    std::int32_t result = Exchange(
        s7::BuildBlockInfoRequest(reference, static_cast<char>(block_type), static_cast<std::uint16_t>(block_number)),
        answer);
    if (result != OSTREL_OK) return result;
    result = s7::DecodeBlockInfoAnswer(answer, reference, record, security);
    if (result != OSTREL_OK) {
        record = BlockRecord{};
        if (security != nullptr) *security = 0;
    }
    return s7::IsControllerError(result) ? result : Fail(result);
}

std::int32_t Client::EstablishConnection() {
    Disconnect();
    auto endpoint = ParseEndpoint(address_);
    if (!endpoint) return OSTREL_ERR_TCP_RESOLVE;
    Deadline deadline = Clock::now() + kConnectTimeout;
    std::int32_t result = stream_->Open(*endpoint, deadline);
    if (result == OSTREL_OK) result = iso_.Connect(local_tsap_, remote_tsap_, deadline);
    if (result == OSTREL_OK) result = SetUpCommunication(deadline);
    if (result != OSTREL_OK) return Fail(ConnectPhaseResult(result));
    connected_ = true;
    return OSTREL_OK;
}

std::int32_t Client::SetUpCommunication(Deadline deadline) {
    std::uint16_t reference = NextPduReference();
    std::int32_t result = iso_.Send(s7::BuildSetupCommunication(reference, s7::kRequestedPduLength), deadline);
    if (result != OSTREL_OK) return result;
    // Nothing is negotiated yet: the answer may be no longer than we proposed.
    std::vector<std::uint8_t> answer;
    result = iso_.Receive(answer, s7::kRequestedPduLength, deadline);
    if (result != OSTREL_OK) return result;
    s7::SetupCommunication setup;
    result = s7::ParseSetupCommunicationAck(answer, reference, setup);
    if (result != OSTREL_OK) return result;
    return s7::NegotiatePduLength(setup.pdu_length, negotiated_pdu_length_);
}

std::int32_t Client::Exchange(const std::vector<std::uint8_t> &request, std::vector<std::uint8_t> &answer) {
    if (!connected_) return OSTREL_ERR_NOT_CONNECTED;
    Deadline deadline = Clock::now() + kRequestTimeout;
    std::int32_t result = iso_.Send(request, deadline);
    if (result == OSTREL_OK) result = iso_.Receive(answer, negotiated_pdu_length_, deadline);
    return result == OSTREL_OK ? OSTREL_OK : Fail(result);
}

std::int32_t Client::Fail(std::int32_t result) {
    if (result != OSTREL_OK) {
        stream_->Close();
        connected_ = false;
        negotiated_pdu_length_ = 0;
    }
    return result;
}

std::uint16_t Client::NextPduReference() {
    ++pdu_reference_;
    if (pdu_reference_ == 0) pdu_reference_ = 1;
    return pdu_reference_;
}

}  // namespace ostrel
