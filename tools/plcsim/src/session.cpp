/*
 * Plays the controller's side of one client connection, from the connection request to the
 * shutdown of the socket. After the connection is accepted, a loop either reads a request, builds
 * its answer at once and queues it, or sends the queued answers that are due. Setup communication
 * must come first, because it fixes the PDU size and the number of open jobs that later requests
 * are held to. Long lists and uploads live on between requests as pending bytes, and follow-up
 * requests take the next part from them. Throughout, a helper that returns false ends the
 * connection.
 */
#include "session.h"

#include <algorithm>
#include <cstdio>

#include "answer_delivery.h"
#include "plcsim/block_lists.h"
#include "plcsim/frames.h"
#include "plcsim/szl.h"
#include "plcsim/uploads.h"
#include "s7_time.h"

namespace plcsim {
namespace {

constexpr uint16_t kOwnReference = 0x0003;            // what the real S7-300 put in its CC
constexpr size_t kMaxMessage = 65536;                 // reassembled S7 PDU
constexpr uint16_t kNotFound = 0xD209;                // "(at least) one of the given blocks not found"
constexpr uint16_t kBlockNameSyntax = 0xD201;         // "syntax error in block name"
constexpr uint16_t kParameterSyntax = 0xD202;         // "syntax error in function parameters"
constexpr uint16_t kNotImplemented = 0x8104;          // "service not implemented on the module"
constexpr uint16_t kInformationUnavailable = 0xD402;  // an SZL list or index the controller does not have
constexpr uint16_t kJobNotFound = 0xD0A5;             // "referenced job not found": a follow-up with nothing pending
constexpr size_t kUserdataAnswerOverhead = 26;        // header 10, parameter 12, data item header 4
constexpr uint16_t kNoParallelUpload = 0x8304;        // "no further parallel upload possible"
constexpr uint16_t kInvalidSequence = 0x8401;         // "invalid service sequence": no such upload open
constexpr uint16_t kNoPriorityClass = 0xD20C;         // an OB the CPU does not have, as the real S7-300 refused it
// Compared with the configured valid_level in StartUploadAnswer, where this level refuses uploads.
constexpr uint16_t kProtectionLevel3 = 3;

// Bytes 02 0A give "02 0A", and an empty sequence gives "-" so that a log line shows the gap. The
// buffer holds a space, two digits and the terminator.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", text.empty() ? "" : " ", b);
        text += buffer;
    }
    return text.empty() ? "-" : text;
}

// Several kinds share one target: a fault set for block lists hits both list requests, and one for
// uploads hits start, part and end alike.
FaultTarget TargetOf(RequestKind kind) {
    switch (kind) {
        case RequestKind::Setup: return FaultTarget::Setup;
        case RequestKind::BlockInfo: return FaultTarget::BlockInfo;
        case RequestKind::ListBlocks:
        case RequestKind::ListBlocksOfType: return FaultTarget::BlockList;
        case RequestKind::ReadClock: return FaultTarget::Clock;
        case RequestKind::ReadSzl: return FaultTarget::Szl;
        case RequestKind::StartUpload:
        case RequestKind::Upload:
        case RequestKind::EndUpload: return FaultTarget::Upload;
        default: return FaultTarget::Any;
    }
}

const char* NameOf(RequestKind kind) {
    switch (kind) {
        case RequestKind::Setup: return "setup";
        case RequestKind::BlockInfo: return "block info";
        case RequestKind::ListBlocks: return "list blocks";
        case RequestKind::ListBlocksOfType: return "list blocks of type";
        case RequestKind::ReadClock: return "read clock";
        case RequestKind::ReadSzl: return "read SZL";
        case RequestKind::StartUpload: return "start upload";
        case RequestKind::Upload: return "upload";
        case RequestKind::EndUpload: return "end upload";
        case RequestKind::OtherUserdata: return "other userdata";
        case RequestKind::OtherJob: return "other job";
    }
    return "?";
}

