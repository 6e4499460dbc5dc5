// The keys of the web server's JSON-RPC API ("web-..."): firmware and the
// methods it offers, identity, diagnostic buffer with texts, LEDs, modules,
// runtime figures, syslog, fail-safe signature, users and rights, sessions,
// the way answers are sent and the faults of single methods.
#ifndef PLCSIM_CONFIG_WEB_H
#define PLCSIM_CONFIG_WEB_H

#include "config_values.h"
#include "plcsim/web_config.h"

namespace plcsim::config_file {

class WebLines {
public:
    explicit WebLines(WebSetting& web) : web_(web) {}

    // Reads the line when its key is one of the web API's and returns true;
    // false for any other key.
    bool Parse(const Tokens& tokens, KeyContext& context);

private:
    void ParseFirmware(const Tokens& tokens);
    void ParseCpuType(const Tokens& tokens);
    void ParseDiag(const Tokens& tokens);
    void ParseDiagBuffer(const Tokens& tokens);
    WebSecurityEvent ParseSecurityEvent(const Tokens& tokens);
    void ParseLed(const Tokens& tokens);
    void ParseModule(const Tokens& tokens);
    void ParseRuntime(const Tokens& tokens);
    void ParseFailsafe(const Tokens& tokens);
    void ParseUser(const Tokens& tokens);
    void ParseAnonymous(const Tokens& tokens);
    void ParseSessions(const Tokens& tokens);
    void ParseAnswer(const Tokens& tokens);
    void ParseFault(const Tokens& tokens);

    WebSetting& web_;
};

}  // namespace plcsim::config_file

#endif
