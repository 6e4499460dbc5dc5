// A test's side of the wire: a plain TCP client that sends hand-written
// bytes to the simulator and reads what comes back, with time bounds.
#ifndef PLCSIM_TESTS_RAW_CLIENT_H
#define PLCSIM_TESTS_RAW_CLIENT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hex.h"
#include "plcsim/config.h"
#include "plcsim/requests.h"
#include "plcsim/server.h"

namespace plcsim_test {

using plcsim::Bytes;

using vondrik::test::FromHex;
using vondrik::test::ToHex;

// TPKT + COTP DT (EOT) around an S7 PDU given in hex.
Bytes DataFrame(const std::string& s7_pdu_hex);

// A COTP CR with the given TSAPs (2 bytes each), TPDU size 1024, source reference 0x000A.
Bytes ConnectionRequest(uint16_t calling_tsap, uint16_t called_tsap);

// The real STEP 7 requests: Setup communication (AmQ 1/1, PDU 480, ref 0x0200).
extern const char kSetupRequest[];
// Block info request for the given block type chars, number and PDU reference.
Bytes BlockInfoRequest(const std::string& type_chars, const std::string& number_chars, uint16_t pdu_reference);
Bytes ReadClockRequest(uint16_t pdu_reference);
// Read SZL for a list and index, and the follow-up that asks for the next
// part with the answer's sequence number.
Bytes SzlRequest(uint16_t pdu_reference, uint16_t szl_id, uint16_t szl_index);
Bytes FollowUpRequest(uint16_t pdu_reference, uint8_t sequence);
// The block lists: "list blocks", "list blocks of type" for a type given as
// sent ("0D" for SFC), and its follow-up.
Bytes ListBlocksRequest(uint16_t pdu_reference);
Bytes ListOfTypeRequest(const std::string& type_chars, uint16_t pdu_reference);
Bytes ListFollowUpRequest(uint16_t pdu_reference, uint8_t sequence);

// The S7 PDU of an answer frame (after TPKT and COTP DT).
Bytes S7Of(const Bytes& frame);

// A userdata answer's parameter fields and data (after the data item header).
struct Part {
    uint16_t pdu_reference = 0;
    uint8_t subfunction = 0;
    uint8_t sequence = 0;
    uint8_t data_unit_reference = 0;
    bool last = true;
    uint16_t error = 0;
    Bytes data;
};
Part PartOf(const Bytes& frame);

class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const Bytes& bytes);

    // One TPKT frame (by its length field); nullopt on end of stream, on a
    // length below a TPKT header, or when it does not arrive within the
    // bound. Once a frame came short (some of it, then nothing) or with a
    // broken length, the stream is out of step: every later ReadFrame is
    // nullopt at once, without reading past it.
    std::optional<Bytes> ReadFrame(int timeout_ms = 3000);

    // Up to `size` bytes, fewer when the stream ends or the bound passes.
    Bytes Read(size_t size, int timeout_ms = 3000);

    // True when the peer closes within the bound (data before it is dropped).
    bool WaitClosed(int timeout_ms = 3000);

    // True when neither data nor end of stream arrives within `ms`.
    bool QuietFor(int ms);

    // CR for rack 0 slot 2 as PG, then the real Setup communication; true when
    // both were answered.
    bool ConnectAndSetup();

private:
    int socket_ = -1;
    bool out_of_step_ = false;
};

// Sends a request and returns the answer's part (fails the test without one).
Part Ask(RawClient& client, const Bytes& request);

// A request as a real client sent it and the real controller's answer, whole
// frames in hex as captured.
struct RealExchange {
    const char* request;
    const char* answer;
};

// A captured session: the simulator configured as that controller, and what
// it must answer.
struct RealSession {
    const char* what;
    std::string config;
    std::vector<RealExchange> exchanges;
};

inline void PrintTo(const RealSession& session, std::ostream* os) { *os << session.what; }

// Sends each request in turn on a connected client; every answer must equal
// the real one byte for byte.
void ExpectRealAnswers(RawClient& client, const std::vector<RealExchange>& exchanges);

// A server on 127.0.0.1, any free port, configured from text.
std::unique_ptr<plcsim::Server> StartServer(const std::string& config_text);

}  // namespace plcsim_test

#endif
