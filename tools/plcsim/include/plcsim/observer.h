// What the simulator saw, kept for tests: counters, the last connection
// request and every S7 request. All members are safe to call from any thread.
#ifndef PLCSIM_OBSERVER_H
#define PLCSIM_OBSERVER_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plcsim/requests.h"

namespace plcsim {

struct ConnectionRequestRecord {
    Bytes calling_tsap;                // as sent in parameter 0xC1
    Bytes called_tsap;                 // as sent in parameter 0xC2
    std::optional<uint8_t> tpdu_size;  // exponent sent in parameter 0xC0
    uint16_t source_reference = 0;
    bool accepted = false;

    // The TSAPs as 16-bit values (0 when shorter than two bytes) and the
    // connection type, the called TSAP's first byte (0 when absent).
    uint16_t CallingTsap() const;
    uint16_t CalledTsap() const;
    uint8_t ConnectionType() const;
};

struct RequestRecord {
    RequestKind kind = RequestKind::OtherJob;
    uint16_t pdu_reference = 0;
    uint16_t requested_pdu_size = 0;      // Setup communication
    uint16_t requested_jobs_calling = 0;  // Setup communication: parallel jobs asked (max AmQ calling)
    uint16_t requested_jobs_called = 0;   // ... and max AmQ called
    std::string block_type_chars;         // block info, list blocks of type: "0A" as sent
    std::string block_number_chars;       // block info: "00020" as sent
    int block_number = -1;                // block info: the number, -1 when not five digits
    char filesystem = 0;                  // block info: 'A', 'B' or 'P' as sent
    uint16_t szl_id = 0;                  // read SZL: the list asked for (first request)
    uint16_t szl_index = 0;
    bool szl_follow_up = false;   // read SZL: a request for the next part
    bool list_follow_up = false;  // list blocks of type: a request for the next part
    // Parallel jobs: the 0-based TCP connection it came on, how many requests
    // were open on that connection when it arrived (itself included; open
    // means received and not yet answered), and whether that was more than
    // the Setup answer granted (the request is then dropped or the
    // connection closed, as `jobs` says).
    int connection = 0;
    int open_requests = 1;
    bool beyond_grant = false;
    uint32_t upload_id = 0;  // upload, end upload: the upload ID sent
};

struct Counters {
    int tcp_connections = 0;        // connections accepted by the listener
    int connection_requests = 0;    // COTP CRs decoded
    int connections_accepted = 0;   // answered with CC
    int connections_refused = 0;    // answered with DR or closed
    int disconnect_requests = 0;    // COTP DRs the client sent on a connection
    int connections_ended = 0;      // connections served to their end and closed
    int requests_beyond_grant = 0;  // requests that arrived while every granted job was open
    int uploads_started = 0;        // start uploads answered with an upload ID
    int uploads_ended = 0;          // end uploads of an open upload
    int uploads_refused_busy = 0;   // start uploads refused with 0x8304: another upload was open
};

class Observer {
public:
    // Counts a new TCP connection and returns its 0-based index.
    int CountTcpConnection();
    void RecordConnectionRequest(const ConnectionRequestRecord& record);
    void RecordRequest(const RequestRecord& record);
    void CountDisconnectRequest();
    void CountConnectionEnd();
    // Counts an upload started and returns its 0-based number (all
    // connections): what moves a DB's data from one upload to the next.
    uint32_t CountUploadStart();
    void CountUploadEnd();
    void CountUploadRefusedBusy();

    Counters GetCounters() const;
    std::optional<ConnectionRequestRecord> LastConnectionRequest() const;
    std::vector<RequestRecord> Requests() const;
    // The most requests that were open at once on one connection (0 before
    // the first request): a client that keeps to the grant never makes it
    // exceed the jobs granted.
    int MaxOpenRequests() const;

private:
    mutable std::mutex mutex_;
    Counters counters_;
    std::optional<ConnectionRequestRecord> last_connection_request_;
    std::vector<RequestRecord> requests_;
    int max_open_requests_ = 0;
};

}  // namespace plcsim

#endif
