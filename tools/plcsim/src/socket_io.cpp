#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plcsim {
namespace {

enum class Ready { Socket, Stopped, Failed };

// Waits until the socket is ready for `events` or the stop signal is raised.
Ready WaitFor(SocketHandle socket, short events, const StopSignal& stop, int timeout_ms = -1) {
    pollfd fds[2] = {{socket, events, 0}, {stop.WaitHandle(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, socket == kNoSocket ? 0 : 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Ready::Failed;
        if (fds[1].revents != 0) return Ready::Stopped;
        return Ready::Socket;
    }
}

}  // namespace

StopSignal::StopSignal() {
    if (::pipe(pipe_) == 0) {
        ::fcntl(pipe_[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(pipe_[1], F_SETFD, FD_CLOEXEC);
    }
}

StopSignal::~StopSignal() {
    for (int fd : pipe_) {
        if (fd >= 0) ::close(fd);
    }
}

void StopSignal::Raise() {
    // Never read: once written, the pipe stays readable and wakes every poll.
    const char byte = 1;
    ssize_t ignored = ::write(pipe_[1], &byte, 1);
    (void)ignored;
}

IoResult ReadExact(SocketHandle socket, uint8_t* buffer, size_t size, const StopSignal& stop) {
    size_t done = 0;
    while (done < size) {
        Ready ready = WaitFor(socket, POLLIN, stop);
        if (ready == Ready::Stopped) return IoResult::Stopped;
        if (ready == Ready::Failed) return IoResult::Failed;
        ssize_t n = ::recv(socket, buffer + done, size - done, 0);
        if (n == 0) return IoResult::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
        }
        done += static_cast<size_t>(n);
    }
    return IoResult::Ok;
}

IoResult SendAll(SocketHandle socket, const uint8_t* data, size_t size, const StopSignal& stop) {
    size_t done = 0;
    while (done < size) {
        Ready ready = WaitFor(socket, POLLOUT, stop);
        if (ready == Ready::Stopped) return IoResult::Stopped;
        if (ready == Ready::Failed) return IoResult::Failed;
        ssize_t n = ::send(socket, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return IoResult::Closed;
        }
        done += static_cast<size_t>(n);
    }
    return IoResult::Ok;
}

bool SleepUnlessStopped(int milliseconds, const StopSignal& stop) {
    return WaitFor(kNoSocket, 0, stop, milliseconds) != Ready::Stopped;
}

void DiscardUntilClosed(SocketHandle socket, const StopSignal& stop) {
    uint8_t buffer[512];
    for (;;) {
        if (WaitFor(socket, POLLIN, stop) != Ready::Socket) return;
        ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

void ShutdownSocket(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) ::close(socket);
}

SocketHandle Listen(const std::string& address, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = "invalid bind address '" + address + "': " + ::gai_strerror(rc);
        return kNoSocket;
    }
    SocketHandle listener = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (listener == kNoSocket) {
        error = std::string("socket: ") + std::strerror(errno);
        ::freeaddrinfo(found);
        return kNoSocket;
    }
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener, 64) != 0) {
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listener);
        listener = kNoSocket;
    }
    ::freeaddrinfo(found);
    return listener;
}

uint16_t LocalPort(SocketHandle socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

SocketHandle AcceptConnection(SocketHandle listener, const StopSignal& stop, std::string& peer) {
    for (;;) {
        if (WaitFor(listener, POLLIN, stop) != Ready::Socket) return kNoSocket;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        SocketHandle client = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (client == kNoSocket) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            // Out of descriptors or memory: give the sessions time to end.
            if (!SleepUnlessStopped(100, stop)) return kNoSocket;
            continue;
        }
        int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        char host[NI_MAXHOST] = "?";
        char service[NI_MAXSERV] = "?";
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        peer = std::string(host) + " port " + service;
        return client;
    }
}

}  // namespace plcsim
