/*
 * Turns a list of calls into numbered JSON-RPC batches, posts them one after another and sorts the
 * answers back into the order of the calls. Call packs the batches and Post does the work for one
 * of them: build, trace, send, parse, match by id. Whatever goes wrong on the way becomes a
 * ControllerFailure in the replies, so a caller gets as many replies as it gave calls. The id
 * counter, the list of secrets and the connected flag live on between POSTs: ids are not reused, a
 * secret once seen stays masked, and a lost connection stops later sends.
 */
#include "plc/web/jsonrpc_session.h"

#include <set>
#include <utility>

namespace vondrik {

namespace {

using nlohmann::json;

constexpr std::string_view kMaskText = "(masked)";

// Members whose values are secrets wherever they appear: the password a
// login sends, the token and cookie its answer gives.
bool IsSecretMember(const std::string& name) {
    // The comparison is exact and case-sensitive. MaskedCopy and CollectSecrets both ask here, so
    // a new secret member needs adding in this one place.
    return name == "password" || name == "token" || name == "web_application_cookie";
}

// The value with every secret member's value replaced, at any depth.
json MaskedCopy(const json& value) {
    // Masks by member name before the JSON is turned into text. A password that JSON has to
    // escape, such as one with a quote in it, is therefore replaced even though its escaped form
    // differs from the plain text Masked searches for.
    if (value.is_object()) {
        json copy = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            copy[it.key()] = IsSecretMember(it.key()) ? json(kMaskText) : MaskedCopy(it.value());
        }
        return copy;
    }
    if (value.is_array()) {
        json copy = json::array();
        for (const json& element : value) copy.push_back(MaskedCopy(element));
        return copy;
    }
    return value;
}

// The secrets an answer hands out (a login's token and cookie), so that the
// raw answer can be traced without them.
void CollectSecrets(const json& value, std::vector<std::string>& secrets) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (IsSecretMember(it.key()) && it.value().is_string()) {
                const std::string& text = it.value().get_ref<const std::string&>();
                // An empty secret must not get into the list: Masked would find it at every
                // position and insert the mask without end.
                if (!text.empty()) secrets.push_back(text);
            } else {
                CollectSecrets(it.value(), secrets);
            }
        }
    } else if (value.is_array()) {
        for (const json& element : value) CollectSecrets(element, secrets);
    }
}

// Compact JSON; a text that is not UTF-8 (a user name from the command
// line) has its bad bytes replaced rather than stopping the run.
std::string Dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Call measures with this and Post sends with it, so the size reckoned for a batch matches the
// body that is later built.
json RequestOf(const JsonRpcCall& call, std::int64_t id) {
    json request = {{"jsonrpc", "2.0"}, {"method", call.method}, {"id", id}};
    if (!call.params.is_null()) request["params"] = call.params;
    return request;
}

ControllerFailure Malformed(std::string what) {
    ControllerFailure failure;
    failure.kind = ControllerFailureKind::MalformedAnswer;
    failure.errorText = "Web API answer not understood: " + what;
    failure.problemText = "answer not understood";
    return failure;
}

// The answer's text as JSON, or nothing when it is not JSON or nests deeper
// than kMaxAnswerDepth.
std::optional<json> ParseAnswer(const std::string& body, std::string& problem) {
    bool tooDeep = false;
    // The depth passed in is that of the enclosing level, 0 for the outermost array or object.
    // With a limit of 32 the 32nd level arrives with depth 31 and passes, the 33rd with depth 32
    // and sets the flag. From then on the callback refuses everything, so no more of the answer is
    // stored.
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            if (depth >= kMaxAnswerDepth) tooDeep = true;
        }
        return !tooDeep;
    };
    json parsed = json::parse(body, limitDepth, false);
    // Tested before is_discarded, because refusing values in the callback leaves a discarded
    // result too and the reason would then read "not JSON".
    if (tooDeep) {
        problem = "nested deeper than " + std::to_string(kMaxAnswerDepth) + " levels";
        return std::nullopt;
    }
    if (parsed.is_discarded()) {
        problem = "not JSON";
        return std::nullopt;
    }
    return parsed;
}

