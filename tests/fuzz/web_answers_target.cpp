// What a controller's web server can send as the answer to one batch of
// JSON-RPC calls, through the session's checks and matching and then, for
// every call that got a result, through each of the method decoders: one
// reply per call, each a result or a failure; a decoder gives a value or
// says why not; every time a decoder read comes back from the form the
// route writes it in.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "plc/web/jsonrpc_session.h"
#include "plc/web/web_answers.h"

namespace vondrik::fuzz {
namespace {

using nlohmann::json;

// The methods a run calls, so that a failure's text names a real one.
constexpr std::array<std::string_view, 8> kMethods = {
    "Api.Browse",
    "Plc.ReadOperatingMode",
    "Plc.ReadModeSelectorState",
    "DiagnosticBuffer.Browse",
    "Plc.ReadSystemTime",
    "Modules.ReadIdentificationMaintenance",
    "PlcProgram.Browse",
    "Api.Ping",
};

class AnsweringTransport final : public WebTransport {
public:
    explicit AnsweringTransport(std::string body) : body_(std::move(body)) {}

    WebPostResult Post(std::string_view, std::string_view, const Deadline&) override {
        ++posts;
        WebPostResult result;
        result.status = WebPostStatus::Ok;
        result.httpStatus = 200;
        result.body = body_;
        return result;
    }
    std::optional<WebCertificateSummary> PeerCertificate() const override { return std::nullopt; }

    int posts = 0;

private:
    std::string body_;
};

void CheckTime(const WebTime& time) {
    FUZZ_CHECK(time.nanoseconds < 1000000000u);
    const std::optional<WebTime> again = ParseWebTime(WebTimeStamp(time));
    FUZZ_CHECK(again && *again == time);
}

// A decoder's promise: a value, or nothing with the reason.
template <class Decoder>
auto Decoded(Decoder decode, const json& result) {
    std::string problem;
    auto value = decode(result, problem);
    FUZZ_CHECK(value.has_value() || !problem.empty());
    return value;
}

void CheckText(const std::string& text) { FUZZ_CHECK(text.size() <= kMaxWebTextBytes); }

void DecodeEveryWay(const json& result) {
    if (const auto methods = Decoded(DecodeMethodList, result)) {
        FUZZ_CHECK(methods->size() <= kMaxWebListElements);
        for (const std::string& method : *methods) CheckText(method);
    }
    if (const auto text = Decoded(DecodePing, result)) CheckText(*text);
    if (const auto text = Decoded(DecodeApiVersion, result)) CheckText(*text);
    if (const auto text = Decoded(DecodeLoginToken, result)) CheckText(*text);
    Decoded(DecodePermissions, result);
    if (const auto text = Decoded(DecodeOperatingMode, result)) CheckText(*text);
    if (const auto time = Decoded(DecodeSystemTime, result)) CheckTime(*time);
    if (const auto text = Decoded(DecodeModeSelector, result)) CheckText(*text);
    Decoded(DecodeCpuType, result);
    Decoded(DecodeIdentification, result);
    Decoded(DecodeLanguages, result);
    if (const auto buffer = Decoded(DecodeDiagnosticBuffer, result)) {
        FUZZ_CHECK(buffer->entries.size() <= kMaxWebListElements);
        for (const WebDiagnosticEntry& entry : buffer->entries) {
            CheckTime(entry.time);
            CheckText(entry.shortText);
            CheckText(entry.longText);
            CheckText(entry.helpText);
            WebEventText(entry.textlistId, entry.textId);
        }
        if (buffer->lastModified) CheckTime(*buffer->lastModified);
    }
    Decoded(DecodeLeds, result);
    Decoded(DecodeModuleStatus, result);
    Decoded(DecodeRuntimeInformation, result);
    Decoded(DecodeModuleChildren, result);
    Decoded(DecodeCodeBlocks, result);
    Decoded(DecodeFailsafe, result);
    Decoded(DecodeSyslog, result);
    if (result.is_string()) {
        const std::string& text = result.get_ref<const std::string&>();
        if (const std::optional<std::int64_t> nanoseconds = ParseWebDuration(text)) FUZZ_CHECK(*nanoseconds >= 0);
        SyslogTimestamp(text);
        SyslogMessageName(text);
    }
}

}  // namespace

int WebAnswers(Input input) {
    if (input.empty()) return 0;
    // The first byte: how many calls the batch had (one to eight); the rest
    // is the answer body.
    const std::size_t callCount = 1 + input[0] % kMethods.size();
    AnsweringTransport transport(std::string(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1));
    TraceLog trace;
    const Deadline deadline;
    JsonRpcSession session(transport, trace, deadline);
    std::vector<JsonRpcCall> calls;
    for (std::size_t i = 0; i < callCount; ++i) calls.push_back({std::string(kMethods[i]), json()});
    const std::vector<JsonRpcReply> replies = session.Call(calls);
    FUZZ_CHECK(transport.posts == 1);
    FUZZ_CHECK(replies.size() == calls.size());
    for (const JsonRpcReply& reply : replies) {
        FUZZ_CHECK(reply.result.has_value() != reply.failure.has_value());
        if (reply.failure) FUZZ_CHECK(!reply.failure->errorText.empty() && !reply.failure->problemText.empty());
        if (reply.errorCode) FUZZ_CHECK(reply.failure.has_value());
        if (reply.result) DecodeEveryWay(*reply.result);
    }
    return 0;
}

}  // namespace vondrik::fuzz
