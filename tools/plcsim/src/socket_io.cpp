/*
 * Wraps TCP sockets so that blocking waits can be ended from another thread. WaitFor() polls a
 * socket together with the wait end of a StopSignal, and the read, send, accept and sleep
 * functions are built on it. Raising the signal writes one byte that nobody reads, so the waits
 * under way and later ones all report a stop. Results come back as enums, or as kNoSocket where a
 * handle is expected. The platform section supplies the same set of names for Winsock and POSIX,
 * so a change to one branch usually needs its twin in the other.
 */
#include "socket_io.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

// ---- Platform section ---------------------------------------------------
// Everything that differs between Winsock and POSIX sockets lives here; the
// code below it uses only these names.
#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

namespace plcsim {
namespace {

using PollEntry = WSAPOLLFD;
using AddressLength = int;
using IoCount = int;
constexpr int kSendFlags = 0;  // Winsock raises no signal on a closed peer

// Winsock needs WSAStartup before any other call, and both Listen() and the stop signal may come
// first; call_once lets either do it, from any thread.
void StartSocketsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}
int LastError() { return WSAGetLastError(); }
bool IsRetryable(int error) { return error == WSAEINTR || error == WSAEWOULDBLOCK; }
bool IsReset(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED; }
// A client that resets before it is accepted must not count as a failure of the listener.
bool IsAbortedAccept(int error) { return IsRetryable(error) || error == WSAECONNRESET; }
std::string ErrorText(int error) { return "Winsock error " + std::to_string(error); }
int PollSockets(PollEntry* entries, unsigned count, int timeout_ms) { return WSAPoll(entries, count, timeout_ms); }
void CloseNative(SocketHandle socket) { ::closesocket(socket); }
constexpr int kShutdownBoth = SD_BOTH;
SocketHandle OpenStreamSocket(int family, int type, int protocol) { return ::socket(family, type, protocol); }
SocketHandle AcceptNative(SocketHandle listener, sockaddr* address, AddressLength* length) {
    return ::accept(listener, address, length);
}
// Windows lets SO_REUSEADDR take over a port in use; its default already
// allows listening again at once after a stop.
void AllowQuickRebind(SocketHandle) {}
IoCount SendSome(SocketHandle socket, const uint8_t* data, size_t size) {
    // Winsock takes the length as an int, so larger sizes are capped at 1 GiB; the callers loop
    // until everything is sent.
    return ::send(socket, reinterpret_cast<const char*>(data), static_cast<int>(std::min<size_t>(size, 1 << 30)),
                  kSendFlags);
}
IoCount ReceiveSome(SocketHandle socket, uint8_t* data, size_t size) {
    return ::recv(socket, reinterpret_cast<char*>(data), static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

// Winsock polls only sockets: the stop signal is a connected loopback pair.
bool MakeWakePair(SocketHandle& wait_end, SocketHandle& raise_end) {
    StartSocketsOnce();
    SocketHandle listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname writes it back into
    // the address for the connect below.
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) {
        raise_end = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ok = raise_end != kNoSocket && ::connect(raise_end, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    if (ok) {
        // One thread can do both ends: the listener's backlog completes the connect before accept
        // is called.
        wait_end = ::accept(listener, nullptr, nullptr);
        ok = wait_end != kNoSocket;
    }
    ::closesocket(listener);
    return ok;
}
void RaiseWakePair(SocketHandle raise_end) {
    const char byte = 1;
    ::send(raise_end, &byte, 1, 0);
}

}  // namespace
}  // namespace plcsim

#else

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plcsim {
namespace {

using PollEntry = pollfd;
using AddressLength = socklen_t;
using IoCount = ssize_t;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer must not kill the simulator

// POSIX sockets need no start-up; the empty function keeps the shared code free of platform
// checks.
void StartSocketsOnce() {}
int LastError() { return errno; }
bool IsRetryable(int error) { return error == EINTR || error == EAGAIN; }
bool IsReset(int error) { return error == ECONNRESET; }
bool IsAbortedAccept(int error) { return error == EINTR || error == ECONNABORTED || error == EAGAIN; }
std::string ErrorText(int error) { return std::strerror(error); }
int PollSockets(PollEntry* entries, unsigned count, int timeout_ms) {
    return ::poll(entries, static_cast<nfds_t>(count), timeout_ms);
}
void CloseNative(SocketHandle socket) { ::close(socket); }
constexpr int kShutdownBoth = SHUT_RDWR;
SocketHandle OpenStreamSocket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}
SocketHandle AcceptNative(SocketHandle listener, sockaddr* address, AddressLength* length) {
    // SOCK_CLOEXEC is set in the same call, so a child process started meanwhile by another thread
    // does not inherit the connection.
    return ::accept4(listener, address, length, SOCK_CLOEXEC);
}
// Without SO_REUSEADDR, connections lingering in TIME_WAIT would block the port for a while after
// a restart.
void AllowQuickRebind(SocketHandle socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
IoCount SendSome(SocketHandle socket, const uint8_t* data, size_t size) {
    return ::send(socket, data, size, kSendFlags);
}
IoCount ReceiveSome(SocketHandle socket, uint8_t* data, size_t size) { return ::recv(socket, data, size, 0); }

// Here poll accepts any descriptor, so a pipe is enough: the read end is waited on and the write
// end raises the signal.
bool MakeWakePair(SocketHandle& wait_end, SocketHandle& raise_end) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    wait_end = ends[0];
    raise_end = ends[1];
    return true;
}
void RaiseWakePair(SocketHandle raise_end) {
    const char byte = 1;
    // The result does not matter: if the pipe were full, the wait end would be readable already.
    ssize_t ignored = ::write(raise_end, &byte, 1);
    (void)ignored;
}

}  // namespace
}  // namespace plcsim

#endif
// ---- End of platform section ------------------------------------------

namespace plcsim {
namespace {

enum class Ready { Socket, Timeout, Stopped, Failed };

// Waits until the socket is ready for `events`, the stop signal is raised or
// the timeout passes (-1: no bound); without a socket, waits for the stop
// signal alone.
Ready WaitFor(SocketHandle socket, short events, const StopSignal& stop, int timeout_ms = -1) {
    PollEntry fds[2] = {};
    fds[0].fd = socket;
    fds[0].events = events;
    fds[1].fd = stop.WaitHandle();
    fds[1].events = POLLIN;
    // Without a socket the poll starts at the second entry, so the stop signal is always read from
    // fds[1].
    PollEntry* first = socket == kNoSocket ? &fds[1] : &fds[0];
    const unsigned count = socket == kNoSocket ? 1 : 2;
    for (;;) {
        int n = PollSockets(first, count, timeout_ms);
        // A signal handler can interrupt poll without an event; this is no failure, so the wait is
        // repeated.
        if (n < 0 && IsRetryable(LastError())) continue;
        if (n < 0) return Ready::Failed;
        if (n == 0) return Ready::Timeout;
        // Stop wins when both are ready, so a busy client cannot hold up the shutdown. Any event
        // bit counts, including errors and hang-ups: those on the socket return Socket, and the
        // following send or receive reports the cause.
        if (fds[1].revents != 0) return Ready::Stopped;
        return Ready::Socket;
    }
}

}  // namespace

StopSignal::StopSignal() {
    if (!MakeWakePair(wait_end_, raise_end_)) {
        CloseSocket(wait_end_);
        CloseSocket(raise_end_);
        // A pair that was only half made is closed and reset here, so the destructor does not
        // close the same handles again.
        wait_end_ = raise_end_ = kNoSocket;
    }
}

StopSignal::~StopSignal() {
    CloseSocket(wait_end_);
    CloseSocket(raise_end_);
}

void StopSignal::Raise() {
    // Never read: once written, the wait end stays readable and wakes every poll.
    if (raise_end_ != kNoSocket) RaiseWakePair(raise_end_);
}

// Fills the whole buffer or reports why not. TCP may deliver a frame in pieces, so it loops, with
// no time limit. An end of stream gives Closed even after some bytes have arrived; what was read
// so far is then of no use to the caller.
IoResult ReadExact(SocketHandle socket, uint8_t* buffer, size_t size, const StopSignal& stop) {
    size_t done = 0;
    while (done < size) {
        Ready ready = WaitFor(socket, POLLIN, stop);
        if (ready == Ready::Stopped) return IoResult::Stopped;
        if (ready == Ready::Failed) return IoResult::Failed;
        IoCount n = ReceiveSome(socket, buffer + done, size - done);
        if (n == 0) return IoResult::Closed;
        if (n < 0) {
            int error = LastError();
            if (IsRetryable(error)) continue;
            // A reset by the client is treated like an orderly close; only other errors are
            // failures.
            return IsReset(error) ? IoResult::Closed : IoResult::Failed;
        }
        done += static_cast<size_t>(n);
    }
    return IoResult::Ok;
}

IoResult SendAll(SocketHandle socket, const uint8_t* data, size_t size, const StopSignal& stop) {
    size_t done = 0;
    while (done < size) {
        // Waiting for room before each send lets a stop be noticed between the pieces of a partly
        // sent frame.
        Ready ready = WaitFor(socket, POLLOUT, stop);
        if (ready == Ready::Stopped) return IoResult::Stopped;
        if (ready == Ready::Failed) return IoResult::Failed;
        IoCount n = SendSome(socket, data + done, size - done);
        if (n < 0) {
            if (IsRetryable(LastError())) continue;
            // Unlike reading, any lasting send error counts as Closed.
            return IoResult::Closed;
        }
        done += static_cast<size_t>(n);
    }
    return IoResult::Ok;
}

WaitResult WaitReadable(SocketHandle socket, const StopSignal& stop, int timeout_ms) {
    switch (WaitFor(socket, POLLIN, stop, timeout_ms)) {
        case Ready::Socket: return WaitResult::Readable;
        case Ready::Timeout: return WaitResult::Timeout;
        case Ready::Stopped: return WaitResult::Stopped;
        case Ready::Failed: break;
    }
    return WaitResult::Failed;
}

// Polls the stop signal alone, so the pause ends at once when it is raised; false means just that.
bool SleepUnlessStopped(int milliseconds, const StopSignal& stop) {
    return WaitFor(kNoSocket, 0, stop, milliseconds) != Ready::Stopped;
}

// Keeps the connection open but mute. Reading on is what reveals the client's close, and it keeps
// the receive buffer from filling up.
void DiscardUntilClosed(SocketHandle socket, const StopSignal& stop) {
    uint8_t buffer[512];
    for (;;) {
        if (WaitFor(socket, POLLIN, stop) != Ready::Socket) return;
        IoCount n = ReceiveSome(socket, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !IsRetryable(LastError()))) return;
    }
}

// Ends both directions, so the client sees the close at once, while the handle stays valid until
// CloseSocket().
void ShutdownSocket(SocketHandle socket) { ::shutdown(socket, kShutdownBoth); }

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) CloseNative(socket);
}

