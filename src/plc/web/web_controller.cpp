/*
 * Answers the controller interface over the web API's JSON-RPC calls, turning each answer into a
 * value or an outcome that says why there is none. The session opens once, on the first Open, and
 * its facts are kept for the controller's life. A reading copies those facts, queues the methods
 * it wants in a Batch, sends it, logs out at once, and only then decodes the stored replies, so
 * the order is Add, Send, Close, Take. The health reading needs two batches, because the second
 * asks for what the first one counted and listed. Where a user logged in, the reading also carries
 * a record of its own session, taken from reads added to its last batch. The interface's older
 * queries are answered with a fixed NotOffered failure and send nothing.
 */
#include "plc/web/web_controller.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "plc/web/jsonrpc_session.h"
#include "plc/web/web_answers.h"

namespace vondrik {

namespace {

using nlohmann::json;

// The hardware identifiers of a standard (non-redundant) CPU and of the
// station it sits in.
constexpr std::uint32_t kCpuHwid = 49;
constexpr std::uint32_t kStationHwid = 32;

// The most diagnostic entries one run asks for (buffers hold 50 to 3200),
// and the most modules whose state it reads.
constexpr std::uint64_t kMostDiagnosticEntries = 10000;
constexpr std::size_t kMostModules = 64;

// The syslog lines a posture run reads: the newest of them.
constexpr int kSyslogLines = 50;

// The language asked for where the run needs one before it knows the
// project's (the count of entries does not depend on it).
constexpr std::string_view kFallbackLanguage = "en-US";

// The right a method needs, as far as the sources say or suggest (most are
// not documented; the controller's refusal says the rest).
std::string_view RightOf(std::string_view method) {
    if (method == "PlcProgram.Browse") return "read_value";
    if (method == "Syslog.Browse") return "read_syslog";
    return "read_diagnostics";
}

// Builds the outcome without any call, yet with asked set and the kMethodNotFound code, so that a
// skipped method reads like one the controller refused as unknown. The argument is only put into
// the text, so ReadPosture can pass a phrase instead of a method name.
ListOutcome NotOfferedOutcome(const std::string& method) {
    ListOutcome outcome;
    outcome.asked = true;
    ControllerFailure failure;
    failure.kind = ControllerFailureKind::NotOffered;
    failure.routeCode = static_cast<std::int32_t>(kMethodNotFound);
    failure.problemText = method + " not offered by this firmware";
    failure.errorText = "Web API: " + failure.problemText;
    outcome.failure = failure;
    outcome.problem = failure.problemText;
    return outcome;
}

// The outcome of a call that gave no result: a refusal of the right names
// the user and the right, so that the message can say what to change.
ListOutcome FailedOutcome(const std::string& method, const JsonRpcReply& reply, const std::string& user) {
    ListOutcome outcome;
    outcome.asked = true;
    outcome.failure = reply.failure;
    // Only the refusal of a right rewrites the failure's own text as well. The other two branches
    // leave the failure as the session gave it and set just the outcome's problem. The assignment
    // through outcome.failure relies on a reply with this error code also carrying a failure.
    if (reply.errorCode == kPermissionDenied) {
        outcome.problem =
            "permission denied (error 2): " + (user.empty() ? std::string("the anonymous user") : "the user " + user) +
            " lacks the right " + std::string(RightOf(method));
        outcome.failure->problemText = outcome.problem;
    } else if (reply.errorCode == kMethodNotFound) {
        outcome.problem = method + " not offered by this firmware";
    } else {
        outcome.problem = reply.failure ? reply.failure->problemText : "no answer";
    }
    return outcome;
}

// A batch of the reads the firmware offers; the others are answered
// "not offered" without being sent.
class Batch {
public:
    Batch(const std::vector<std::string>& methods, std::string user) : methods_(methods), user_(std::move(user)) {}

    // The call's index, or -1 when the firmware does not offer the method.
    int Add(std::string method, json params = json()) {
        // What comes back is the part's number, counted from 0 in the order of the Add calls, also
        // for a method that is not offered; the -1 stays inside indexes_. With A and C offered and
        // B not, adding A, B, C returns 0, 1, 2 while indexes_ holds 0, -1, 1 and calls_ holds A
        // and C. The name is stored first because method is moved from further down.
        names_.push_back(method);
        if (std::find(methods_.begin(), methods_.end(), method) == methods_.end()) {
            indexes_.push_back(-1);
        } else {
            indexes_.push_back(static_cast<int>(calls_.size()));
            calls_.push_back({std::move(method), std::move(params)});
        }
        return static_cast<int>(indexes_.size()) - 1;
    }

