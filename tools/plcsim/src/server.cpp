/*
 * Runs the listening side: one accept thread takes TCP connections and gives each its own thread
 * running a Session. Finished clients are joined and closed at the next accept, the rest in
 * Stop(), which raises the stop signal and waits for the accept thread before the clients. The log
 * sink and the followed config path are stored without a lock, so set them before Start().
 */
#include "plcsim/server.h"

#include "session.h"
#include "socket_io.h"

namespace plcsim {

struct Server::Client {
    SocketHandle socket = kNoSocket;
    std::thread thread;
    std::atomic<bool> finished{false};
};

Server::Server(Config config)
    : config_(std::make_shared<const Config>(std::move(config))), stop_(std::make_unique<StopSignal>()) {}

Server::~Server() { Stop(); }

void Server::SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void Server::SetConfig(Config config) {
    auto replacement = std::make_shared<const Config>(std::move(config));
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_ = std::move(replacement);
}

void Server::FollowConfigFile(std::string path, std::function<void(const std::string&)> report) {
    config_path_ = std::move(path);
    report_config_error_ = std::move(report);
}

// Rereads the followed file for each connection, so an edit counts from the next client on;
// running sessions keep the object they hold.
std::shared_ptr<const Config> Server::ConfigForNewConnection() {
    if (!config_path_.empty()) {
        std::string error;
        std::optional<Config> reread = LoadConfigFile(config_path_, error);
        if (reread) {
            SetConfig(std::move(*reread));
        } else if (report_config_error_) {
            report_config_error_(error + " (keeping the configuration in force)");
        }
    }
    std::lock_guard<std::mutex> lock(config_mutex_);
    return config_;
}

// A stopped server cannot be started again: stopped_ is never reset and the stop signal stays
// raised.
bool Server::Start(const std::string& bind_address, uint16_t port, std::string& error) {
    if (listener_ != kNoSocket || stopped_) {
        error = "server already started";
        return false;
    }
    listener_ = Listen(bind_address, port, error);
    if (listener_ == kNoSocket) return false;
    port_ = LocalPort(listener_);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void Server::AcceptLoop() {
    for (;;) {
        std::string peer;
        SocketHandle socket = AcceptConnection(listener_, *stop_, peer);
        if (socket == kNoSocket) return;
        ReapFinishedClients();
        const int index = observer_.CountTcpConnection();
        if (log_) log_("connection " + std::to_string(index + 1) + " (" + peer + "): TCP accepted");

        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        raw->socket = socket;
        std::shared_ptr<const Config> config = ConfigForNewConnection();
        std::lock_guard<std::mutex> lock(clients_mutex_);
        clients_.push_back(std::move(client));
        // The lambda holds its own shared_ptr because Session keeps only a reference to the
        // Config, which SetConfig may replace meanwhile.
        raw->thread = std::thread([this, raw, index, peer, config] {
            Session(raw->socket, index, peer, SessionContext{*config, observer_, *stop_, log_}).Run();
            raw->finished = true;
        });
    }
}

void Server::ReapFinishedClients() {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        // The thread sets finished after Run() returns, so the join is short; the socket is closed
        // only once no thread uses it.
        if ((*it)->finished) {
            (*it)->thread.join();
            CloseSocket((*it)->socket);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Stop() {
    // The exchange lets the destructor follow an explicit Stop() without a second cleanup.
    if (stopped_.exchange(true)) return;
    stop_->Raise();
    // After this join no new client can appear in the list.
    if (accept_thread_.joinable()) accept_thread_.join();
    CloseSocket(listener_);
    std::lock_guard<std::mutex> lock(clients_mutex_);
    for (auto& client : clients_) {
        if (client->thread.joinable()) client->thread.join();
        CloseSocket(client->socket);
    }
    clients_.clear();
}

}  // namespace plcsim
