// The JSON-RPC 2.0 conversation with a controller's web server: calls sent
// as batches (one POST for as many calls as fit the controller's body
// limit), answers matched to calls by id, every answer checked before it is
// used, and each call's outcome given as its result or a ControllerFailure.
// Every request and answer goes to the trace with the session token and the
// password masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/controller_failure.h"
#include "plc/web/web_transport.h"

namespace vondrik {

// The body limit every firmware accepts; firmware from 3.1 states a larger
// one (Api.GetQuantityStructures), which the session does not need.
inline constexpr std::size_t kDefaultMaxRequestBody = 64 * 1024;

// The deepest nesting of arrays and objects an answer may have; the deepest
// answer a check reads nests five levels.
inline constexpr int kMaxAnswerDepth = 32;

// The JSON-RPC error codes the sensor tells apart.
inline constexpr std::int64_t kPermissionDenied = 2;
inline constexpr std::int64_t kSystemBusy = 3;
inline constexpr std::int64_t kNoResources = 4;
inline constexpr std::int64_t kLoginFailed = 100;
inline constexpr std::int64_t kAlreadyAuthenticated = 101;
inline constexpr std::int64_t kPasswordExpired = 102;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;

struct JsonRpcCall {
    std::string method;
    // Omitted from the request when null.
    nlohmann::json params;
};

struct JsonRpcReply {
    // The call's result; nothing when the controller answered an error or
    // no usable answer came.
    std::optional<nlohmann::json> result;
    std::optional<ControllerFailure> failure;
    // The controller's own error code, when it answered one.
    std::optional<std::int64_t> errorCode;
};

// What a JSON-RPC error of the controller means for a check: -32601 is a
// method this firmware does not offer, every other code a refusal; the
// texts name the method and the code ("Permission denied (error 2)").
ControllerFailure FailureOfError(const std::string& method, std::int64_t code, const std::string& message);

// A failure of the transport (no connection, certificate refused, HTTP
// status, answer too large, time-out) in the checks' terms.
ControllerFailure FailureOfPost(const WebPostResult& post);

class JsonRpcSession {
public:
    JsonRpcSession(WebTransport& transport, TraceLog& trace, const Deadline& deadline)
        : transport_(transport), trace_(trace), deadline_(deadline) {}

    // Sends the calls, as few POSTs as the body limit allows, and gives one
    // reply per call, in the order of calls. A POST that failed, or whose
    // answer is not a well-formed answer to it, fails each of its calls; a
    // call whose answer is missing from a batch fails alone.
    std::vector<JsonRpcReply> Call(const std::vector<JsonRpcCall>& calls);

    // One call on its own (Api.Login is sent so: whether the calls after it
    // in one batch would run with its token is not known).
    JsonRpcReply CallAlone(const JsonRpcCall& call);

    // The token sent with every following POST as X-Auth-Token; masked in
    // the trace. Empty: none sent.
    void SetToken(std::string token);
    const std::string& Token() const { return token_; }

    // A text masked wherever the trace would show it (the password).
    void MaskInTrace(std::string secret);

    void SetMaxRequestBody(std::size_t bytes) { maxRequestBody_ = bytes; }

    // POSTs made so far, for the trace and the tests.
    int Posts() const { return posts_; }

    // False once a POST failed in the transport (the connection is gone or
    // was never made).
    bool Connected() const { return connected_; }

private:
    std::vector<JsonRpcReply> Post(const std::vector<JsonRpcCall>& calls, std::int64_t firstId);
    std::string Masked(std::string text) const;

    WebTransport& transport_;
    TraceLog& trace_;
    const Deadline& deadline_;
    std::string token_;
    std::vector<std::string> secrets_;
    std::size_t maxRequestBody_ = kDefaultMaxRequestBody;
    std::int64_t nextId_ = 1;
    int posts_ = 0;
    bool connected_ = true;
};

}  // namespace vondrik