    void Send(JsonRpcSession& rpc) {
        // With nothing offered no request goes out and replies_ stays empty. Take never looks into
        // it then, since every index is -1.
        if (!calls_.empty()) replies_ = rpc.Call(calls_);
    }

    // Decodes the part's result into value, or says in outcome why there is
    // none.
    template <class T, class Decoder>
    void Take(int part, Decoder decode, std::optional<T>& value, ListOutcome& outcome) const {
        // Needs Send to have run, because an offered part reads its reply by index, which also
        // relies on replies coming back in the order of the calls. On success the outcome only
        // gets asked set; whatever else it held before stays, so callers pass a fresh one or clear
        // it first.
        const std::string& method = names_[static_cast<std::size_t>(part)];
        const int index = indexes_[static_cast<std::size_t>(part)];
        if (index < 0) {
            outcome = NotOfferedOutcome(method);
            return;
        }
        const JsonRpcReply& reply = replies_[static_cast<std::size_t>(index)];
        if (!reply.result) {
            outcome = FailedOutcome(method, reply, user_);
            return;
        }
        outcome.asked = true;
        std::string problem;
        value = decode(*reply.result, problem);
        // An answer that came but could not be decoded leaves a problem without a failure, which
        // sets it apart from a refused or failed call.
        if (!value) outcome.problem = "answer not understood (" + method + ": " + problem + ")";
    }

private:
    // Held by reference: the method list must outlive the batch. The readings pass the list inside
    // the reading they return, which lives longer than their local batch.
    const std::vector<std::string>& methods_;
    std::string user_;
    std::vector<std::string> names_;
    std::vector<int> indexes_;
    std::vector<JsonRpcCall> calls_;
    std::vector<JsonRpcReply> replies_;
};

// Lines of one controller share one timestamp form, so the greater text is
// the later time.
WebLoggedChanges LoggedChangesOf(const WebSyslog& syslog) {
    WebLoggedChanges changes;
    // Counts every line, also those that record no change, so that a result without timestamps can
    // still be told from an empty log.
    changes.linesRead = syslog.lines.size();
    for (const std::string& line : syslog.lines) {
        const std::string name = SyslogMessageName(line);
        std::string* newest = name == "SE_USER_PROGRAM_CHANGED" ? &changes.program
                              : name == "SE_CFG_DATA_CHANGED"   ? &changes.configuration
                                                                : nullptr;
        if (!newest) continue;
        const std::string time = SyslogTimestamp(line);
        // A line without a timestamp is passed over rather than overwriting a known time.
        // Comparing as text, "2024-06-03T07:12:44.118Z" replaces "2024-06-03T07:12:43.900Z",
        // whatever order the lines come in.
        if (!time.empty() && time > *newest) *newest = time;
    }
    return changes;
}

// The reads a session that logged in adds to its batch, so that the health
// check can leave the login's entry out: the newest diagnostic entry (the
// login's own, where the controller writes one) and the controller's clock.
struct OwnSessionReads {
    // The part numbers from Batch::Add; -1 means the read was not added.
    int newest = -1;
    int clock = -1;
};

OwnSessionReads AddOwnSessionReads(Batch& batch, const std::string& language, bool withNewest) {
    OwnSessionReads reads;
    // Left out for the health reading, which asks for the whole buffer in the same batch and takes
    // the newest entry from there.
    if (withNewest) {
        reads.newest =
            batch.Add("DiagnosticBuffer.Browse",
                      {{"language", language.empty() ? std::string(kFallbackLanguage) : language}, {"count", 1}});
    }
    reads.clock = batch.Add("Plc.ReadSystemTime");
    return reads;
}

WebTime NewestTime(const WebDiagnosticBuffer& buffer) {
    // An empty buffer gives this default time, so the caller checks for entries first.
    WebTime newest;
    for (const WebDiagnosticEntry& entry : buffer.entries) newest = std::max(newest, entry.time);
    return newest;
}

// The session's part of the reading: newestAfterLogin from buffer (or from
// the newest read), the end of the reads, and the time from sending the
// batch to the logout's answer (the clock was read within it).
WebOwnSession OwnSessionOf(const Batch& batch, const OwnSessionReads& reads, const WebDiagnosticBuffer* buffer,
                           std::chrono::steady_clock::duration untilLogout) {
    WebOwnSession own;
    // Declared out here, not in the block below, because buffer may be set to point at it and is
    // used until the end of the function.
    std::optional<WebDiagnosticBuffer> newest;
    if (!buffer && reads.newest >= 0) {
        ListOutcome outcome;
        batch.Take(reads.newest, DecodeDiagnosticBuffer, newest, outcome);
        if (newest) buffer = &*newest;
    }
    if (buffer && !buffer->entries.empty()) {
        // Searches by time instead of trusting the order of the entries; among equal times the
        // first one in the list wins.
        own.newestAfterLogin =
            *std::max_element(buffer->entries.begin(), buffer->entries.end(),
                              [](const WebDiagnosticEntry& a, const WebDiagnosticEntry& b) { return a.time < b.time; });
    }
    std::optional<WebTime> now;
    // Dropped on purpose of the fallback below: a clock that could not be read is not reported, it
    // only moves readsEnded to the next source.
    ListOutcome clockOutcome;
    batch.Take(reads.clock, DecodeSystemTime, now, clockOutcome);
    // The controller's clock comes first, then the buffer's lastModified, then the time of its
    // newest entry. With none of them readsEnded stays empty. All three are times from the
    // controller, so this host's clock never mixes in.
    own.readsEnded = now ? now : buffer ? buffer->lastModified : std::nullopt;
    if (!own.readsEnded && buffer && !buffer->entries.empty()) own.readsEnded = NewestTime(*buffer);
    own.untilLogoutNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(untilLogout).count();
    return own;
}

// Turns the mode's name into the number that CpuModeRecord carries: "stop" gives 4, "startup"
// gives 5. Note that "run_syncup" counts as running while "syncup" counts as starting up. A name
// not listed here gives 0.
std::uint8_t S7ModeOf(std::string_view mode) {
    if (mode == "run" || mode == "run_redundant" || mode == "run_syncup") return kCpuModeRun;
    if (mode == "stop_fwupdate") return 1;
    if (mode == "stop") return 4;
    if (mode == "startup" || mode == "syncup") return 5;
    if (mode == "hold") return 10;
    return 0;
}

}  // namespace

struct WebController::Session {
    Session(std::unique_ptr<WebTransport> transportGiven, WebSessionSettings settingsGiven, TraceLog& traceGiven,
            const Deadline& deadlineGiven)
        : transport(std::move(transportGiven)),
          settings(std::move(settingsGiven)),
          trace(traceGiven),
          rpc(*transport, traceGiven, deadlineGiven) {
        // Done before the first call, so that the login's password is already masked when that
        // call is traced.
        rpc.MaskInTrace(settings.password);
    }

