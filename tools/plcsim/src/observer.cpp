#include "plcsim/observer.h"

namespace plcsim {
namespace {

// A TSAP shorter than two bytes reads as 0; 01 02 reads as 0x0102.
uint16_t First16(const Bytes& tsap) { return tsap.size() < 2 ? 0 : static_cast<uint16_t>(tsap[0] << 8 | tsap[1]); }

}  // namespace

uint16_t ConnectionRequestRecord::CallingTsap() const { return First16(calling_tsap); }
uint16_t ConnectionRequestRecord::CalledTsap() const { return First16(called_tsap); }
uint8_t ConnectionRequestRecord::ConnectionType() const { return called_tsap.empty() ? 0 : called_tsap[0]; }

int Observer::CountTcpConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns the count before this connection, so the first one gets 0.
    return counters_.tcp_connections++;
}

void Observer::RecordConnectionRequest(const ConnectionRequestRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.connection_requests;
    // Every request lands in exactly one of the two, so together they add up to
    // connection_requests.
    ++(record.accepted ? counters_.connections_accepted : counters_.connections_refused);
    last_connection_request_ = record;
}

void Observer::CountDisconnectRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.disconnect_requests;
}

void Observer::CountConnectionEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.connections_ended;
}

uint32_t Observer::CountUploadStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(counters_.uploads_started++);
}

void Observer::CountUploadEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.uploads_ended;
}

void Observer::CountUploadRefusedBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.uploads_refused_busy;
}

void Observer::RecordRequest(const RequestRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(record);
    if (record.open_requests > max_open_requests_) max_open_requests_ = record.open_requests;
    if (record.beyond_grant) ++counters_.requests_beyond_grant;
}

int Observer::MaxOpenRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return max_open_requests_;
}

Counters Observer::GetCounters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::optional<ConnectionRequestRecord> Observer::LastConnectionRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_connection_request_;
}

std::vector<RequestRecord> Observer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace plcsim
