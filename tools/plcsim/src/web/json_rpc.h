// The body of one POST to /api/jsonrpc and its answer: a single request or
// a batch, each call checked (offered by the firmware, the caller's right,
// its parameters) and answered with a result or the controller's error.
#ifndef PLCSIM_WEB_JSON_RPC_H
#define PLCSIM_WEB_JSON_RPC_H

#include <cstdint>
#include <string>
#include <vector>

#include "plcsim/config.h"
#include "plcsim/web_server.h"
#include "web_state.h"

namespace plcsim::web {

struct PostAnswer {
    std::string body;       // "" when every call was a notification
    uint32_t delay_ms = 0;  // the slow faults of the methods called
    std::vector<WebCallRecord> calls;
};

PostAnswer AnswerPost(const std::string& body, const std::string& token, const Config& config, WebState& state);

}  // namespace plcsim::web

#endif
