/*
 * Keeps the sessions and the self-written diagnostic entries of a simulated web server behind one
 * mutex. Login checks a user, records an event and hands out a token; Resolve turns that token
 * back into a user on later requests, and Logout ends it. Expired sessions are dropped lazily,
 * when one of these calls comes in. Session age runs on the steady clock, while entries carry
 * wall-clock times.
 */
#include "web_state.h"

#include <random>

#include "../web_time.h"

namespace plcsim::web {
namespace {

constexpr size_t kMostWrittenEntries = 100000;  // bounds a long demo's memory; the buffer keeps fewer

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a user name that itself contains "{user}" is
    // not expanded again and cannot loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The caller must hold mutex_, which is not recursive, so this must not lock it again. A session
// idle for exactly the lifetime is already expired.
void WebState::ExpireSessions(const WebSetting& web) {
    const Clock::time_point now = Clock::now();
    const auto lifetime = std::chrono::milliseconds(web.session_lifetime_ms);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = now - it->second.last_use >= lifetime ? sessions_.erase(it) : std::next(it);
    }
}

Caller WebState::Resolve(const std::string& token, const WebSetting& web) {
    std::lock_guard<std::mutex> lock(mutex_);
    Caller caller;
    // Sending no token is no error: the caller stays Anonymous with both flags false, whereas an
    // unknown or expired token sets token_invalid.
    if (token.empty()) return caller;
    ExpireSessions(web);
    caller.token = token;
    auto it = sessions_.find(token);
    if (it == sessions_.end()) {
        caller.token_invalid = true;
        return caller;
    }
    it->second.last_use = Clock::now();
    caller.user = it->second.user;
    caller.logged_in = true;
    return caller;
}

WebState::LoginResult WebState::Login(const std::string& user, const std::string& password, const WebSetting& web,
                                      std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    ExpireSessions(web);
    bool valid = false;
    std::string name = user;
    if (user == "Anonymous" || user == "Everybody") {
        // Both names share the user Anonymous and need an empty password; web.users is not
        // consulted.
        valid = password.empty();
        name = "Anonymous";
    } else {
        for (const WebUser& known : web.users) {
            if (known.name == user) valid = known.password == password;
        }
    }
    if (!valid) {
        WriteEvent(web.login_failed_event, user);
        return LoginResult::Failed;
    }
    // Tested after the password, so a wrong one gives Failed even when no session is free. This
    // refusal writes no event.
    if (sessions_.size() >= web.max_sessions) return LoginResult::NoResources;
    WriteEvent(web.login_event, name);
    token = NewToken();
    sessions_[token] = Session{name, Clock::now()};
    return LoginResult::LoggedIn;
}

bool WebState::Logout(const std::string& token, const WebSetting& web) {
    std::lock_guard<std::mutex> lock(mutex_);
    ExpireSessions(web);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return false;
    // Must come before the erase, because the user name lives in the session.
    if (web.logout_event) WriteEvent(*web.logout_event, it->second.user);
    sessions_.erase(it);
    return true;
}

std::vector<WebDiagEntry> WebState::WrittenEntries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

size_t WebState::OpenSessions(const WebSetting& web) {
    std::lock_guard<std::mutex> lock(mutex_);
    ExpireSessions(web);
    return sessions_.size();
}

void WebState::WriteEvent(const WebSecurityEvent& event, const std::string& user) {
    WebDiagEntry entry;
    entry.nanoseconds = NowNanoseconds();
    // Two logins within one clock tick still get distinct times, as a real
    // buffer's nanosecond stamps would be.
    if (!written_.empty() && entry.nanoseconds <= written_.back().nanoseconds) {
        // With the last entry at 500 and the clock at 500, or set back to 300, this gives 501, so
        // written_ stays strictly ascending.
        entry.nanoseconds = written_.back().nanoseconds + 1;
    }
    entry.timestamp = FormatRfc3339(entry.nanoseconds);
    entry.incoming = true;
    entry.every_language = true;
    entry.textlist_id = event.textlist_id;
    entry.text_id = event.text_id;
    entry.texts[""] =
        WebTexts{Replace(event.short_text, "{user}", user), Replace(event.long_text, "{user}", user), std::nullopt};
    written_.push_back(std::move(entry));
    if (written_.size() > kMostWrittenEntries) written_.erase(written_.begin());
}

std::string WebState::NewToken() {
    // 28 characters of the alphabet real tokens use ("." and "+" occur).
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string token;
    do {
        token.clear();
        // The alphabet has 26 + 26 + 10 + 2 = 64 characters; the modulus must change with it.
        for (int i = 0; i < 28; ++i) token += kAlphabet[random() % 64];
    } while (sessions_.count(token));
    ++token_counter_;
    return token;
}

}  // namespace plcsim::web