// Copies what the decoder found. The connection index and the open-job figures are not known here;
// TakeRequest adds them.
RequestRecord RecordOf(const S7Request& request) {
    RequestRecord record;
    record.kind = request.kind;
    record.pdu_reference = request.pdu_reference;
    record.requested_pdu_size = request.pdu_size;
    if (request.kind == RequestKind::Setup) {
        record.requested_jobs_calling = request.amq_calling;
        record.requested_jobs_called = request.amq_called;
    }
    record.block_type_chars = request.block_type_chars;
    record.block_number_chars = request.block_number_chars;
    record.filesystem = request.filesystem;
    record.upload_id = request.upload_id;
    // The number is copied only if it was really parsed. For a bad name the raw characters above
    // are the record of what was asked.
    if ((request.kind == RequestKind::BlockInfo || request.kind == RequestKind::StartUpload) &&
        request.name_status == BlockNameStatus::Valid) {
        record.block_number = request.block_number;
    }
    record.szl_id = request.szl_id;
    record.szl_index = request.szl_index;
    record.szl_follow_up = request.szl_follow_up;
    record.list_follow_up = request.list_follow_up;
    return record;
}

}  // namespace

// The index counts from 0 and is compared with refuse_first and silent_first; log lines show it
// plus one.
Session::Session(SocketHandle socket, int index, std::string peer, SessionContext context)
    : socket_(socket),
      index_(index),
      peer_(std::move(peer)),
      context_(context),
      jobs_(context.config.jobs),
      next_data_unit_(context.config.first_data_unit) {}

// A refused or failed connection takes the same way out as a served one, so each run counts
// exactly one connection end. Answers still queued when Serve returns are not sent.
void Session::Run() {
    if (Connect()) Serve();
    ShutdownSocket(socket_);
    context_.observer.CountConnectionEnd();
    Log("closed");
}

void Session::Log(const std::string& text) const {
    if (context_.log) context_.log("connection " + std::to_string(index_ + 1) + " (" + peer_ + "): " + text);
}

// Reads one TPKT frame and returns its payload; nullopt when the stream ends
// or does not hold TPKT frames.
std::optional<Bytes> Session::ReadTpdu() {
    uint8_t header[4];
    if (ReadExact(socket_, header, sizeof header, context_.stop) != IoResult::Ok) return std::nullopt;
    // The TPKT length is big-endian and includes its own 4 header bytes: 00 16 means 22 bytes, of
    // which 18 are still to be read.
    const size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
    // The lower limit must be tested before 4 is subtracted below, or a small length would wrap to
    // a huge payload size. Seven leaves at least 3 payload bytes.
    if (header[0] != 0x03 || length < 7) {
        Log("not a TPKT frame, closing");
        return std::nullopt;
    }
    Bytes payload(length - 4);
    if (ReadExact(socket_, payload.data(), payload.size(), context_.stop) != IoResult::Ok) return std::nullopt;
    return payload;
}

// Reads DT TPDUs until one carries EOT and returns the joined user data.
std::optional<Bytes> Session::ReadMessage() {
    Bytes message;
    for (;;) {
        std::optional<Bytes> tpdu = ReadTpdu();
        if (!tpdu) return std::nullopt;
        std::optional<DataUnit> unit = DecodeDataUnit(*tpdu);
        if (!unit) {
            // Both cases end the connection, but only a disconnect request is counted, so that an
            // orderly end can be told from a protocol error.
            const bool disconnect = ClassifyTpdu(*tpdu) == TpduKind::DisconnectRequest;
            if (disconnect) context_.observer.CountDisconnectRequest();
            Log(disconnect ? "client sent DR" : "unexpected TPDU, closing");
            return std::nullopt;
        }
        message.insert(message.end(), unit->user_data.begin(), unit->user_data.end());
        // Tested after each piece, so a client that never sets EOT cannot make the buffer grow
        // without end. Exactly 65536 bytes still pass.
        if (message.size() > kMaxMessage) {
            Log("message too long, closing");
            return std::nullopt;
        }
        if (unit->last) return message;
    }
}

// The result tells whether the connection goes on. The fault, if there is one, is applied while
// sending, so the frame passed in is already complete.
bool Session::Deliver(const Bytes& frame, const Fault* fault) {
    switch (DeliverAnswer(socket_, frame, fault, context_.stop)) {
        case AfterAnswer::Continue: return true;
        case AfterAnswer::Silence:
            Log("fault: silent from now on");
            // Returns only when the discarding is over, so Run does not shut the socket down
            // before that.
            DiscardUntilClosed(socket_, context_.stop);
            return false;
        case AfterAnswer::Close: return false;
    }
    // Reached only if the value matches none of the cases above; the connection then ends.
    return false;
}

