// What the simulated web server remembers between requests, whatever the
// configuration file says: the open sessions and the entries the controller
// wrote into its own diagnostic buffer (logins, logouts). Safe for several
// threads.
#ifndef PLCSIM_WEB_STATE_H
#define PLCSIM_WEB_STATE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plcsim/config.h"

namespace plcsim::web {

// The user a request runs for.
struct Caller {
    std::string user = "Anonymous";
    bool logged_in = false;      // a live token was sent
    bool token_invalid = false;  // a token was sent that is no (longer a) session
    std::string token;
};

class WebState {
public:
    using Clock = std::chrono::steady_clock;

    // The caller of a request with this X-Auth-Token header value (empty:
    // none); a live session's lifetime starts again.
    Caller Resolve(const std::string& token, const WebSetting& web);

    enum class LoginResult { LoggedIn, Failed, NoResources };
    // Checks the user and password, writes the login event and opens a
    // session; the new token is set on success.
    LoginResult Login(const std::string& user, const std::string& password, const WebSetting& web, std::string& token);
    // Ends the session; false when the token names none.
    bool Logout(const std::string& token, const WebSetting& web);

    // The entries written by the controller itself, oldest first.
    std::vector<WebDiagEntry> WrittenEntries() const;
    size_t OpenSessions(const WebSetting& web);

private:
    struct Session {
        std::string user;
        Clock::time_point last_use;
    };
    void ExpireSessions(const WebSetting& web);
    void WriteEvent(const WebSecurityEvent& event, const std::string& user);
    std::string NewToken();

    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::vector<WebDiagEntry> written_;
    uint64_t token_counter_ = 0;
};

}  // namespace plcsim::web

#endif
