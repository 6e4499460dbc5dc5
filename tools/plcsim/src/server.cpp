#include "plcsim/server.h"

#include "session.h"
#include "socket_io.h"

namespace plcsim {

struct Server::Client {
    SocketHandle socket = kNoSocket;
    std::thread thread;
    std::atomic<bool> finished{false};
};

Server::Server(Config config) : config_(std::move(config)), stop_(std::make_unique<StopSignal>()) {}

Server::~Server() { Stop(); }

void Server::SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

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
        std::lock_guard<std::mutex> lock(clients_mutex_);
        clients_.push_back(std::move(client));
        raw->thread = std::thread([this, raw, index, peer] {
            Session(raw->socket, index, peer, SessionContext{config_, observer_, *stop_, log_}).Run();
            raw->finished = true;
        });
    }
}

void Server::ReapFinishedClients() {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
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
    if (stopped_.exchange(true)) return;
    stop_->Raise();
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