bool Session::AcceptsTsaps(const ConnectionRequest& request) const {
    const Config& config = context_.config;
    const Bytes& called = request.called_tsap;
    // The second byte packs rack and slot: rack 0, slot 2 gives 0x02, and rack 1, slot 3 gives
    // 0x23. The first byte must be one of the configured connection types. The calling TSAP plays
    // no part here.
    if (config.accept_rack_slot && called.size() == 2 &&
        called[1] == static_cast<uint8_t>(config.rack << 5 | config.slot) &&
        std::count(config.connection_types.begin(), config.connection_types.end(), called[0]) > 0) {
        return true;
    }
    const Bytes& calling = request.calling_tsap;
    // Configured pairs are the second way in. They compare 16-bit values, so TSAPs of another
    // length cannot match.
    if (called.size() != 2 || calling.size() != 2) return false;
    const uint16_t local = static_cast<uint16_t>(calling[0] << 8 | calling[1]);
    const uint16_t remote = static_cast<uint16_t>(called[0] << 8 | called[1]);
    // Both halves must match within the same pair; a local value from one pair and a remote value
    // from another are refused. Without configured pairs the result is false.
    return std::any_of(config.tsap_pairs.begin(), config.tsap_pairs.end(),
                       [&](const TsapPair& pair) { return pair.local == local && pair.remote == remote; });
}

bool Session::Connect() {
    std::optional<Bytes> tpdu = ReadTpdu();
    if (!tpdu) return false;
    std::optional<ConnectionRequest> request = DecodeConnectionRequest(*tpdu);
    if (!request) {
        Log("first TPDU is no valid CR, closing");
        return false;
    }
    const Config& config = context_.config;
    // The first connections are refused whatever their TSAPs: with refuse_first at 2, those with
    // index 0 and 1.
    const bool refused_first = index_ < config.refuse_first;
    const bool accepted = !refused_first && AcceptsTsaps(*request);

    ConnectionRequestRecord record;
    record.calling_tsap = request->calling_tsap;
    record.called_tsap = request->called_tsap;
    record.tpdu_size = request->tpdu_size;
    record.source_reference = request->source_reference;
    record.accepted = accepted;
    // Recorded before a reply goes out, so refused and unanswered attempts appear too, and a
    // client that has its reply can rely on the record being there.
    context_.observer.RecordConnectionRequest(record);
    Log("CR calling TSAP " + Hex(request->calling_tsap) + ", called TSAP " + Hex(request->called_tsap) + ": " +
        (accepted        ? "accepted"
         : refused_first ? "refused (refuse-first)"
                         : "refused (TSAP)"));

    if (!accepted) {
        // With another refusal method nothing is sent and the client just sees the connection
        // close.
        if (config.refuse_with == RefuseMethod::DisconnectRequest) {
            Bytes dr = EncodeDisconnectRequest(request->source_reference, kOwnReference, config.refuse_reason);
            // The send result does not matter, since the connection ends either way.
            SendAll(socket_, dr.data(), dr.size(), context_.stop);
        }
        return false;
    }
    // Counts from the same index as refuse_first, and refusal is decided earlier. With
    // refuse_first 1 and silent_first 3, index 0 is refused and indexes 1 and 2 stay silent.
    if (index_ < config.silent_first) {
        // As "fault connect silent", for the first connections only.
        static const Fault kSilent{FaultTarget::Connect, std::nullopt, FaultMode::Silent, 0};
        Log("CR left unanswered (silent-first)");
        // The fixed fault takes the place of a configured connect fault, which is looked up only
        // for later connections.
        return Deliver(EncodeConnectionConfirm(*request, kOwnReference), &kSilent);
    }
    return Deliver(EncodeConnectionConfirm(*request, kOwnReference), FindFault(config, FaultTarget::Connect));
}

