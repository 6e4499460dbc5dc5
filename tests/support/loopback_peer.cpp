/*
 * Plays a scripted TCP peer on loopback, either as a listener serving one connection from its own
 * thread or as a client that runs in the caller's thread. Both send their bytes once, keep the
 * connection open for the hold time and then close it. Neither reads anything the other side
 * sends.
 */
#include "loopback_peer.h"

#include <chrono>
#include <stdexcept>

#include "socket_compat.h"

namespace vondrik::test {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The result of send is dropped, so a peer that has already gone is no error; MSG_NOSIGNAL keeps
// that case from raising SIGPIPE.
void SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        (void)send(fd, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
}

}  // namespace

SendingListener::SendingListener(std::vector<std::uint8_t> bytes, int hold_ms) {
    listen_fd_ = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    // Port 0 lets the system pick a free port, which getsockname then writes back into address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 1) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, bytes = std::move(bytes), hold_ms] {
        int fd = static_cast<int>(accept(listen_fd_, nullptr, nullptr));
        if (fd < 0) return;
        SendAll(fd, bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        CloseSocket(fd);
    });
}

SendingListener::~SendingListener() {
    // The thread accepts on listen_fd_, so it has to end before that socket is closed.
    thread_.join();
    CloseSocket(listen_fd_);
}

void SendAndClose(std::uint16_t port, const std::vector<std::uint8_t>& bytes, int hold_ms) {
    int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect on loopback");
    SendAll(fd, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    CloseSocket(fd);
}

}  // namespace vondrik::test