    // The method list and the CPU's ID, then the login when a user is set.
    WebSessionFacts Open();
    // The logout, when the session logged in.
    void Close();

    // Must stay declared before rpc: members are built in the order of declaration, and rpc is
    // built from *transport. The reverse order on destruction also keeps the transport alive
    // longer than rpc.
    std::unique_ptr<WebTransport> transport;
    WebSessionSettings settings;
    TraceLog& trace;
    JsonRpcSession rpc;
    // Set by WebController::Open at the first attempt, whether or not it succeeds.
    bool opened = false;
    WebSessionFacts facts;
    // True only from a successful login until Close; it decides whether a logout is sent and
    // whether a reading records its own session.
    bool loggedIn = false;
};

WebSessionFacts WebController::Session::Open() {
    // A local that hides the member of the same name; WebController::Open stores the returned
    // value there.
    WebSessionFacts facts;
    facts.user = settings.user;
    // One batch for the three calls made before any login; the replies are taken by position
    // below.
    const std::vector<JsonRpcReply> first =
        rpc.Call({{"Api.Browse", json()}, {"Api.Ping", json()}, {"Api.Version", json()}});
    // Without the method list no batch could tell what is offered, so this failure ends the
    // opening. The ping and the version are optional: a failed ping is noted in restartOutcome,
    // and a failed version just leaves apiVersion empty.
    if (!first[0].result) {
        facts.failure = first[0].failure;
        return facts;
    }
    std::string problem;
    std::optional<std::vector<std::string>> methods = DecodeMethodList(*first[0].result, problem);
    if (!methods) {
        ControllerFailure failure;
        failure.kind = ControllerFailureKind::MalformedAnswer;
        failure.problemText = "answer not understood";
        failure.errorText = "Web API answer not understood: Api.Browse: " + problem;
        facts.failure = failure;
        return facts;
    }
    facts.methods = std::move(*methods);
    trace.Trace("WEB Methods offered: " + std::to_string(facts.methods.size()));
    facts.restartOutcome.asked = true;
    if (first[1].result) {
        facts.restartIdentity = DecodePing(*first[1].result, problem);
        if (!facts.restartIdentity) facts.restartOutcome.problem = "answer not understood (Api.Ping: " + problem + ")";
    } else {
        facts.restartOutcome = FailedOutcome("Api.Ping", first[1], settings.user);
    }
    if (first[2].result) facts.apiVersion = DecodeApiVersion(*first[2].result, problem);
    // No user means an anonymous session: loggedIn stays false, Close sends nothing, and the
    // readings give no record of their own session.
    if (settings.user.empty()) return facts;

    // The login alone: whether calls after it in one batch would run with
    // its token is not known.
    const JsonRpcReply login = rpc.CallAlone({"Api.Login", {{"user", settings.user}, {"password", settings.password}}});
    std::optional<std::string> token;
    if (login.result) token = DecodeLoginToken(*login.result, problem);
    if (!token) {
        ControllerFailure failure;
        // A failed login keeps the kind and problemText of the reply's failure, so a timeout is
        // still seen as one by OpenWebController; only errorText is rewritten to name the user.
        if (login.failure) {
            failure = *login.failure;
            failure.errorText = "Web API login as " + settings.user + ": " + failure.problemText;
        } else {
            failure.kind = ControllerFailureKind::MalformedAnswer;
            failure.problemText = "answer not understood";
            failure.errorText = "Web API answer not understood: Api.Login: " + problem;
        }
        facts.failure = failure;
        return facts;
    }
    // From here on the session's calls run with the token, until Close clears it.
    rpc.SetToken(*token);
    loggedIn = true;
    return facts;
}

void WebController::Session::Close() {
    // Makes Close harmless to repeat: the readings call it right after their last batch, and the
    // destructor calls it again.
    if (!loggedIn) return;
    const JsonRpcReply logout = rpc.CallAlone({"Api.Logout", json()});
    // Cleared whatever the logout's answer was, so a failed logout is traced and not tried again.
    loggedIn = false;
    rpc.SetToken({});
    if (!logout.result) trace.Trace("WEB Logout failed: " + (logout.failure ? logout.failure->errorText : ""));
}

// The trace is kept by reference and must outlive the controller, since even the destructor can
// send a logout and trace its failure.
WebController::WebController(std::unique_ptr<WebTransport> transport, WebSessionSettings settings, TraceLog& trace,
                             const Deadline& deadline)
    : session_(std::make_unique<Session>(std::move(transport), std::move(settings), trace, deadline)) {}

namespace {

// Sends a reading's one batch and ends the session right after it; a
// session that logged in adds the reads that record it (the newest entry
// and the clock) last, and gives its record.
template <class Session>
std::optional<WebOwnSession> SendAndClose(Batch& batch, Session& session) {
    // Read before Close, which resets the flag.
    const bool own = session.loggedIn;
    // These reads have to join the batch before it is sent. Coming last, the clock is asked for
    // after the reading's own parts.
    const OwnSessionReads ownReads =
        own ? AddOwnSessionReads(batch, session.settings.language, true) : OwnSessionReads{};
    const auto sent = std::chrono::steady_clock::now();
    batch.Send(session.rpc);
    session.Close();
    if (!own) return std::nullopt;
    // The time is taken after the logout has been answered and before any decoding, so the span
    // covers the batch and the logout and nothing else.
    return OwnSessionOf(batch, ownReads, nullptr, std::chrono::steady_clock::now() - sent);
}

}  // namespace

// Logs out a session that was opened but never used for a reading; after a reading this does
// nothing.
WebController::~WebController() { session_->Close(); }

const WebSessionFacts& WebController::Open() {
    // The flag is set before the attempt, so a failed opening is remembered and not retried, and
    // later calls return the same facts with their failure. An Open after the logout does not log
    // in anew either.
    if (!session_->opened) {
        session_->opened = true;
        session_->facts = session_->Open();
    }
    return session_->facts;
}

bool WebController::Connected() { return session_->rpc.Connected(); }

// Sends nothing and ignores both arguments; the failure is the same for every block.
BlockQuery WebController::QueryBlock(const std::string&, std::int32_t) {
    BlockQuery query;
    ControllerFailure failure;
    failure.kind = ControllerFailureKind::NotOffered;
    failure.problemText = "block information not offered by the web API";
    failure.errorText = "Block information is not offered by the web route";
    query.failure = failure;
    return query;
}

BlockQuery WebController::QueryBlockWithSecurity(const std::string& blockType, std::int32_t blockNumber) {
    return QueryBlock(blockType, blockNumber);
}

namespace {

ControllerFailure NotOnThisRoute(std::string what) {
    ControllerFailure failure;
    failure.kind = ControllerFailureKind::NotOffered;
    failure.problemText = what + " not read this way on the web route";
    failure.errorText = "The web route reads " + what + " through its own requests";
    return failure;
}

}  // namespace

// Gives a default DateTime without asking; the controller's clock is read only as part of a
// session's own record.
DateTime WebController::ReadClock() { return {}; }

ProgramListing WebController::ListProgram() {
    ProgramListing listing;
    listing.failure = NotOnThisRoute("the block lists");
    listing.informationReadable = false;
    return listing;
}

BlockReading WebController::ReadUserBlocks(const ProgramListing&) {
    BlockReading reading;
    reading.failure = NotOnThisRoute("block information");
    return reading;
}

ControllerHealth WebController::ReadHealth() {
    ControllerHealth health;
    const ControllerFailure failure = NotOnThisRoute("the health lists");
    // All six lists get the same failure, with asked set, so that none of them looks like a list
    // nobody wanted.
    for (ListOutcome* outcome : {&health.modeOutcome, &health.ledsOutcome, &health.cycleTimesOutcome,
                                 &health.diagnosticBufferOutcome, &health.loadOutcome, &health.modulesOutcome}) {
        *outcome = ListOutcome{true, failure, failure.problemText};
    }
    return health;
}

ControllerHealth WebController::ReadDiagnosticBuffer() {
    ControllerHealth health;
    const ControllerFailure failure = NotOnThisRoute("the diagnostic buffer list");
    health.diagnosticBufferOutcome = ListOutcome{true, failure, failure.problemText};
    return health;
}

ControllerPosture WebController::ReadPosture() {
    // Runs the whole web posture reading, its logout included, and keeps just the parts the common
    // posture has room for.
    const WebPostureReading reading = ReadWebPosture();
    ControllerPosture posture;
    posture.modeOutcome = reading.modeOutcome;
    if (reading.mode) posture.mode = CpuModeRecord{S7ModeOf(*reading.mode), 0};
    posture.protectionOutcome = NotOfferedOutcome("a protection level");
    if (reading.cpuType) posture.orderNumber = reading.cpuType->orderNumber;
    // The CPU type's order number is preferred; the identification data fills in when the type was
    // not read or had none.
    if (!posture.orderNumber && reading.identification) posture.orderNumber = reading.identification->orderNumber;
    // Follows the CPU type when that was read. Otherwise the identification's outcome stands, also
    // when both reads failed.
    posture.identificationOutcome = reading.cpuType ? reading.cpuTypeOutcome : reading.identificationOutcome;
    return posture;
}

WebPostureReading WebController::ReadWebPosture() {
    WebPostureReading reading;
    // A copy of the kept facts; the batch below refers to the method list inside this copy.
    reading.session = Open();
    if (reading.session.failure) return reading;
    Batch batch(reading.session.methods, session_->settings.user);
    const int mode = batch.Add("Plc.ReadOperatingMode");
    const int selector = batch.Add("Plc.ReadModeSelectorState");
    const int cpuType = batch.Add("Plc.ReadCpuType");
    const int identification =
        batch.Add("Modules.ReadIdentificationMaintenance", {{"hwid", kCpuHwid}, {"number", 0}, {"type", "actual"}});
    const int blocks = batch.Add("PlcProgram.Browse", {{"mode", "children"}, {"type", json::array({"code_blocks"})}});
    const int failsafe = batch.Add("Failsafe.ReadParameters", {{"hwid", kCpuHwid}});
    const int syslog = batch.Add("Syslog.Browse", {{"count", kSyslogLines}});
    // The session has ended after this line. The Takes that follow work on stored replies and send
    // nothing.
    reading.ownSession = SendAndClose(batch, *session_);
    batch.Take(mode, DecodeOperatingMode, reading.mode, reading.modeOutcome);
    batch.Take(selector, DecodeModeSelector, reading.modeSelector, reading.selectorOutcome);
    batch.Take(cpuType, DecodeCpuType, reading.cpuType, reading.cpuTypeOutcome);
    batch.Take(identification, DecodeIdentification, reading.identification, reading.identificationOutcome);
    batch.Take(blocks, DecodeCodeBlocks, reading.codeBlocks, reading.codeBlocksOutcome);
    batch.Take(failsafe, DecodeFailsafe, reading.failsafe, reading.failsafeOutcome);
    std::optional<WebSyslog> lines;
    batch.Take(syslog, DecodeSyslog, lines, reading.syslogOutcome);
    // Without decoded lines loggedChanges stays as it began, and syslogOutcome says why.
    if (lines) reading.loggedChanges = LoggedChangesOf(*lines);
    return reading;
}

WebProgramReading WebController::ReadWebProgram() {
    WebProgramReading reading;
    reading.session = Open();
    if (reading.session.failure) return reading;
    Batch batch(reading.session.methods, session_->settings.user);
    const int blocks = batch.Add("PlcProgram.Browse", {{"mode", "children"}, {"type", json::array({"code_blocks"})}});
    reading.ownSession = SendAndClose(batch, *session_);
    batch.Take(blocks, DecodeCodeBlocks, reading.codeBlocks, reading.codeBlocksOutcome);
    return reading;
}

WebHealthReading WebController::ReadWebHealth() {
    WebHealthReading reading;
    reading.session = Open();
    if (reading.session.failure) return reading;
    const std::string& user = session_->settings.user;
    const std::vector<std::string>& methods = reading.session.methods;

    // First the parts that need nothing else, and how many entries the
    // buffer holds and in which languages its texts come.
    Batch first(methods, user);
    const std::string given = session_->settings.language;
    const int mode = first.Add("Plc.ReadOperatingMode");
    const int leds = first.Add("Modules.ReadLeds", {{"hwid", kCpuHwid}});
    const int runtime = first.Add("Plc.ReadRuntimeInformation");
    const int modules = first.Add("Modules.Browse", {{"hwid", kStationHwid}, {"mode", "children"}});
    // Asked only when the settings name no language; -1 then marks the part as not added.
    const int languages = given.empty() ? first.Add("Project.ReadLanguages") : -1;
    // Count 0 fetches the number of entries without their texts, so the fallback language does no
    // harm here even though the project's is not known yet.
    const int counts = first.Add("DiagnosticBuffer.Browse",
                                 {{"language", given.empty() ? std::string(kFallbackLanguage) : given}, {"count", 0}});
    first.Send(session_->rpc);
    first.Take(mode, DecodeOperatingMode, reading.mode, reading.modeOutcome);
    first.Take(leds, DecodeLeds, reading.leds, reading.ledsOutcome);
    first.Take(runtime, DecodeRuntimeInformation, reading.runtime, reading.runtimeOutcome);
    first.Take(modules, DecodeModuleChildren, reading.modules, reading.modulesOutcome);
    std::string language = given;
    if (languages >= 0) {
        std::optional<std::vector<std::string>> projectLanguages;
        ListOutcome languagesOutcome;
        first.Take(languages, DecodeLanguages, projectLanguages, languagesOutcome);
        if (projectLanguages && !projectLanguages->empty()) {
            // The first language listed is the one used for all texts of the second batch. Failing
            // that, the fallback is used and the reason is traced, as the reading itself has no
            // place for it.
            language = projectLanguages->front();
        } else {
            language = std::string(kFallbackLanguage);
            session_->trace.Trace("WEB No project language read (" +
                                  (languagesOutcome.problem.empty() ? "none listed" : languagesOutcome.problem) +
                                  "): texts asked in " + language);
        }
    }
    std::optional<WebDiagnosticBuffer> countsRead;
    first.Take(counts, DecodeDiagnosticBuffer, countsRead, reading.bufferOutcome);

    // Then the entries, as many as the buffer holds, and each module's state.
    Batch second(methods, user);
    int entries = -1;
    // An empty buffer needs no second read; the count's answer then serves as the buffer further
    // down.
    if (countsRead && countsRead->countCurrent > 0) {
        entries = second.Add("DiagnosticBuffer.Browse",
                             {{"language", language},
                              {"count", std::min<std::uint64_t>(countsRead->countCurrent, kMostDiagnosticEntries)}});
    }
    std::vector<int> states;
    if (reading.modules) {
        // Modules past the first 64 leave the reading altogether, not only their state. Cutting
        // the list before the loop keeps states and modules the same length, which the decoding by
        // index relies on.
        if (reading.modules->size() > kMostModules) reading.modules->resize(kMostModules);
        for (const WebIoModule& module : *reading.modules) {
            states.push_back(second.Add("Modules.ReadStatus", {{"hwid", module.hwid}, {"language", language}}));
        }
    }
    const bool own = session_->loggedIn;
    // No separate newest entry is asked for, as the buffer read in this batch holds it.
    const OwnSessionReads ownReads = own ? AddOwnSessionReads(second, language, false) : OwnSessionReads{};
    const auto sent = std::chrono::steady_clock::now();
    second.Send(session_->rpc);
    session_->Close();
    const auto untilLogout = std::chrono::steady_clock::now() - sent;

    if (entries >= 0) {
        // The outcome still describes the count read. It is cleared so that it speaks of the
        // entries alone, as Take does not reset what it is given.
        reading.bufferOutcome = {};
        second.Take(entries, DecodeDiagnosticBuffer, reading.buffer, reading.bufferOutcome);
    } else if (countsRead) {
        // Reached when the buffer reported no entries: the reading still gets a buffer, with its
        // counts. When the entries were asked for but failed, the buffer stays empty instead.
        reading.buffer = std::move(countsRead);
    }
    if (reading.modules) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            ListOutcome outcome;
            WebIoModule& module = (*reading.modules)[i];
            second.Take(states[i], DecodeModuleStatus, module.status, outcome);
            // A module keeps only the text of what went wrong; one failed state read does not
            // touch modulesOutcome or the other modules.
            module.problem = outcome.problem;
        }
    }
    if (own) {
        // The pointer is null when no buffer was read. As no newest read was added either, the
        // record then rests on the clock alone.
        reading.ownSession = OwnSessionOf(second, ownReads, reading.buffer ? &*reading.buffer : nullptr, untilLogout);
    }
    return reading;
}

WebOpening OpenWebController(std::unique_ptr<WebTransport> transport, const WebSessionSettings& settings,
                             TraceLog& trace, const Deadline& deadline) {
    auto controller = std::make_unique<WebController>(std::move(transport), settings, trace, deadline);
    WebOpening opening;
    // A reference into the controller, used only while it is still owned here. On failure the text
    // is copied out before the controller is destroyed on return.
    const WebSessionFacts& facts = controller->Open();
    if (facts.failure) {
        opening.failureText = facts.failure->errorText;
        // Only a timeout keeps its own status; every other kind of failure becomes Other, with the
        // details in failureText.
        opening.failure =
            facts.failure->kind == ControllerFailureKind::TimedOut ? WebPostStatus::TimedOut : WebPostStatus::Other;
        return opening;
    }
    opening.failure = WebPostStatus::Ok;
    // Taken before the move, which empties the local pointer. The station is not owned: it stays
    // valid only as long as the controller in the same opening.
    opening.station = controller.get();
    opening.controller = std::move(controller);
    return opening;
}

}  // namespace vondrik
