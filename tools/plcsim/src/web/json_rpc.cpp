/*
 * Turns the body of one POST into JSON-RPC answers. The text is parsed once, then each request
 * object, alone or from a batch, runs in order through the same steps: resolve the caller from the
 * token, check the request's form, check that the method is offered and permitted, apply
 * configured faults, and call the method. Failures after the form check travel as a thrown
 * RpcError and become error objects in one place. A null JSON value stands for "no answer" and is
 * left out of the body. Calls share the WebState, so an earlier call in a batch can change what a
 * later one sees.
 */
#include "json_rpc.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api_methods.h"

namespace plcsim::web {
namespace {

using nlohmann::json;

json ErrorObject(const json& id, const RpcError& error) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}};
}

// The first matching entry wins when the configuration lists several of one kind for a method. The
// pointer refers into web.faults, so it lives only as long as the configuration.
const WebFault* FindFault(const WebSetting& web, const std::string& method, WebFault::Kind kind) {
    for (const WebFault& fault : web.faults) {
        if (fault.method == method && fault.kind == kind) return &fault;
    }
    return nullptr;
}

// Whether the caller may call a method that needs `right`.
bool Permitted(const WebSetting& web, const Caller& caller, const std::string& right) {
    // This comes before the token checks, so a method that needs no right can be called even with
    // an invalid token.
    if (right.empty()) return true;
    // A token that is no session (expired, logged out) gets nothing that
    // needs a right; without a token, Anonymous's rights apply only where
    // the controller runs such calls without a login.
    if (caller.token_invalid) return false;
    if (!caller.logged_in && !web.anonymous_tokenless) return false;
    const std::vector<std::string> rights = RightsOf(web, caller);
    return std::find(rights.begin(), rights.end(), right) != rights.end();
}

// The answer to one request object; null for a notification.
json AnswerCall(const json& request, const Caller& caller, const Config& config, WebState& state, WebCallRecord& record,
                uint32_t& delay_ms) {
    json id = nullptr;
    bool has_id = false;
    if (request.is_object() && request.contains("id")) {
        const json& given = request["id"];
        // An explicit null id counts as given, so that request is answered; only a request without
        // the member is a notification. An id of another type, such as true or [1], leaves has_id
        // false and makes the request invalid below.
        if (given.is_string() || given.is_number() || given.is_null()) {
            id = given;
            has_id = true;
            record.id = given.dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    // The order matters: operator[] on a const json must not be used with a missing key, so each
    // contains() guards the lookup after it. Params may be absent, but when present they must be
    // an object or an array, so an explicit null is refused.
    const bool valid = request.is_object() && request.contains("jsonrpc") && request["jsonrpc"] == "2.0" &&
                       request.contains("method") && request["method"].is_string() &&
                       (!request.contains("params") || request["params"].is_object() || request["params"].is_array()) &&
                       (!request.contains("id") || has_id);
    // An invalid request is answered even when it has no id; the error then carries a null id.
    if (!valid) {
        record.error_code = -32600;
        return ErrorObject(id, {-32600, "Invalid Request"});
    }
    const std::string method = request["method"].get<std::string>();
    record.method = method;
    const json params = request.contains("params") ? request["params"] : json();

    json answer;
    try {
        const std::vector<std::string> offered = OfferedMethods(config);
        if (std::find(offered.begin(), offered.end(), method) == offered.end() || !Implemented(method)) {
            throw RpcError{-32601, "Method not found"};
        }
        // The slow fault is added before the right is checked, so a denied call is delayed too,
        // while an unknown method adds nothing. An error fault comes after the check and reaches
        // only permitted callers.
        if (const WebFault* slow = FindFault(config.web, method, WebFault::Kind::Slow)) delay_ms += slow->delay_ms;
        if (!Permitted(config.web, caller, NeededRight(config.web, method))) throw RpcError{2, "Permission denied"};
        if (const WebFault* fault = FindFault(config.web, method, WebFault::Kind::Error)) {
            throw RpcError{fault->code, fault->message};
        }
        CallContext context{config, state, caller};
        answer = {{"jsonrpc", "2.0"}, {"id", id}, {"result", CallMethod(method, params, context)}};
    } catch (const RpcError& error) {
        record.error_code = error.code;
        answer = ErrorObject(id, error);
    }
    // A notification has run in full by now, with its effects and its record; only the answer,
    // result or error, is dropped.
    return has_id ? answer : json();
}

}  // namespace

PostAnswer AnswerPost(const std::string& body, const std::string& token, const Config& config, WebState& state) {
    PostAnswer result;
    // With exceptions turned off, broken text gives a discarded value instead of a throw. Such a
    // POST leaves no call records.
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded()) {
        result.body =
            ErrorObject(nullptr, {-32700, "Parse error"}).dump(-1, ' ', false, json::error_handler_t::replace);
        return result;
    }
    auto call = [&](const json& one, bool batch) {
        // Per call: a logout earlier in the batch ends the session for the
        // calls after it, and each call renews a live one.
        const Caller caller = state.Resolve(token, config.web);
        WebCallRecord record;
        record.batch = batch;
        record.token_sent = !token.empty();
        record.user = caller.logged_in ? caller.user : "Anonymous";
        // delay_ms is passed by reference and sums over the batch: two calls with slow faults of
        // 300 ms delay the whole POST by 600 ms.
        json answer = AnswerCall(one, caller, config, state, record, result.delay_ms);
        result.calls.push_back(record);
        return answer;
    };
    if (!request.is_array()) {
        const json answer = call(request, false);
        if (!answer.is_null()) result.body = answer.dump(-1, ' ', false, json::error_handler_t::replace);
        return result;
    }
    // An empty batch gets one bare error object, not an array of them.
    if (request.empty()) {
        result.body =
            ErrorObject(nullptr, {-32600, "Invalid Request"}).dump(-1, ' ', false, json::error_handler_t::replace);
        return result;
    }
    json answers = json::array();
    // Elements are judged one by one: [1] is answered with an array holding one Invalid Request
    // error. If each element is a notification, the body stays empty rather than "[]".
    for (const json& one : request) {
        json answer = call(one, true);
        if (!answer.is_null()) answers.push_back(std::move(answer));
    }
    if (!answers.empty()) result.body = answers.dump(-1, ' ', false, json::error_handler_t::replace);
    return result;
}

}  // namespace plcsim::web
