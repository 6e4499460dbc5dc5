#include "client.h"

#include <algorithm>

#include "endpoint.h"
#include "error_text.h"
#include "s7_pdu.h"
#include "socket_transport.h"

namespace ostrel {
namespace {

constexpr std::int32_t kMaxRack = 7;   // 3 bits
constexpr std::int32_t kMaxSlot = 31;  // 5 bits
constexpr std::uint16_t kMaxConnectionType = 0xFF;

bool IsTimeout(std::int32_t result) {
    return result == OSTREL_ERR_TCP_CONNECT_TIMEOUT || result == OSTREL_ERR_TCP_TIMEOUT ||
           result == OSTREL_ERR_ISO_CONFIRM_TIMEOUT || result == OSTREL_ERR_S7_SETUP_TIMEOUT;
}

}  // namespace

std::int32_t RackSlotTsap(std::uint16_t connection_type, std::int32_t rack, std::int32_t slot,
                          std::uint16_t& remote_tsap) {
    if (connection_type > kMaxConnectionType) return OSTREL_ERR_INVALID_CONN_TYPE;
    if (rack < 0 || rack > kMaxRack || slot < 0 || slot > kMaxSlot) return OSTREL_ERR_INVALID_RACK_SLOT;
    // The limits keep the fields apart: 7 * 32 + 31 = 255 just fills the low byte. Type 3, rack 1,
    // slot 5 gives 0x0300 | 37 = 0x0325.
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
    // Checked before any member changes, so a refused rack or slot leaves the stored address and a
    // running connection as they were.
    std::int32_t result = RackSlotTsap(connection_type_, rack, slot, remote_tsap);
    if (result != OSTREL_OK) return result;
    address_ = address;
    local_tsap_ = kRackSlotLocalTsap;
    remote_tsap_ = remote_tsap;
    return EstablishConnection();
}

std::int32_t Client::SetConnectionParams(std::string_view address, std::uint16_t local_tsap,
                                         std::uint16_t remote_tsap) {
    // Takes effect at the next Connect; a running connection goes on unchanged. The address is not
    // examined here, so a malformed one shows up only then, as OSTREL_ERR_TCP_RESOLVE.
    address_ = address;
    local_tsap_ = local_tsap;
    remote_tsap_ = remote_tsap;
    return OSTREL_OK;
}

std::int32_t Client::Connect() { return EstablishConnection(); }

void Client::Disconnect() {
    // The farewell needs the stream still open, so it goes before Close. Clearing closed_by_ below
    // makes later calls answer plain OSTREL_ERR_NOT_CONNECTED instead of naming an old failure.
    if (connected_) iso_.SendDisconnect();
    stream_->Close();
    connected_ = false;
    negotiated_pdu_length_ = 0;
    granted_calling_ = granted_called_ = 0;
    closed_by_ = 0;
}

bool Client::Connected() {
    // A connection the peer ended while idle is noticed here. Going through Fail records the
    // cause, so the next request can say why the connection is gone.
    if (connected_ && stream_->PeerHasClosed()) Fail(OSTREL_ERR_TCP_CLOSED);
    return connected_;
}

std::int32_t Client::GetPduLength(std::int32_t& requested, std::int32_t& negotiated) const {
    requested = s7::kRequestedPduLength;
    negotiated = negotiated_pdu_length_;
    return connected_ ? OSTREL_OK : NotConnectedResult();
}

std::int32_t Client::ReadClock(PlcTime& time) {
    time = PlcTime{};
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> answer;
    std::int32_t result = Exchange(s7::BuildReadClockRequest(reference), answer);
    if (result != OSTREL_OK) return result;
    result = s7::DecodeClockAnswer(answer, reference, time);
    // A refusal is a proper answer and the stream is still in step, so the connection stays. Any
    // other decoding error closes it; OSTREL_OK passes through Fail without effect.
    return s7::IsControllerError(result) ? result : Fail(result);
}

std::int32_t Client::ReadBlockInfo(std::int32_t block_type, std::int32_t block_number, BlockRecord& record,
                                   std::int32_t* security) {
    record = BlockRecord{};
    if (security != nullptr) *security = 0;
    // Both checks come before the narrowing casts below, which would cut a number such as 65537
    // down to 1. A bad argument sends nothing and keeps the connection.
    if (!s7::IsBlockTypeCode(block_type)) return OSTREL_ERR_INVALID_BLOCK_TYPE;
    if (!s7::IsBlockNumber(block_number)) return OSTREL_ERR_INVALID_BLOCK_NUMBER;
    std::uint16_t reference = NextPduReference();
    std::vector<std::uint8_t> answer;
    std::int32_t result = Exchange(
        s7::BuildBlockInfoRequest(reference, static_cast<char>(block_type), static_cast<std::uint16_t>(block_number)),
        answer);
    if (result != OSTREL_OK) return result;
    result = s7::DecodeBlockInfoAnswer(answer, reference, record, security);
    if (result == OSTREL_OK)
        result =
            s7::CheckAnsweredBlock(record, s7::SubBlockTypeOf(block_type), static_cast<std::uint16_t>(block_number));
    // The record may already be filled when the check against the requested block fails, so it is
    // cleared again: the caller does not get another block's data.
    if (result != OSTREL_OK) {
        record = BlockRecord{};
        if (security != nullptr) *security = 0;
    }
    return s7::IsControllerError(result) ? result : Fail(result);
}

void Client::SetTimeBudget(std::chrono::milliseconds budget) {
    // Stored as a point in time, so successive calls use up one budget rather than each starting
    // it afresh.
    budget_end_ = Clock::now() + std::max(budget, std::chrono::milliseconds(0));
}

std::int32_t Client::SetParam(std::int32_t param, std::int32_t value) {
    const std::chrono::milliseconds bound{value};
    const bool bound_in_range = bound >= kShortestTimeout && bound <= kLongestTimeout;
    switch (param) {
        case OSTREL_PARAM_CONNECT_TIMEOUT:
            if (!bound_in_range) return OSTREL_ERR_INVALID_PARAM;
            connect_timeout_ = bound;
            return OSTREL_OK;
        case OSTREL_PARAM_REQUEST_TIMEOUT:
            if (!bound_in_range) return OSTREL_ERR_INVALID_PARAM;
            request_timeout_ = bound;
            return OSTREL_OK;
        case OSTREL_PARAM_MAX_JOBS:
            if (value < 1 || value > s7::kMaxRequestedJobs) return OSTREL_ERR_INVALID_PARAM;
            max_jobs_ = static_cast<std::uint16_t>(value);
            return OSTREL_OK;
        default: return OSTREL_ERR_INVALID_PARAM;  // OSTREL_PARAM_GRANTED_JOBS too: read only
    }
}

std::int32_t Client::GetParam(std::int32_t param, std::int32_t& value) const {
    value = 0;
    switch (param) {
        case OSTREL_PARAM_CONNECT_TIMEOUT: value = static_cast<std::int32_t>(connect_timeout_.count()); break;
        case OSTREL_PARAM_REQUEST_TIMEOUT: value = static_cast<std::int32_t>(request_timeout_.count()); break;
        case OSTREL_PARAM_MAX_JOBS: value = max_jobs_; break;
        // The smaller grant counts: 4 calling and 2 called give 2. Fail does not reset the grants,
        // hence the test for a connection.
        case OSTREL_PARAM_GRANTED_JOBS: value = connected_ ? std::min(granted_calling_, granted_called_) : 0; break;
        default: return OSTREL_ERR_INVALID_PARAM;
    }
    return OSTREL_OK;
}

Client::Wait Client::BoundedWait(std::chrono::milliseconds own_bound) const {
    Wait wait{Clock::now() + own_bound, own_bound};
    // With an own bound of 3000 ms and 500 ms of budget left, the wait ends after 500 ms and a
    // time-out is blamed on the budget; a tie counts as the budget too. own_bound stays 3000.
    if (budget_end_ && *budget_end_ <= wait.deadline) {
        wait.deadline = *budget_end_;
        wait.ended_by_budget = true;
    }
    return wait;
}

std::int32_t Client::TimeoutCause(std::int32_t result, const Wait& wait) {
    return wait.ended_by_budget && IsTimeout(result) ? OSTREL_ERR_TIME_BUDGET : result;
}

std::int32_t Client::EstablishConnection() {
    // The old connection goes first, even if the new address then proves unusable.
    Disconnect();
    auto endpoint = ParseEndpoint(address_);
    if (!endpoint) return OSTREL_ERR_TCP_RESOLVE;
    // One bound for the three steps; each names itself when it runs out.
    Wait wait = BoundedWait(connect_timeout_);
    if (wait.BudgetSpent()) return Fail(OSTREL_ERR_TIME_BUDGET);
    std::int32_t result = stream_->Open(*endpoint, wait.deadline);
    if (result == OSTREL_OK) result = iso_.Connect(local_tsap_, remote_tsap_, wait.deadline);
    if (result == OSTREL_OK) result = SetUpCommunication(wait.deadline);
    // connected_ is still false here, so Fail does not record a cause: after a failed attempt,
    // requests answer OSTREL_ERR_NOT_CONNECTED.
    if (result != OSTREL_OK) return Fail(TimeoutCause(result, wait), wait.own_bound);
    connected_ = true;
    return OSTREL_OK;
}

std::int32_t Client::SetUpCommunication(Deadline deadline) {
    std::uint16_t reference = NextPduReference();
    jobs_asked_ = max_jobs_;
    std::int32_t result =
        SendPdu(s7::BuildSetupCommunication(reference, s7::kRequestedPduLength, jobs_asked_), deadline);
    // Nothing is negotiated yet: the answer may be no longer than we proposed.
    std::vector<std::uint8_t> answer;
    if (result == OSTREL_OK) result = iso_.Receive(answer, s7::kRequestedPduLength, deadline);
    if (result == OSTREL_OK) TracePdu(OSTREL_TRACE_RECEIVED, answer);
    if (result == OSTREL_ERR_TCP_TIMEOUT) return OSTREL_ERR_S7_SETUP_TIMEOUT;
    if (result != OSTREL_OK) return result;
    s7::SetupCommunication setup;
    result = s7::ParseSetupCommunicationAck(answer, reference, setup);
    if (result != OSTREL_OK) return result;
    granted_calling_ = setup.max_amq_calling;
    granted_called_ = setup.max_amq_called;
    return s7::NegotiatePduLength(setup.pdu_length, negotiated_pdu_length_);
}

std::int32_t Client::Exchange(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer) {
    return ExchangeWithin(request, answer, BoundedWait(request_timeout_));
}

std::int32_t Client::ExchangeWithin(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                                    const Wait& wait) {
    if (!connected_) return NotConnectedResult();
    if (wait.BudgetSpent()) return Fail(OSTREL_ERR_TIME_BUDGET);
    std::int32_t result = SendPdu(request, wait.deadline);
    if (result == OSTREL_OK) result = ReceiveAnswer(answer, wait.deadline);
    return result == OSTREL_OK ? OSTREL_OK : Fail(TimeoutCause(result, wait), wait.own_bound);
}

std::int32_t Client::ReceiveAnswer(std::vector<std::uint8_t>& answer, Deadline deadline) {
    // Each push costs time, not a request: the deadline ends a stream of them.
    for (;;) {
        std::int32_t result = iso_.Receive(answer, negotiated_pdu_length_, deadline);
        if (result == OSTREL_OK) TracePdu(OSTREL_TRACE_RECEIVED, answer);
        if (result != OSTREL_OK || !s7::IsPushPdu(answer)) return result;
    }
}

void Client::SetExchangeTrace(OstrelExchangeTrace callback, void* context) {
    trace_ = callback;
    trace_context_ = callback != nullptr ? context : nullptr;
}

void Client::TracePdu(int direction, std::span<const std::uint8_t> pdu) const {
    // A PDU is at most a TPKT frame's payload: its size fits an int.
    if (trace_ != nullptr) trace_(trace_context_, direction, pdu.data(), static_cast<int>(pdu.size()));
}

std::int32_t Client::SendPdu(std::span<const std::uint8_t> request, Deadline deadline) {
    const std::int32_t result = iso_.Send(request, deadline);
    if (result == OSTREL_OK) TracePdu(OSTREL_TRACE_SENT, request);
    return result;
}

std::int32_t Client::Fail(std::int32_t result, std::chrono::milliseconds bound) {
    if (result == OSTREL_OK) return result;
    NoteBoundInForce(result, bound);
    // Only a failure's own 16-bit code fits into OSTREL_ERR_CLOSED_BY_FAILURE.
    if (connected_ && result > 0 && result <= 0xFFFF) {
        closed_by_ = result;
        closed_by_bound_ = bound;
    }
    stream_->Close();
    connected_ = false;
    negotiated_pdu_length_ = 0;
    return result;
}

std::int32_t Client::NotConnectedResult() const {
    if (closed_by_ == 0) return OSTREL_ERR_NOT_CONNECTED;
    NoteBoundInForce(closed_by_, closed_by_bound_);  // the cause's text names its own bound
    return OSTREL_ERR_CLOSED_BY_FAILURE | closed_by_;
}

std::uint16_t Client::NextPduReference() {
    ++pdu_reference_;
    // 0 is skipped when the 16-bit counter wraps: 65535 is followed by 1.
    if (pdu_reference_ == 0) pdu_reference_ = 1;
    return pdu_reference_;
}

}  // namespace ostrel
