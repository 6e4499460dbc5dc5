// The simulated controller's web server: HTTPS on loopback with the JSON-RPC
// 2.0 endpoint POST /api/jsonrpc of an S7-1200/1500, answering from the
// configuration's "web-" lines (library plcsim_web; OpenSSL, cpp-httplib and
// nlohmann-json on Linux).
#ifndef PLCSIM_WEB_SERVER_H
#define PLCSIM_WEB_SERVER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plcsim/config.h"

namespace plcsim {

// One JSON-RPC call as the server took it.
struct WebCallRecord {
    int post = 0;             // the 0-based POST it came in
    bool batch = false;       // it came in an array
    std::string method;       // as sent ("" when none)
    std::string id;           // the id as JSON text ("1", "\"a\""; "" for none)
    bool token_sent = false;  // the POST carried an X-Auth-Token header
    std::string user;         // whom it ran for ("Anonymous" without a live token)
    int error_code = 0;       // 0: a result
};

struct WebServerOptions {
    std::string certificate_file;  // PEM, the server certificate (and its chain)
    std::string key_file;          // PEM, its private key
    // Where the TLS session keys go (NSS key log format), for tests that
    // decrypt a capture; empty: nowhere.
    std::string key_log_file;
};

class WebServer {
public:
    explicit WebServer(Config config);
    ~WebServer();  // stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The configuration for requests from now on; sessions and the entries
    // the controller wrote into its diagnostic buffer stay.
    void SetConfig(Config config);
    // Re-reads this file for every POST (a file that does not parse leaves
    // the last good configuration, reported through `report`). Before Start.
    void FollowConfigFile(std::string path, std::function<void(const std::string&)> report);
    // One line per POST (its calls), from several threads; before Start.
    void SetLog(std::function<void(const std::string&)> log);

    // Loads certificate and key, listens on a numeric address and port (0:
    // any free one). False and error when it cannot.
    bool Start(const WebServerOptions& options, const std::string& bind_address, uint16_t port, std::string& error);
    uint16_t Port() const;
    // Ends every answer in progress (slow ones too) and waits for the threads.
    void Stop();

    // Observation for tests.
    std::vector<WebCallRecord> Calls() const;
    int Posts() const;
    size_t OpenSessions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plcsim

#endif