// The id of an answer object as this session sends them (an integer), or
// nothing (null, a text, a fraction).
std::optional<std::int64_t> IdOf(const json& answer) {
    const auto it = answer.find("id");
    if (it == answer.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// One answer object's reply, or why it is not a JSON-RPC answer.
std::optional<JsonRpcReply> ReplyOf(const json& answer, const std::string& method, std::string& problem) {
    const auto version = answer.find("jsonrpc");
    if (version == answer.end() || !version->is_string() || *version != "2.0") {
        problem = "\"jsonrpc\" is not \"2.0\"";
        return std::nullopt;
    }
    const auto result = answer.find("result");
    const auto error = answer.find("error");
    // Both sides are equal when both members are absent or both are present, and either case is
    // refused. A "result" of null counts as present, since the member is looked up and not its
    // value.
    if ((result == answer.end()) == (error == answer.end())) {
        problem = "not exactly one of \"result\" and \"error\"";
        return std::nullopt;
    }
    JsonRpcReply reply;
    if (result != answer.end()) {
        reply.result = *result;
        return reply;
    }
    // The members are searched for only once "error" is known to be an object. A missing "message"
    // is accepted, one of another type is not.
    const auto code = error->is_object() ? error->find("code") : error->end();
    if (!error->is_object() || code == error->end() || !code->is_number_integer()) {
        problem = "\"error\" without an integer \"code\"";
        return std::nullopt;
    }
    const auto message = error->find("message");
    if (message != error->end() && !message->is_string()) {
        problem = "\"error\" with a \"message\" that is no text";
        return std::nullopt;
    }
    reply.errorCode = code->get<std::int64_t>();
    reply.failure =
        FailureOfError(method, *reply.errorCode, message != error->end() ? message->get<std::string>() : std::string());
    return reply;
}

std::string ErrorMeaning(std::int64_t code) {
    // Supplies wording alone; the decision between NotOffered and RefusedByController is made in
    // FailureOfError. A code not listed, say 9, ends up as "error (error 9)", so the number still
    // reaches the reader.
    switch (code) {
        case 1: return "internal error";
        case kPermissionDenied: return "permission denied";
        case kSystemBusy: return "system is busy";
        case kNoResources: return "no resources";
        case 6: return "not accepted";
        case 7: return "partner not accessible";
        case kLoginFailed: return "login failed";
        case kAlreadyAuthenticated: return "already authenticated";
        case kPasswordExpired: return "password expired";
        case 105: return "authentication at the UMC server failed";
        case -32600: return "invalid request";
        case kMethodNotFound: return "method not offered by this firmware";
        case kInvalidParams: return "invalid params";
        case -32700: return "parse error";
        default: return "error";
    }
}

}  // namespace

ControllerFailure FailureOfError(const std::string& method, std::int64_t code, const std::string&) {
    // The controller's message is not used: its wording and case differ
    // between firmware versions, the code alone says what happened.
    ControllerFailure failure;
    // For Api.Browse and code 2 the kind is RefusedByController, problemText is "permission denied
    // (error 2)" and errorText puts "Web API Api.Browse: " before it.
    failure.kind =
        code == kMethodNotFound ? ControllerFailureKind::NotOffered : ControllerFailureKind::RefusedByController;
    failure.routeCode = static_cast<std::int32_t>(code);
    const std::string meaning = ErrorMeaning(code);
    failure.problemText = meaning + " (error " + std::to_string(code) + ")";
    failure.errorText = "Web API " + method + ": " + failure.problemText;
    return failure;
}

// problemText stays short and fixed for a status, while errorText adds the transport's own detail
// when there is one.
ControllerFailure FailureOfPost(const WebPostResult& post) {
    ControllerFailure failure;
    const std::string detail = post.failureText.empty() ? std::string() : ": " + post.failureText;
    // The three ways of not getting a connection share NotConnected and differ in their text. Ok
    // is listed to keep the switch complete; Post comes here only with another status.
    switch (post.status) {
        case WebPostStatus::ConnectFailed:
            failure.kind = ControllerFailureKind::NotConnected;
            failure.problemText = "web server not reachable";
            break;
        case WebPostStatus::TlsFailed:
            failure.kind = ControllerFailureKind::NotConnected;
            failure.problemText = "TLS handshake failed";
            break;
        case WebPostStatus::CertificateRefused:
            failure.kind = ControllerFailureKind::NotConnected;
            failure.problemText = "server certificate refused";
            break;
        case WebPostStatus::HttpStatus:
            failure.kind = ControllerFailureKind::Other;
            failure.problemText = "HTTP status " + std::to_string(post.httpStatus);
            break;
        case WebPostStatus::AnswerTooLarge:
            failure.kind = ControllerFailureKind::MalformedAnswer;
            failure.problemText = "answer too large";
            break;
        case WebPostStatus::TimedOut:
            failure.kind = ControllerFailureKind::TimedOut;
            failure.problemText = "web server timed out";
            break;
        case WebPostStatus::Ok:
        case WebPostStatus::Other:
            failure.kind = ControllerFailureKind::Other;
            failure.problemText = "web request failed";
            break;
    }
    failure.errorText = "Web API: " + failure.problemText + detail;
    return failure;
}

void JsonRpcSession::SetToken(std::string token) {
    // Copied before the move below empties the argument. Earlier tokens stay in the list, so a
    // token that has been replaced remains masked.
    if (!token.empty()) secrets_.push_back(token);
    token_ = std::move(token);
}

void JsonRpcSession::MaskInTrace(std::string secret) {
    if (!secret.empty()) secrets_.push_back(std::move(secret));
}

std::string JsonRpcSession::Masked(std::string text) const {
    for (const std::string& secret : secrets_) {
        // The search goes on behind the inserted mask. Starting again at the same place would loop
        // forever for a secret such as "masked", which the mask text itself contains.
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
            text.replace(at, secret.size(), kMaskText);
            at += kMaskText.size();
        }
    }
    return text;
}

