// The JSON-RPC methods of the simulated web API: which of them a firmware
// offers, which right each needs, and their answers from the configuration.
#ifndef PLCSIM_WEB_API_METHODS_H
#define PLCSIM_WEB_API_METHODS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plcsim/config.h"
#include "web_state.h"

namespace plcsim::web {

// An error answer: the code and message the controller sends.
struct RpcError {
    int code;
    std::string message;
};

// What a method's answer is made from.
struct CallContext {
    const Config& config;
    WebState& state;
    const Caller& caller;
};

// The methods Api.Browse lists, sorted by name.
std::vector<std::string> OfferedMethods(const Config& config);

// True when plcsim answers the method (offered or not).
bool Implemented(const std::string& method);

// The right the method needs ("" none), after the configuration's overrides.
std::string NeededRight(const WebSetting& web, const std::string& method);

// The rights of the caller.
std::vector<std::string> RightsOf(const WebSetting& web, const Caller& caller);

// The result of an implemented method; throws RpcError.
nlohmann::json CallMethod(const std::string& method, const nlohmann::json& params, CallContext& context);

}  // namespace plcsim::web

#endif
