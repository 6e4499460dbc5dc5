// One S7 client: its settings, its connection and the requests the library
// offers. Not thread-safe; one thread uses a client at a time.
#ifndef OSTREL_CLIENT_H
#define OSTREL_CLIENT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "iso_transport.h"
#include "ostrel.h"
#include "timeouts.h"

namespace ostrel {

// Calling TSAP of a rack/slot connection, as real engineering tools send it.
inline constexpr std::uint16_t kRackSlotLocalTsap = 0x0100;

// The remote TSAP of a rack/slot connection: connection type in the high
// byte, rack * 32 + slot in the low byte. OSTREL_ERR_INVALID_CONN_TYPE or
// OSTREL_ERR_INVALID_RACK_SLOT when a value does not fit its bits.
std::int32_t RackSlotTsap(std::uint16_t connection_type, std::int32_t rack, std::int32_t slot,
                          std::uint16_t& remote_tsap);

class Client {
public:
    // A client that talks TCP.
    Client();
    // A client over another byte stream, never null (an in-memory controller
    // in tests and fuzz targets).
    explicit Client(std::unique_ptr<ByteStream> stream);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::int32_t SetConnectionType(std::uint16_t connection_type);
    std::int32_t ConnectTo(std::string_view address, std::int32_t rack, std::int32_t slot);
    std::int32_t SetConnectionParams(std::string_view address, std::uint16_t local_tsap, std::uint16_t remote_tsap);
    std::int32_t Connect();
    void Disconnect();
    bool Connected();
    std::int32_t GetPduLength(std::int32_t& requested, std::int32_t& negotiated) const;
    std::int32_t ReadClock(PlcTime& time);
    // `security` (optional) receives the block's security field.
    std::int32_t ReadBlockInfo(std::int32_t block_type, std::int32_t block_number, BlockRecord& record,
                               std::int32_t* security = nullptr);
    // One system status list, all its parts joined (client_szl.cpp).
    std::int32_t ReadSzl(std::uint16_t szl_id, std::uint16_t szl_index, std::vector<std::uint8_t>& list);
    // The block lists (client_lists.cpp): the count of each type, and the
    // blocks of one type in the order sent (empty for an empty type), with
    // the parts taken in before the call ended (above 0 with a refusal: the
    // controller broke the list off after them).
    std::int32_t ListBlocks(BlockCounts& counts);
    std::int32_t ListBlocksOfType(std::int32_t block_type, std::vector<BlockListEntry>& entries, std::size_t& parts);
    // Block information of many blocks, several requests open at once
    // (client_jobs.cpp). Every job gets a result; see Cli_GetAgBlockInfoMany.
    std::int32_t ReadBlockInfoMany(std::span<BlockInfoJob> jobs);
    // A block's whole image by upload (client_upload.cpp): at most
    // `capacity` bytes, else OSTREL_ERR_BUFFER_TOO_SMALL with `needed` set;
    // see Cli_ReadBlockImage.
    std::int32_t ReadBlockImage(std::int32_t block_type, std::int32_t block_number, std::size_t capacity,
                                std::vector<std::uint8_t>& image, std::size_t& needed);
    // From now on every wait ends no later than `budget` from now, besides
    // its own bound; zero or less: the budget is spent already.
    void SetTimeBudget(std::chrono::milliseconds budget);
    // Every S7 PDU sent and received from now on goes to `callback` (null:
    // none); see Cli_SetExchangeTrace.
    void SetExchangeTrace(OstrelExchangeTrace callback, void* context);
    // Client parameters (OSTREL_PARAM_*): OSTREL_ERR_INVALID_PARAM for an
    // unknown or read-only one or a value out of range.
    std::int32_t SetParam(std::int32_t param, std::int32_t value);
    std::int32_t GetParam(std::int32_t param, std::int32_t& value) const;

private:
    // When one wait gives up: at its own bound or earlier, at the end of the
    // time budget.
    struct Wait {
        Deadline deadline;
        std::chrono::milliseconds own_bound{0};
        bool ended_by_budget = false;  // the budget ends before the own bound
        bool BudgetSpent() const { return ended_by_budget && Clock::now() >= deadline; }
    };
    Wait BoundedWait(std::chrono::milliseconds own_bound) const;
    // A time-out that the budget caused becomes OSTREL_ERR_TIME_BUDGET.
    static std::int32_t TimeoutCause(std::int32_t result, const Wait& wait);