// Taking front() is sound because Post gives one reply per call on every path, failures included.
JsonRpcReply JsonRpcSession::CallAlone(const JsonRpcCall& call) {
    std::vector<JsonRpcReply> replies = Post({call}, nextId_);
    nextId_ += 1;
    return std::move(replies.front());
}

std::vector<JsonRpcReply> JsonRpcSession::Call(const std::vector<JsonRpcCall>& calls) {
    std::vector<JsonRpcReply> replies;
    std::vector<JsonRpcCall> batch;
    // Each call is counted with one byte for a comma. A batch of three has two commas, so the sum
    // is one byte above the real body and not below it.
    std::size_t batchBytes = 2;  // the brackets
    const auto send = [&] {
        if (batch.empty()) return;
        std::vector<JsonRpcReply> sent = Post(batch, nextId_);
        nextId_ += static_cast<std::int64_t>(batch.size());
        for (JsonRpcReply& reply : sent) replies.push_back(std::move(reply));
        batch.clear();
        batchBytes = 2;
    };
    for (const JsonRpcCall& call : calls) {
        // The id is part of the measured text, and it stays right if the batch is sent first: with
        // nextId_ 5 and three calls waiting the id is 8, and after send it is 8 plus an empty
        // batch, again 8.
        const std::size_t bytes = Dumped(RequestOf(call, nextId_ + static_cast<std::int64_t>(batch.size()))).size() + 1;
        // With a limit of 65536, a batch at 65000 and a call of 600 bytes make 65600, so the batch
        // goes out and the call opens a new one at 602. A call too large by itself still gets its
        // own batch, which Post then refuses without sending.
        if (!batch.empty() && batchBytes + bytes > maxRequestBody_) send();
        batch.push_back(call);
        batchBytes += bytes;
    }
    send();
    return replies;
}

