// The simulated controller's TCP server: listens, serves each client in a
// thread of its own and stops promptly, even with sessions that never answer
// or dribble.
#ifndef PLCSIM_SERVER_H
#define PLCSIM_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plcsim/config.h"
#include "plcsim/observer.h"
#include "plcsim/socket_handle.h"

namespace plcsim {

class StopSignal;

class Server {
public:
    explicit Server(Config config);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Replaces the configuration for connections accepted from now on;
    // connections already served keep the one they started with.
    void SetConfig(Config config);

    // Re-reads this configuration file for every new TCP connection, so that
    // a test can change the controller between client runs (write the new
    // file elsewhere and rename it over the old one, so that no connection
    // reads half a file). A file that cannot be read or parsed leaves the last
    // good configuration in force; `report` receives why (from the accepting
    // thread). Set before Start.
    void FollowConfigFile(std::string path, std::function<void(const std::string&)> report);

    // Receives one line per connection event, from several threads at once
    // (the function must be safe for that); set before Start.
    void SetLog(std::function<void(const std::string&)> log);

    // Listens on a numeric address ("127.0.0.1", "::1") and port (0: any free
    // port). Returns false and sets error when it cannot.
    bool Start(const std::string& bind_address, uint16_t port, std::string& error);

    // The port listened on (0 before Start).
    uint16_t Port() const { return port_; }

    // Closes the listener and every connection and waits for all threads.
    // Safe to call more than once.
    void Stop();

    // Observation for tests.
    Counters GetCounters() const { return observer_.GetCounters(); }
    std::optional<ConnectionRequestRecord> LastConnectionRequest() const { return observer_.LastConnectionRequest(); }
    std::vector<RequestRecord> Requests() const { return observer_.Requests(); }
    int MaxOpenRequests() const { return observer_.MaxOpenRequests(); }

private:
    struct Client;

    void AcceptLoop();
    void ReapFinishedClients();
    // The configuration for a new connection, re-read first when a file is followed.
    std::shared_ptr<const Config> ConfigForNewConnection();

    mutable std::mutex config_mutex_;
    std::shared_ptr<const Config> config_;
    std::string config_path_;
    std::function<void(const std::string&)> report_config_error_;
    std::function<void(const std::string&)> log_;
    Observer observer_;
    std::unique_ptr<StopSignal> stop_;
    SocketHandle listener_ = kNoSocket;
    uint16_t port_ = 0;
    std::thread accept_thread_;
    std::mutex clients_mutex_;
    std::list<std::unique_ptr<Client>> clients_;
    std::atomic<bool> stopped_{false};
};

}  // namespace plcsim

#endif