    std::int32_t EstablishConnection();
    std::int32_t SetUpCommunication(Deadline deadline);
    // One request and its answer within the request bound.
    std::int32_t Exchange(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer);
    // One request and its answer within a wait shared by several exchanges.
    std::int32_t ExchangeWithin(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                                const Wait& wait);
    // The next answer from the controller, passing over pushes it sends on
    // its own (they answer nothing).
    std::int32_t ReceiveAnswer(std::vector<std::uint8_t>& answer, Deadline deadline);
    // One userdata request whose answer may come in parts (client_parts.cpp):
    // sends the request `first_request` builds for a PDU reference, and for
    // every part that says more follows the follow-up of its function, all
    // within one request bound; hands each part's payload to `take`. Parts of
    // one answer must share their data unit reference, and there are at most
    // kMaxAnswerParts of them; otherwise `inconsistent`. A controller's
    // refusal comes back as it is (the connection stays); every other failure
    // closes the connection.
    std::int32_t ReadAllParts(const std::function<std::vector<std::uint8_t>(std::uint16_t)>& first_request,
                              std::uint8_t function_group, std::uint8_t subfunction, std::int32_t inconsistent,
                              const std::function<std::int32_t(std::span<const std::uint8_t>, bool)>& take);
    // A request the window may send: its bytes, built for the PDU reference
    // the window gave, and the tag its caller knows it by.
    struct WindowRequest {
        std::vector<std::uint8_t> bytes;
        std::size_t tag = 0;
    };
    // Gives the request to send next with `reference`, or false when none
    // is due now (a later answer may make one due).
    using NextRequest = std::function<bool(std::uint16_t reference, WindowRequest& request)>;
    // Takes the answer to the request `tag`, sent with `reference`:
    // OSTREL_OK goes on; anything else ends the window with that failure.
    using TakeAnswer =
        std::function<std::int32_t(std::size_t tag, std::uint16_t reference, std::span<const std::uint8_t> answer)>;
    // The request window (client_window.cpp): up to `window` requests open
    // at once, each with the request bound from its sending (or what is left
    // of the time budget); answers matched to their requests by PDU
    // reference, whatever their order, pushes passed over. OSTREL_OK when
    // `next` has nothing more and no request is open. Any failure (transport,
    // bound, budget, an answer to no open request, or what `take` returned)
    // closes the connection and is returned; `unfinished` then holds the tags
    // of the requests open or about to be sent.
    std::int32_t RunRequestWindow(std::size_t window, const NextRequest& next, const TakeAnswer& take,
                                  std::vector<std::size_t>& unfinished);
    // The requests a connection may have open at once: the smaller of the
    // granted calling and called jobs, never more than asked, at least one.
    std::size_t GrantedWindow() const;
    // Closes the connection after a transport or protocol failure: the stream
    // can no longer be trusted to be in step. A time-out's text names
    // `bound`, the bound that ran out. A connection that was up remembers
    // the failure, so that later calls can say why it is gone.
    std::int32_t Fail(std::int32_t result, std::chrono::milliseconds bound = {});
    // What a call that needs the connection gives without one:
    // OSTREL_ERR_CLOSED_BY_FAILURE | the failure that closed it, else
    // OSTREL_ERR_NOT_CONNECTED.
    std::int32_t NotConnectedResult() const;
    std::uint16_t NextPduReference();
    // Hands a PDU that went out or came in whole to the exchange trace.
    void TracePdu(int direction, std::span<const std::uint8_t> pdu) const;
    // Sends one request and traces it once it went out.
    std::int32_t SendPdu(std::span<const std::uint8_t> request, Deadline deadline);

    std::unique_ptr<ByteStream> stream_;  // before iso_, which refers to it
    iso::IsoTransport iso_{*stream_};
    std::string address_;
    std::uint16_t connection_type_ = OSTREL_CONNTYPE_PG;
    std::uint16_t local_tsap_ = kRackSlotLocalTsap;
    std::uint16_t remote_tsap_ = 0;
    bool connected_ = false;
    std::uint16_t negotiated_pdu_length_ = 0;
    std::uint16_t pdu_reference_ = 0;
    std::optional<Deadline> budget_end_;  // none until SetTimeBudget
    std::chrono::milliseconds connect_timeout_ = kDefaultConnectTimeout;
    std::chrono::milliseconds request_timeout_ = kDefaultRequestTimeout;
    std::uint16_t max_jobs_ = 1;    // to ask for in the next setup communication
    std::uint16_t jobs_asked_ = 1;  // asked for in the current connection's
    std::uint16_t granted_calling_ = 0;
    std::uint16_t granted_called_ = 0;
    // The failure that closed the connection last (0: none since the caller
    // connected or disconnected), and the bound it ran out of if it was a
    // time-out.
    std::int32_t closed_by_ = 0;
    std::chrono::milliseconds closed_by_bound_{0};
    OstrelExchangeTrace trace_ = nullptr;
    void* trace_context_ = nullptr;
};

}  // namespace ostrel

#endif
