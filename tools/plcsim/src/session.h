// One client connection: CR → CC (or refusal) → Setup communication →
// requests, each answer possibly disturbed by a configured fault. Requests
// open at the same time are worked on side by side, up to the jobs granted.
#ifndef PLCSIM_SESSION_H
#define PLCSIM_SESSION_H

#include <functional>
#include <optional>
#include <string>

#include "open_jobs.h"
#include "plcsim/config.h"
#include "plcsim/observer.h"
#include "plcsim/requests.h"
#include "socket_io.h"

namespace plcsim {

using LogSink = std::function<void(const std::string&)>;

struct SessionContext {
    const Config& config;
    Observer& observer;
    const StopSignal& stop;
    const LogSink& log;
};

class Session {
public:
    // `index` is the 0-based number of the TCP connection, for refuse-first.
    Session(SocketHandle socket, int index, std::string peer, SessionContext context);

    // Serves the connection until the client leaves, a fault ends it, the
    // input is garbage or the server stops. Shuts the socket down at the end
    // (the caller releases the handle).
    void Run();

private:
    bool Connect();
    bool AcceptsTsaps(const ConnectionRequest& request) const;
    void Serve();
    // Reads one request and opens its job; false when the connection ends.
    bool TakeRequest();
    // Sends the answers whose time has come; false when the connection ends.
    bool SendDueAnswers();
    int MillisecondsToNextAnswer() const;

    Bytes AnswerFor(const S7Request& request, const Fault* fault);
    Bytes SetupAnswer(const S7Request& request, uint16_t error);
    Bytes BlockInfoAnswer(const S7Request& request) const;
    Bytes ListBlocksAnswer(const S7Request& request) const;
    Bytes ListOfTypeAnswer(const S7Request& request);
    Bytes NextListPart(uint16_t pdu_reference);
    Bytes SzlAnswer(const S7Request& request);
    Bytes NextSzlPart(uint16_t pdu_reference);
    Bytes StartUploadAnswer(const S7Request& request);
    Bytes UploadAnswer(const S7Request& request);
    Bytes EndUploadAnswer(const S7Request& request);
    // The data unit reference of a new multi-part answer.
    uint8_t TakeDataUnit();

    std::optional<Bytes> ReadTpdu();
    std::optional<Bytes> ReadMessage();
    bool Deliver(const Bytes& frame, const Fault* fault);
    void Log(const std::string& text) const;

    SocketHandle socket_;
    int index_;
    std::string peer_;
    SessionContext context_;
    bool setup_done_ = false;
    uint8_t clock_sequence_ = 0;
    uint16_t granted_pdu_size_ = 0;
    // The smaller of the granted calling and called jobs: the requests the
    // client may have open.
    uint16_t granted_jobs_ = 1;
    OpenJobs jobs_;
    uint8_t next_data_unit_;
    // The rest of a long list, sent part by part on follow-up requests.
    Bytes szl_pending_;
    bool szl_multi_part_ = false;
    uint8_t szl_data_unit_ = 0;
    Bytes list_pending_;
    bool list_multi_part_ = false;
    uint8_t list_data_unit_ = 0;
    // The code that refuses the pending list's follow-up; 0 answers it.
    uint16_t list_follow_up_error_ = 0;
    // The upload open on this connection (between start and end upload):
    // its image and how much of it went out.
    struct OpenUpload {
        Bytes image;
        size_t sent = 0;
    };
    std::optional<OpenUpload> upload_;
};

}  // namespace plcsim

#endif