// Reads what arrives before sending answers that are due: a request that
// came before an answer went out was open at the same time as its request.
void Session::Serve() {
    for (;;) {
        // The wait is limited by the next send time, so a timeout means that a queued answer has
        // come due.
        switch (WaitReadable(socket_, context_.stop, MillisecondsToNextAnswer())) {
            case WaitResult::Readable:
                if (!TakeRequest()) return;
                break;
            case WaitResult::Timeout:
                if (!SendDueAnswers()) return;
                break;
            case WaitResult::Stopped:
            case WaitResult::Failed: return;
        }
    }
}

// -1 stands for an empty queue. The time is worked out afresh on each turn of the loop, as both
// new requests and sent answers change it.
int Session::MillisecondsToNextAnswer() const {
    std::optional<OpenJobs::Clock::time_point> next = jobs_.NextSendTime();
    if (!next) return -1;
    // Rounded up, so 0.4 ms left becomes 1. Rounding down would give 0, wake the loop before the
    // answer is due and make it spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - OpenJobs::Clock::now()).count();
    // An overdue answer would give a negative number, which could be taken for the -1 of an empty
    // queue, so it is raised to 0.
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

bool Session::TakeRequest() {
    std::optional<Bytes> message = ReadMessage();
    if (!message) return false;
    // Taken as soon as the message is complete, so the time spent on decoding and building the
    // answer is not added to the arrival time.
    const OpenJobs::Clock::time_point arrival = OpenJobs::Clock::now();
    std::optional<S7Request> request = DecodeS7Request(*message);
    if (!request) {
        Log("malformed S7 PDU, closing");
        return false;
    }
    RequestRecord record = RecordOf(*request);
    record.connection = index_;
    // Counts the queued answers plus this request. With 2 waiting and 2 granted jobs the figure is
    // 3, which is beyond the grant.
    record.open_requests = static_cast<int>(jobs_.Count()) + 1;
    // Before setup there is no grant to exceed, so the flag stays false and the setup check below
    // decides.
    record.beyond_grant = setup_done_ && record.open_requests > granted_jobs_;
    // Comes before the checks that follow, so requests that are dropped or end the connection are
    // recorded as well.
    context_.observer.RecordRequest(record);
    Log(std::string("request: ") + NameOf(request->kind));
    // A second setup on the same connection passes this test and sets the grants anew.
    if (request->kind != RequestKind::Setup && !setup_done_) {
        Log("request before Setup communication, closing");
        return false;
    }
    // Decided before faults are looked up, so a configured SZL fault has no effect with this
    // model.
    if (request->kind == RequestKind::ReadSzl && context_.config.model == Model::Logo) {
        Log("LOGO! drops the connection on a Read SZL request");
        return false;
    }
    if (record.beyond_grant) {
        const std::string what = "request beyond the " + std::to_string(granted_jobs_) + " granted job(s)";
        if (context_.config.jobs.close_on_excess) {
            Log(what + ", closing");
            return false;
        }
        Log(what + ": dropped, never answered");
        // A dropped request never enters the queue, so it takes no job away from those that come
        // later.
        return true;
    }
    // The list ID goes along for Read SZL only, which lets a fault apply to a single list.
    const Fault* fault =
        FindFault(context_.config, TargetOf(request->kind),
                  request->kind == RequestKind::ReadSzl ? std::optional(request->szl_id) : std::nullopt);
    // The answer is built now and merely sent later. Grants, pending parts and uploads therefore
    // change in the order in which requests arrive, whatever the delay. The fault is queued too
    // because Deliver applies it at send time.
    jobs_.Add(EncodeDataFrame(AnswerFor(*request, fault)), fault, arrival);
    return true;
}

bool Session::SendDueAnswers() {
    // The first failed delivery ends the connection, and the remaining due answers are dropped
    // with it.
    for (const OpenJobs::Answer& answer : jobs_.TakeDue(OpenJobs::Clock::now())) {
        if (!Deliver(answer.frame, answer.fault)) return false;
    }
    return true;
}

// Two fault modes change the content of an answer here, HeaderError and S7Error. With another mode
// the normal answer is built and the fault is left to Deliver.
Bytes Session::AnswerFor(const S7Request& request, const Fault* fault) {
    const uint16_t ref = request.pdu_reference;
    const bool s7_error = fault && fault->mode == FaultMode::S7Error;
    const uint16_t fault_code = fault ? static_cast<uint16_t>(fault->argument) : 0;
    // Returns before the request has any effect: a setup answered this way leaves setup_done_
    // unset, so the next ordinary request closes the connection.
    if (fault && fault->mode == FaultMode::HeaderError) return EncodeAckDataError(ref, fault_code);

    switch (request.kind) {
        // An S7 error is passed on instead of returned here, so the grants are still made and the
        // session counts as set up.
        case RequestKind::Setup: return SetupAnswer(request, s7_error ? fault_code : 0);
        case RequestKind::BlockInfo:
            if (s7_error) return EncodeUserdataError(ref, kGroupBlockFunctions, kSubfunctionBlockInfo, fault_code);
            return BlockInfoAnswer(request);
        case RequestKind::ListBlocks:
            if (s7_error) return EncodeListError(ref, kSubfunctionListBlocks, fault_code);
            return ListBlocksAnswer(request);
        case RequestKind::ListBlocksOfType:
            if (s7_error) return EncodeListError(ref, kSubfunctionListBlocksOfType, fault_code);
            return ListOfTypeAnswer(request);
        case RequestKind::ReadClock: {
            if (s7_error) return EncodeUserdataError(ref, kGroupTimeFunctions, kSubfunctionReadClock, fault_code);
            // Runs from 1 to 255 and back to 1, so 0 is never sent. An answer with an S7 error
            // does not use up a number.
            clock_sequence_ = static_cast<uint8_t>(clock_sequence_ == 0xFF ? 1 : clock_sequence_ + 1);
            return EncodeClockAnswer(ref, clock_sequence_, EncodeClockBytes(context_.config.clock, HostLocalTime()));
        }
        case RequestKind::ReadSzl:
            if (s7_error) return EncodeSzlError(ref, context_.config.szl.sequence, fault_code);
            return SzlAnswer(request);
        case RequestKind::StartUpload:
            if (s7_error) return EncodeAckError(ref, fault_code);
            return StartUploadAnswer(request);
        case RequestKind::Upload:
            // The upload position stays where it was, so the next good request gets the part that
            // this one asked for.
            if (s7_error) return EncodeAckError(ref, fault_code);
            return UploadAnswer(request);
        case RequestKind::EndUpload:
            // The upload stays open after this error, and a new start upload is refused as busy
            // until an end upload succeeds.
            if (s7_error) return EncodeAckError(ref, fault_code);
            return EndUploadAnswer(request);
        case RequestKind::OtherUserdata:
            return EncodeUserdataError(ref, request.function_group, request.subfunction,
                                       s7_error ? fault_code : kNotImplemented);
        // Leaves the switch for the general error below, which uses the fault's code if there is
        // one.
        case RequestKind::OtherJob: break;
    }
    return EncodeAckDataError(ref, s7_error ? fault_code : kNotImplemented);
}

// Grants the smaller of the requested and the configured PDU size, and for
// calling and called each the smaller of the jobs asked and those allowed (at
// least one).
Bytes Session::SetupAnswer(const S7Request& request, uint16_t error) {
    const Config& config = context_.config;
    setup_done_ = true;
    // A requested size of 0 is taken as no wish and gets the configured size. Otherwise a request
    // for 480 with 240 configured ends at 240.
    const uint16_t requested = request.pdu_size == 0 ? config.pdu_size : request.pdu_size;
    granted_pdu_size_ = std::min(requested, config.pdu_size);
    // With max_jobs at 4, asking for 8 gives 4 and asking for 0 gives 1. The lower limit also
    // holds if max_jobs is 0.
    auto grant = [&](uint16_t asked) { return std::max<uint16_t>(1, std::min(asked, config.jobs.max_jobs)); };
    const uint16_t calling = grant(request.amq_calling);
    const uint16_t called = grant(request.amq_called);
    // The client is held to the smaller of the two grants: 4 calling and 2 called allow 2 open
    // requests.
    granted_jobs_ = std::min(calling, called);
    Log("setup: PDU " + std::to_string(granted_pdu_size_) + ", jobs " + std::to_string(calling) + "/" +
        std::to_string(called) + " granted");
    return EncodeSetupAck(request.pdu_reference, calling, called, granted_pdu_size_, error);
}

// The order of the checks decides which error a client sees when several apply: model, parameter
// form, name syntax, existence, then the error configured for the block itself.
Bytes Session::BlockInfoAnswer(const S7Request& request) const {
    const uint16_t ref = request.pdu_reference;
    auto error = [ref](uint16_t code) {
        return EncodeUserdataError(ref, kGroupBlockFunctions, kSubfunctionBlockInfo, code);
    };
    if (RefusesBlockFunctions(context_.config.model)) return error(kNotImplemented);
    if (request.name_status == BlockNameStatus::BadParameters) return error(kParameterSyntax);
    if (request.name_status == BlockNameStatus::SyntaxError) return error(kBlockNameSyntax);
    const BlockInfo* block = FindBlock(context_.config, request.sub_block_type, request.block_number);
    if (!block) return error(kNotFound);
    if (block->info_error != 0) return error(block->info_error);
    return EncodeBlockInfoAnswer(ref, *block);
}

Bytes Session::ListBlocksAnswer(const S7Request& request) const {
    const uint16_t ref = request.pdu_reference;
    if (RefusesBlockFunctions(context_.config.model))
        return EncodeListError(ref, kSubfunctionListBlocks, kNotImplemented);
    // Any value other than 0 replaces the whole answer. This list goes out in one piece, so
    // nothing is kept for later.
    const uint16_t refused = context_.config.lists.counts_error;
    if (refused != 0) return EncodeListError(ref, kSubfunctionListBlocks, refused);
    return EncodeListBlocksAnswer(ref, context_.config.blocks);
}

// The first request builds the whole list and sends its first part. Follow-ups only cut further
// parts from list_pending_, so they need neither the type nor the configuration again.
Bytes Session::ListOfTypeAnswer(const S7Request& request) {
    const uint16_t ref = request.pdu_reference;
    auto error = [ref](uint16_t code) { return EncodeListError(ref, kSubfunctionListBlocksOfType, code); };
    if (request.list_follow_up) {
        // A wrong sequence number is refused without touching the pending bytes, so a correct
        // follow-up can still continue the list.
        if (list_pending_.empty() || request.sequence != kListOfTypeSequence) return error(kJobNotFound);
        if (list_follow_up_error_ != 0) {
            // Broken off: the rest of the list is gone, as the job is.
            list_pending_.clear();
            // The code is split into high and low byte for Hex, so 0xD209 is logged as "D2 09".
            Log("list of type: follow-up refused with " +
                Hex(Bytes{static_cast<uint8_t>(list_follow_up_error_ >> 8),
                          static_cast<uint8_t>(list_follow_up_error_ & 0xFF)}));
            return error(list_follow_up_error_);
        }
        return NextListPart(ref);
    }
    // A new request abandons what was left of an earlier long list.
    list_pending_.clear();
    // Reset before the checks below, so even a new request that gets refused ends the earlier list
    // and its follow-up error.
    list_multi_part_ = false;
    list_follow_up_error_ = 0;
    const Config& config = context_.config;
    if (RefusesBlockFunctions(config.model)) return error(kNotImplemented);
    if (config.lists.of_type_error != 0) return error(config.lists.of_type_error);
    if (request.name_status == BlockNameStatus::BadParameters) return error(kParameterSyntax);
    if (request.name_status == BlockNameStatus::SyntaxError) return error(kBlockNameSyntax);
    for (const auto& [type, code] : config.lists.type_errors) {
        if (type == request.sub_block_type) return error(code);
    }
    list_pending_ = EncodeBlockListEntries(config.blocks, request.sub_block_type);
    // An empty result means no block of this type. It must be caught here, since an empty pending
    // list also means that no list is open.
    if (list_pending_.empty()) return error(kNoBlockAvailable);
    // Only remembered now: the first part goes out normally and the error strikes at the first
    // follow-up. If the list fits in one part, it never shows.
    list_follow_up_error_ = config.lists.follow_up_error;
    for (const auto& [type, code] : config.lists.follow_up_errors) {
        // A code for this type overrides the general one. The loop runs on, so the last matching
        // entry wins.
        if (type == request.sub_block_type) list_follow_up_error_ = code;
    }
    return NextListPart(ref);
}

// As many whole entries as the real CPU puts in one part at the negotiated
// PDU size. Parts of one long list share a data unit reference other than 0.
Bytes Session::NextListPart(uint16_t pdu_reference) {
    const size_t length = std::min(ListPartSize(granted_pdu_size_), list_pending_.size());
    const Bytes part(list_pending_.begin(), list_pending_.begin() + static_cast<long>(length));
    list_pending_.erase(list_pending_.begin(), list_pending_.begin() + static_cast<long>(length));
    const bool last = list_pending_.empty();
    // A data unit reference is drawn only when the first part does not finish the list. The flag
    // then stays set, so the final part carries the same reference.
    if (!last && !list_multi_part_) {
        list_multi_part_ = true;
        list_data_unit_ = TakeDataUnit();
    }
    return EncodeListOfTypePart(pdu_reference, list_multi_part_ ? list_data_unit_ : 0, last, part);
}

// Hands out the current number and moves on, going from 0xFF to 1, because 0 marks an answer that
// is not split.
uint8_t Session::TakeDataUnit() {
    const uint8_t unit = next_data_unit_;
    next_data_unit_ = static_cast<uint8_t>(unit == 0xFF ? 1 : unit + 1);
    return unit;
}

Bytes Session::SzlAnswer(const S7Request& request) {
    const uint16_t ref = request.pdu_reference;
    const uint8_t sequence = context_.config.szl.sequence;
    if (request.szl_follow_up) {
        // This error repeats the sequence number from the request, unlike the others here, which
        // use the configured one. A mismatch leaves the pending bytes in place.
        if (szl_pending_.empty() || request.sequence != sequence) {
            return EncodeSzlError(ref, request.sequence, kJobNotFound);
        }
        return NextSzlPart(ref);
    }
    // A new request abandons what was left of an earlier long list.
    szl_pending_.clear();
    szl_multi_part_ = false;
    // Must come before ID and index are used, as the decoder leaves them unset for a malformed
    // data item.
    if (!request.szl_valid) return EncodeSzlError(ref, sequence, kParameterSyntax);
    const SzlSetting& szl = context_.config.szl;
    // A configured refusal wins over the list's content, even if the list exists.
    for (const auto& [id, code] : szl.refused) {
        if (id == request.szl_id) return EncodeSzlError(ref, sequence, code);
    }
    const std::array<uint8_t, 10> clock = EncodeClockBytes(context_.config.clock, HostLocalTime());
    std::array<uint8_t, 8> timestamp{};
    // Ten clock bytes less the first two leave 8, exactly the size of the timestamp.
    std::copy(clock.begin() + 2, clock.end(), timestamp.begin());  // without reserved byte and century
    std::optional<Bytes> list = EncodeSzlList(szl, timestamp, request.szl_id, request.szl_index);
    // Only a missing list is an error. An empty one would go out as a single, last part without
    // data.
    if (!list) return EncodeSzlError(ref, sequence, kInformationUnavailable);
    szl_pending_ = std::move(*list);
    return NextSzlPart(ref);
}

// As much of the pending list as one answer carries: what the negotiated PDU
// leaves after the headers, or the configured part size when smaller. Parts
// of one long list share a data unit reference other than 0, as real CPUs do;
// SZL lists and block lists draw it from one counter per connection.
Bytes Session::NextSzlPart(uint16_t pdu_reference) {
    // The comparison keeps the unsigned subtraction from wrapping with a very small PDU; the room
    // is then just the list header. For sizes above that limit, a PDU of 240 leaves 214 bytes, so
    // a 500-byte list goes out as 214, 214 and 72.
    size_t room = granted_pdu_size_ > kUserdataAnswerOverhead + kSzlHeaderSize
                      ? granted_pdu_size_ - kUserdataAnswerOverhead
                      : kSzlHeaderSize;
    const uint16_t part_size = context_.config.szl.part_size;
    // The configured part size can only lower the room, and 0 means that none is set.
    if (part_size != 0 && part_size < room) room = part_size;
    const size_t length = std::min(room, szl_pending_.size());
    const Bytes part(szl_pending_.begin(), szl_pending_.begin() + static_cast<long>(length));
    szl_pending_.erase(szl_pending_.begin(), szl_pending_.begin() + static_cast<long>(length));
    const bool last = szl_pending_.empty();
    // Drawn once per list at its first unfinished part, then reused up to the last one.
    if (!last && !szl_multi_part_) {
        szl_multi_part_ = true;
        szl_data_unit_ = TakeDataUnit();
    }
    return EncodeSzlAnswerPart(pdu_reference, context_.config.szl.sequence, szl_multi_part_ ? szl_data_unit_ : 0, last,
                               part);
}

// Refusals come as the real S7-300 sent its one: an Ack with the error in
// its header. One upload may be open on a connection at a time.
Bytes Session::StartUploadAnswer(const S7Request& request) {
    const uint16_t ref = request.pdu_reference;
    const Config& config = context_.config;
    if (RefusesBlockFunctions(config.model)) return EncodeAckError(ref, kNotImplemented);
    // Tested before the name, so a second start upload is counted as busy even if its name is
    // malformed.
    if (upload_) {
        context_.observer.CountUploadRefusedBusy();
        Log("start upload while another upload is open: refused");
        return EncodeAckError(ref, kNoParallelUpload);
    }
    if (request.name_status == BlockNameStatus::BadParameters) return EncodeAckError(ref, kParameterSyntax);
    if (request.name_status == BlockNameStatus::SyntaxError) return EncodeAckError(ref, kBlockNameSyntax);
    // Comes before the lookup, so at this level a well-formed request gets the same error whether
    // or not the block exists.
    if (config.szl.valid_level == kProtectionLevel3) return EncodeAckError(ref, config.protection_upload_error);
    const BlockInfo* block = FindBlock(config, request.sub_block_type, request.block_number);
    // Another file system letter is treated like a missing block. For type 0x08 the code differs
    // from that for other types.
    if (!block || request.filesystem != 'A') {
        return EncodeAckError(ref, request.sub_block_type == 0x08 ? kNoPriorityClass : kNotFound);
    }
    if (block->upload_error != 0) return EncodeAckError(ref, block->upload_error);
    // The start is counted only here, after the refusals, and the count goes into the image. The
    // image is kept whole for the upload's lifetime, with the position starting at 0.
    upload_ = OpenUpload{EncodeBlockImage(*block, context_.observer.CountUploadStart()), 0};
    return EncodeStartUploadAnswer(ref, kUploadId, upload_->image.size());
}

// Parts of the negotiated PDU less 18 bytes, "more" on every part but the last.
Bytes Session::UploadAnswer(const S7Request& request) {
    const uint16_t ref = request.pdu_reference;
    if (request.name_status != BlockNameStatus::Valid) return EncodeAckError(ref, kParameterSyntax);
    if (!upload_ || request.upload_id != kUploadId) return EncodeAckError(ref, kInvalidSequence);
    // With a PDU no larger than the overhead, a single byte is sent per part, so the upload still
    // moves forward. A PDU of 240 leaves 222: an image of 500 bytes goes out as 222, 222 and 56.
    const size_t room =
        granted_pdu_size_ > kUploadAnswerOverhead ? granted_pdu_size_ - kUploadAnswerOverhead : size_t{1};
    // The position never passes the image's end, so the subtraction cannot wrap. A further request
    // after the last part gets an empty one without "more".
    const size_t length = std::min(room, upload_->image.size() - upload_->sent);
    const auto first = upload_->image.begin() + static_cast<long>(upload_->sent);
    const Bytes part(first, first + static_cast<long>(length));
    // Moves on when the answer is built, not when it is sent, so a second request that arrives
    // meanwhile gets the following part.
    upload_->sent += length;
    return EncodeUploadAnswer(ref, upload_->sent < upload_->image.size(), part);
}

Bytes Session::EndUploadAnswer(const S7Request& request) {
    const uint16_t ref = request.pdu_reference;
    if (request.name_status != BlockNameStatus::Valid) return EncodeAckError(ref, kParameterSyntax);
    if (!upload_ || request.upload_id != kUploadId) return EncodeAckError(ref, kInvalidSequence);
    // Frees the connection for the next start upload. The client may end early; whether all parts
    // were fetched is not checked.
    upload_.reset();
    context_.observer.CountUploadEnd();
    return EncodeEndUploadAnswer(ref);
}

}  // namespace plcsim