SocketHandle Listen(const std::string& address, uint16_t port, std::string& error) {
    StartSocketsOnce();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only numeric addresses are accepted, so no name lookup can delay the start; IPv4 and IPv6
    // both work, and the first result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = "invalid bind address '" + address + "': " + ::gai_strerror(rc);
        return kNoSocket;
    }
    SocketHandle listener = OpenStreamSocket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (listener == kNoSocket) {
        error = "socket: " + ErrorText(LastError());
        ::freeaddrinfo(found);
        return kNoSocket;
    }
    AllowQuickRebind(listener);
    if (::bind(listener, found->ai_addr, static_cast<AddressLength>(found->ai_addrlen)) != 0 ||
        ::listen(listener, 64) != 0) {
        // The error text is built before the close, which could overwrite the last error.
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + ErrorText(LastError());
        CloseNative(listener);
        listener = kNoSocket;
    }
    ::freeaddrinfo(found);
    return listener;
}

// Gives the port really in use, which matters after listening on port 0, where the system chooses.
// Returns 0 if the address cannot be read.
uint16_t LocalPort(SocketHandle socket) {
    sockaddr_storage address{};
    AddressLength length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

SocketHandle AcceptConnection(SocketHandle listener, const StopSignal& stop, std::string& peer) {
    for (;;) {
        // A stop and a failed poll both return kNoSocket, which ends the accept loop.
        if (WaitFor(listener, POLLIN, stop) != Ready::Socket) return kNoSocket;
        sockaddr_storage address{};
        AddressLength length = sizeof address;
        SocketHandle client = AcceptNative(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // A connection that vanished before accept is skipped at once. Other failures wait 100 ms
        // first: the pending connection keeps the listener readable, so the loop would spin.
        if (client == kNoSocket) {
            if (IsAbortedAccept(LastError())) continue;
            // Out of descriptors or memory: give the sessions time to end.
            if (!SleepUnlessStopped(100, stop)) return kNoSocket;
            continue;
        }
        // Turns off Nagle's algorithm, so that small answers leave when they are sent and their
        // timing is not blurred.
        int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        // The question marks remain if the address cannot be turned into text; the connection is
        // served all the same.
        char host[NI_MAXHOST] = "?";
        char service[NI_MAXSERV] = "?";
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        peer = std::string(host) + " port " + service;
        return client;
    }
}

}  // namespace plcsim