// Needs at least one call, since the first one's method is read below; CallAlone passes one and
// send skips an empty batch. Call i carries the id firstId + i.
std::vector<JsonRpcReply> JsonRpcSession::Post(const std::vector<JsonRpcCall>& calls, std::int64_t firstId) {
    const auto failAll = [&calls](const ControllerFailure& failure) {
        std::vector<JsonRpcReply> replies(calls.size());
        for (JsonRpcReply& reply : replies) reply.failure = failure;
        return replies;
    };
    json request = json::array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        request.push_back(RequestOf(calls[i], firstId + static_cast<std::int64_t>(i)));
    }
    const std::string body = Dumped(request);
    // The number is taken before the checks below, so a request that is not sent can be found in
    // the trace by its number as well.
    ++posts_;
    const std::string post = "WEB POST " + std::to_string(posts_);
    // Two passes: MaskedCopy hides values by member name, Masked then hides known secrets that
    // stand anywhere else in the text.
    trace_.Trace(post + (token_.empty() ? "" : " (with token)") + " > " + Masked(Dumped(MaskedCopy(request))));
    if (body.size() > maxRequestBody_) {
        // One call alone larger than the controller accepts.
        ControllerFailure failure;
        failure.kind = ControllerFailureKind::SettingRefused;
        failure.problemText = "request larger than " + std::to_string(maxRequestBody_) + " bytes";
        failure.errorText = "Web API: " + failure.problemText;
        trace_.Trace(post + " not sent: " + failure.problemText);
        return failAll(failure);
    }
    if (!connected_) {
        ControllerFailure failure;
        failure.kind = ControllerFailureKind::NotConnected;
        failure.problemText = "not connected";
        failure.errorText = "Web API: not connected";
        trace_.Trace(post + " not sent: the connection was lost before");
        return failAll(failure);
    }
    const WebPostResult answer = transport_.Post(body, token_, deadline_);
    if (answer.status != WebPostStatus::Ok) {
        const ControllerFailure failure = FailureOfPost(answer);
        // An HTTP status means the server did answer, so later POSTs may still go out. After any
        // other failure, a time-out included, they fail at the check above without touching the
        // transport.
        if (answer.status != WebPostStatus::HttpStatus) connected_ = false;
        trace_.Trace(post + " failed: " + Masked(failure.errorText));
        return failAll(failure);
    }
    std::string problem;
    const std::optional<json> parsed = ParseAnswer(answer.body, problem);
    // Must come before the trace below: a login's answer brings a token that is in the list only
    // after this line.
    if (parsed) CollectSecrets(*parsed, secrets_);
    trace_.Trace(post + " < " + Masked(answer.body));
    if (!parsed) return failAll(Malformed(problem));

    // A whole batch refused (not JSON to the controller, an invalid
    // request) comes back as one error object, or as a one-element array,
    // with a null id.
    const json* whole = nullptr;
    if (parsed->is_object()) whole = &*parsed;
    // A one-element array with a real id is left to the matching below, where it is a batch with
    // answers missing.
    if (parsed->is_array() && parsed->size() == 1 && calls.size() > 1 && (*parsed)[0].is_object() &&
        (*parsed)[0].contains("id") && (*parsed)[0]["id"].is_null()) {
        whole = &(*parsed)[0];
    }
    if (whole) {
        // An object without an id is looked at through find alone: the
        // const operator[] of a missing member is undefined behaviour.
        const auto id = whole->find("id");
        // An object that has an id, or lacks the member, can answer a single call only; for
        // several calls just the null id of a refused batch is accepted.
        if (id == whole->end() || !id->is_null()) {
            if (calls.size() != 1) return failAll(Malformed("one answer object for a batch of calls"));
        }
        std::optional<JsonRpcReply> reply = ReplyOf(*whole, calls.front().method, problem);
        if (!reply) return failAll(Malformed(problem));
        if (calls.size() == 1 && IdOf(*whole) == firstId) {
            return {std::move(*reply)};
        }
        // A result that cannot be tied to a call is useless, but an error can be passed on. If
        // three calls get one -32600 with a null id, all three replies carry that code, each with
        // its own method in the text.
        if (!reply->failure) return failAll(Malformed("an answer without the call's id"));
        std::vector<JsonRpcReply> replies(calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            replies[i].errorCode = reply->errorCode;
            replies[i].failure = FailureOfError(calls[i].method, *reply->errorCode, {});
        }
        return replies;
    }
    if (!parsed->is_array()) return failAll(Malformed("neither an array nor an object"));
    // Too many answers spoil the batch, too few do not: calls left over are failed one by one at
    // the end.
    if (parsed->size() > calls.size()) {
        return failAll(
            Malformed(std::to_string(parsed->size()) + " answers to " + std::to_string(calls.size()) + " calls"));
    }
    std::vector<std::optional<JsonRpcReply>> matched(calls.size());
    for (const json& element : *parsed) {
        if (!element.is_object()) return failAll(Malformed("an answer that is not an object"));
        const std::optional<std::int64_t> id = IdOf(element);
        // The range is checked before the subtraction, so the index below always lies within
        // matched. For three calls from id 5, ids 5 to 7 pass; answers 7 and 5 fill slots 2 and 0,
        // and the call in slot 1 fails alone.
        if (!id || *id < firstId || *id >= firstId + static_cast<std::int64_t>(calls.size())) {
            return failAll(Malformed("an answer to an id that was not sent: " + Dumped(element.value("id", json()))));
        }
        const std::size_t index = static_cast<std::size_t>(*id - firstId);
        // With two answers to one id there is no telling which is right, so the whole batch fails.
        if (matched[index]) return failAll(Malformed("two answers to id " + std::to_string(*id)));
        std::optional<JsonRpcReply> reply = ReplyOf(element, calls[index].method, problem);
        if (!reply) return failAll(Malformed("id " + std::to_string(*id) + ": " + problem));
        matched[index] = std::move(reply);
    }
    std::vector<JsonRpcReply> replies(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (matched[i]) {
            replies[i] = std::move(*matched[i]);
        } else {
            replies[i].failure = Malformed("no answer to " + calls[i].method);
        }
    }
    return replies;
}

}  // namespace vondrik
