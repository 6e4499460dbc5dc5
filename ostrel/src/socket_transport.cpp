#include "socket_transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "ostrel.h"

// ---- Platform section ---------------------------------------------------
// Everything that differs between Winsock and POSIX sockets lives here; the
// code below it uses only these names.
#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

namespace ostrel {
namespace {

using NativeSocket = SOCKET;
using PollEntry = WSAPOLLFD;
constexpr int kSendFlags = 0;

void StartSocketsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}
int LastSocketError() { return WSAGetLastError(); }
bool IsWouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool IsInterrupted(int error) { return error == WSAEINTR; }
bool IsConnectPending(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
// Waits with select rather than WSAPoll: WSAPoll on Windows releases before
// 10 2004 (Server 2019 among them) never reports a refused connect, which
// would turn "refused" into a connect timeout. select names it in the
// exception set. Only single-socket waits occur here.
int PollSockets(PollEntry* entries, unsigned long count, int timeout_ms) {
    if (count != 1) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    PollEntry& entry = entries[0];
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (entry.events & POLLIN) FD_SET(entry.fd, &readable);
    if (entry.events & POLLOUT) FD_SET(entry.fd, &writable);
    FD_SET(entry.fd, &failed);
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int n = select(0, &readable, &writable, &failed, timeout_ms < 0 ? nullptr : &timeout);
    entry.revents = 0;
    if (n <= 0) return n;
    if (FD_ISSET(entry.fd, &readable)) entry.revents |= POLLIN;
    if (FD_ISSET(entry.fd, &writable)) entry.revents |= POLLOUT;
    if (FD_ISSET(entry.fd, &failed)) entry.revents |= POLLERR;
    return 1;
}
void CloseNative(NativeSocket s) { closesocket(s); }
// A socket no child process inherits: a host program that starts others
// must not hand them its connection to the controller.
bool MakeNonBlocking(NativeSocket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
NativeSocket UninheritableSocket(int family, int type, int protocol) {
#if !defined(WSA_FLAG_NO_HANDLE_INHERIT)
    constexpr DWORD WSA_FLAG_NO_HANDLE_INHERIT = 0x80;
#endif
    SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) return s;
    // Windows 7 before its service pack 1 knows no such flag: the handle is
    // then made uninheritable on its own.
    s = socket(family, type, protocol);
    if (s != INVALID_SOCKET && !SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}
// A socket no child process inherits (a host program that starts others
// must not hand them its connection to the controller), and that never
// blocks.
NativeSocket OpenStreamSocket(int family, int type, int protocol) {
    SOCKET s = UninheritableSocket(family, type, protocol);
    if (s != INVALID_SOCKET && !MakeNonBlocking(s)) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}
void SuppressBrokenPipeSignal(NativeSocket) {}  // Winsock raises no signal
int SendSome(NativeSocket s, const std::uint8_t* data, std::size_t size) {
    return send(s, reinterpret_cast<const char*>(data), static_cast<int>(std::min<std::size_t>(size, 1 << 30)),
                kSendFlags);
}
int ReceiveSome(NativeSocket s, std::uint8_t* data, std::size_t size, int flags) {
    return recv(s, reinterpret_cast<char*>(data), static_cast<int>(std::min<std::size_t>(size, 1 << 30)), flags);
}

int RemainingMs(Deadline deadline);

// A thread of its own for one name lookup.
class LookupThread {
public:
    bool Start(void (*work)(void*), void* argument) {
        auto* task = new Task{work, argument};
        handle_ = CreateThread(nullptr, 0, &LookupThread::Run, task, 0, nullptr);
        if (handle_ == nullptr) delete task;
        return handle_ != nullptr;
    }
    // True once the thread has ended; false when the deadline came first.
    bool JoinBefore(Deadline deadline) {
        if (WaitForSingleObject(handle_, static_cast<DWORD>(RemainingMs(deadline))) != WAIT_OBJECT_0) return false;
        Join();
        return true;
    }
    void Join() {
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
    }
    void Detach() { CloseHandle(handle_); }

private:
    // What the thread runs: its own copy, since the caller may be gone
    // before the thread begins.
    struct Task {
        void (*work)(void*);
        void* argument;
    };
    static DWORD WINAPI Run(void* task) {
        const Task copy = *static_cast<Task*>(task);
        delete static_cast<Task*>(task);
        copy.work(copy.argument);
        return 0;
    }
    HANDLE handle_ = nullptr;
};

}  // namespace
}  // namespace ostrel

#else

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>

namespace ostrel {
namespace {

using NativeSocket = int;
using PollEntry = pollfd;
#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer must not kill the host process
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE does it there, see below
#endif
constexpr NativeSocket INVALID_SOCKET = -1;

void StartSocketsOnce() {}
int LastSocketError() { return errno; }
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool IsInterrupted(int error) { return error == EINTR; }
bool IsConnectPending(int error) { return error == EINPROGRESS || error == EINTR; }
int PollSockets(PollEntry* entries, unsigned long count, int timeout_ms) {
    return poll(entries, static_cast<nfds_t>(count), timeout_ms);
}
void CloseNative(NativeSocket s) { close(s); }
#if !defined(SOCK_CLOEXEC) || !defined(SOCK_NONBLOCK)
bool MakeNonBlocking(NativeSocket s) {
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif
// A socket closed on exec (a host program that starts others must not hand
// them its connection to the controller), and that never blocks; in one
// call where the system allows it.
NativeSocket OpenStreamSocket(int family, int type, int protocol) {
#if defined(SOCK_CLOEXEC) && defined(SOCK_NONBLOCK)
    return socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
#else
    const NativeSocket s = socket(family, type, protocol);
    if (s != INVALID_SOCKET && (fcntl(s, F_SETFD, FD_CLOEXEC) != 0 || !MakeNonBlocking(s))) {
        close(s);
        return INVALID_SOCKET;
    }
    return s;
#endif
}
void SuppressBrokenPipeSignal([[maybe_unused]] NativeSocket s) {
#if defined(SO_NOSIGPIPE)
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}
ssize_t SendSome(NativeSocket s, const std::uint8_t* data, std::size_t size) { return send(s, data, size, kSendFlags); }
ssize_t ReceiveSome(NativeSocket s, std::uint8_t* data, std::size_t size, int flags) {
    return recv(s, data, size, flags);
}

// A thread of its own for one name lookup.
class LookupThread {
public:
    bool Start(void (*work)(void*), void* argument) {
        auto* task = new Task{work, argument};
        if (pthread_create(&thread_, nullptr, &LookupThread::Run, task) == 0) return true;
        delete task;
        return false;
    }
    // True once the thread has ended; false when the deadline came first.
    // Polled with a non-blocking join a millisecond apart rather than a
    // timed join: the C library's join with a monotonic deadline is one that
    // race detectors do not know, and they then take the ended thread for a
    // live one.
    bool JoinBefore(Deadline deadline) {
        for (;;) {
            if (pthread_tryjoin_np(thread_, nullptr) == 0) return true;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            const auto pause = std::min<Clock::duration>(left, std::chrono::milliseconds(1));
            timespec wait{};
            wait.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count());
            nanosleep(&wait, nullptr);
        }
    }
    void Join() { pthread_join(thread_, nullptr); }
    void Detach() { pthread_detach(thread_); }

private:
    // What the thread runs: its own copy, since the caller may be gone
    // before the thread begins.
    struct Task {
        void (*work)(void*);
        void* argument;
    };
    static void* Run(void* task) {
        const Task copy = *static_cast<Task*>(task);
        delete static_cast<Task*>(task);
        copy.work(copy.argument);
        return nullptr;
    }
    pthread_t thread_{};
};

}  // namespace
}  // namespace ostrel

#endif
// ---- End of platform section ------------------------------------------

namespace ostrel {
namespace {

NativeSocket AsNative(std::intptr_t s) { return static_cast<NativeSocket>(s); }

// Milliseconds left until the deadline, rounded up so that a wait never ends
// early; 0 once it has passed.
int RemainingMs(Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The lower bound matters because poll and select wait without limit on a negative timeout: a
    // deadline 5 ms in the past must give 0, not -5. The upper bound, 86400000 ms, keeps a far
    // deadline within an int.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 24 * 3600 * 1000));
}

enum class WaitResult { kReady, kTimeout, kError };

// Waits until the socket has one of the events, or an error to report. A signal does not end the
// wait, and since the time left is worked out anew on each pass, repeated signals cannot stretch
// it beyond the deadline.
WaitResult WaitFor(NativeSocket s, short events, Deadline deadline) {
    for (;;) {
        PollEntry entry{};
        entry.fd = s;
        entry.events = events;
        int timeout = RemainingMs(deadline);
        int n = PollSockets(&entry, 1, timeout);
        if (n > 0) return WaitResult::kReady;  // errors and hang-ups show in the next call
        if (n == 0) return WaitResult::kTimeout;
        if (!IsInterrupted(LastSocketError())) return WaitResult::kError;
    }
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoFree>;

addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

// A host name lookup may take as long as the resolver likes, so it runs on a
// thread of its own and the caller waits only until the deadline. A lookup
// that outlives its caller finishes on its own and frees its result and its
// state; whichever side moves the state first decides who owns it.
enum LookupState : int { kLookupRunning, kLookupDone, kLookupAbandoned };

struct PendingLookup {
    std::atomic<int> state{kLookupRunning};
    int status = EAI_FAIL;
    addrinfo* result = nullptr;
    std::string host;
    std::string service;
};

void RunLookup(void* argument) {
    auto* lookup = static_cast<PendingLookup*>(argument);
    addrinfo hints = StreamHints(AI_NUMERICSERV);
    addrinfo* result = nullptr;
    const int status = getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &result);
    lookup->status = status;
    lookup->result = result;
    int expected = kLookupRunning;
    if (lookup->state.compare_exchange_strong(expected, kLookupDone)) return;  // the caller takes it
    if (status == 0) freeaddrinfo(result);
    delete lookup;
}

std::int32_t LookUpName(const Endpoint& endpoint, Deadline deadline, AddressList& list) {
    auto* lookup = new PendingLookup;
    lookup->host = endpoint.host;
    lookup->service = std::to_string(endpoint.port);
    LookupThread worker;
    if (!worker.Start(RunLookup, lookup)) {
        delete lookup;
        return OSTREL_ERR_TCP_RESOLVE;
    }
    if (!worker.JoinBefore(deadline)) {
        int expected = kLookupRunning;
        if (lookup->state.compare_exchange_strong(expected, kLookupAbandoned)) {
            worker.Detach();
            return OSTREL_ERR_TCP_CONNECT_TIMEOUT;
        }
        worker.Join();  // it finished just as the deadline came
    }
    // The thread's move to "done" published its status and result.
    const std::unique_ptr<PendingLookup> finished(lookup);
    if (finished->state.load(std::memory_order_acquire) != kLookupDone) return OSTREL_ERR_TCP_RESOLVE;
    if (finished->status != 0) return OSTREL_ERR_TCP_RESOLVE;
    list.reset(finished->result);
    return OSTREL_OK;
}

// A plain numeric address (dotted decimal IPv4, IPv6 without a zone) as the
// one entry getaddrinfo would give for it, read without the resolver: no
// allocation, and none of the resolver's code and tables paged in. Anything
// else (IPv4 in the older forms that inet_aton takes, a zone, a name) goes
// to getaddrinfo.
struct NumericAddress {
    addrinfo entry{};
    sockaddr_storage storage{};
};

bool ParseNumericAddress([[maybe_unused]] const Endpoint& endpoint, [[maybe_unused]] NumericAddress& out) {
#ifdef _WIN32
    return false;
#else
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET, endpoint.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        out.entry.ai_family = AF_INET;
        out.entry.ai_addrlen = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, endpoint.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        out.entry.ai_family = AF_INET6;
        out.entry.ai_addrlen = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    out.entry.ai_socktype = SOCK_STREAM;
    out.entry.ai_protocol = IPPROTO_TCP;
    out.entry.ai_addr = reinterpret_cast<sockaddr*>(&out.storage);
    return true;
#endif
}

// A failure of the numeric attempt is not reported, since it usually means that the host is a
// name. LookUpName then gives the final result.
std::int32_t Resolve(const Endpoint& endpoint, Deadline deadline, AddressList& list) {
    // Numeric addresses need no resolver and cannot block.
    addrinfo hints = StreamHints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* result = nullptr;
    std::string service = std::to_string(endpoint.port);
    if (getaddrinfo(endpoint.host.c_str(), service.c_str(), &hints, &result) == 0) {
        list.reset(result);
        return OSTREL_OK;
    }
    return LookUpName(endpoint, deadline, list);
}

// Connects one socket to one address. kReady on success.
std::int32_t ConnectOne(const addrinfo& address, Deadline deadline, NativeSocket& out) {
    NativeSocket s = OpenStreamSocket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return OSTREL_ERR_TCP_SOCKET;
    SuppressBrokenPipeSignal(s);
    int on = 1;  // requests are small and answered one by one: send them at once
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);

    if (connect(s, address.ai_addr, static_cast<socklen_t>(address.ai_addrlen)) != 0) {
        if (!IsConnectPending(LastSocketError())) {
            CloseNative(s);
            return OSTREL_ERR_TCP_REFUSED;
        }
        WaitResult wait = WaitFor(s, POLLOUT, deadline);
        if (wait == WaitResult::kTimeout) {
            CloseNative(s);
            return OSTREL_ERR_TCP_CONNECT_TIMEOUT;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (wait == WaitResult::kError ||
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
            CloseNative(s);
            return OSTREL_ERR_TCP_REFUSED;
        }
    }
    out = s;
    return OSTREL_OK;
}

}  // namespace

SocketTransport::~SocketTransport() { Close(); }

std::int32_t SocketTransport::Open(const Endpoint& endpoint, Deadline deadline) {
    Close();
    StartSocketsOnce();
    AddressList list;
    NumericAddress numeric;
    const addrinfo* first = nullptr;
    if (ParseNumericAddress(endpoint, numeric)) {
        first = &numeric.entry;
    } else {
        const std::int32_t resolved = Resolve(endpoint, deadline, list);
        if (resolved != OSTREL_OK) return resolved;
        first = list.get();
    }
    std::int32_t result = OSTREL_ERR_TCP_REFUSED;
    for (const addrinfo* address = first; address != nullptr; address = address->ai_next) {
        NativeSocket s = INVALID_SOCKET;
        result = ConnectOne(*address, deadline, s);
        if (result == OSTREL_OK) {
            socket_ = static_cast<std::intptr_t>(s);
            aheadStart_ = aheadEnd_ = 0;
            return OSTREL_OK;
        }
        if (result == OSTREL_ERR_TCP_CONNECT_TIMEOUT) return result;
    }
    return result;
}

// After a failure part of the bytes may already be on their way, and the result does not say how
// many, so repeating the call could send them twice. An empty span succeeds on an open socket
// without a look at the clock.
std::int32_t SocketTransport::SendAll(std::span<const std::uint8_t> bytes, Deadline deadline) {
    if (!IsOpen()) return OSTREL_ERR_TCP_SEND;
    NativeSocket s = AsNative(socket_);
    while (!bytes.empty()) {
        // Checked before each send, so a peer that takes a few bytes at a time cannot hold the
        // call beyond the deadline.
        if (Clock::now() >= deadline) return OSTREL_ERR_TCP_TIMEOUT;
        auto sent = SendSome(s, bytes.data(), bytes.size());
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        int error = LastSocketError();
        if (sent < 0 && IsInterrupted(error)) continue;
        if (sent < 0 && IsWouldBlock(error)) {
            WaitResult wait = WaitFor(s, POLLOUT, deadline);
            if (wait == WaitResult::kTimeout) return OSTREL_ERR_TCP_TIMEOUT;
            if (wait == WaitResult::kError) return OSTREL_ERR_TCP_SEND;
            continue;
        }
        return OSTREL_ERR_TCP_SEND;
    }
    return OSTREL_OK;
}

// Relies on the non-blocking mode set in ConnectOne to return at once. If the system takes only
// part of the bytes, the rest is dropped.
void SocketTransport::SendWithoutWaiting(std::span<const std::uint8_t> bytes) {
    if (IsOpen()) (void)SendSome(AsNative(socket_), bytes.data(), bytes.size());
}

std::int32_t SocketTransport::ReceiveExact(std::span<std::uint8_t> buffer, Deadline deadline) {
    if (!IsOpen()) return OSTREL_ERR_TCP_RECV;
    NativeSocket s = AsNative(socket_);
    // An answer is seldom there the moment it is asked for: waiting first
    // spares the receive that would only find nothing.
    bool waited = false;
    while (!buffer.empty()) {
        if (aheadStart_ < aheadEnd_) {
            const std::size_t taken = std::min(buffer.size(), aheadEnd_ - aheadStart_);
            std::memcpy(buffer.data(), ahead_.data() + aheadStart_, taken);
            aheadStart_ += taken;
            buffer = buffer.subspan(taken);
            continue;
        }
        // Checked on every pass, not only when the socket is idle: a peer
        // that keeps sending a byte at a time must not stretch the wait.
        if (Clock::now() >= deadline) return OSTREL_ERR_TCP_TIMEOUT;
        if (!waited) {
            waited = true;
            WaitResult wait = WaitFor(s, POLLIN, deadline);
            if (wait == WaitResult::kTimeout) return OSTREL_ERR_TCP_TIMEOUT;
            if (wait == WaitResult::kError) return OSTREL_ERR_TCP_RECV;
        }
        // A short request (a TPKT header) takes what has arrived into the
        // read-ahead, so that the rest of the message comes with it.
        const bool direct = buffer.size() >= ahead_.size();
        auto received =
            direct ? ReceiveSome(s, buffer.data(), buffer.size(), 0) : ReceiveSome(s, ahead_.data(), ahead_.size(), 0);
        if (received > 0) {
            if (direct) {
                buffer = buffer.subspan(static_cast<std::size_t>(received));
            } else {
                aheadStart_ = 0;
                aheadEnd_ = static_cast<std::size_t>(received);
            }
            continue;
        }
        if (received == 0) return OSTREL_ERR_TCP_CLOSED;
        int error = LastSocketError();
        if (IsInterrupted(error)) continue;
        if (!IsWouldBlock(error)) return OSTREL_ERR_TCP_RECV;
        WaitResult wait = WaitFor(s, POLLIN, deadline);
        if (wait == WaitResult::kTimeout) return OSTREL_ERR_TCP_TIMEOUT;
        if (wait == WaitResult::kError) return OSTREL_ERR_TCP_RECV;
    }
    return OSTREL_OK;
}

bool SocketTransport::PeerHasClosed() {
    if (!IsOpen()) return true;
    if (aheadStart_ < aheadEnd_) return false;  // data waiting: still open
    NativeSocket s = AsNative(socket_);
    PollEntry entry{};
    entry.fd = s;
    entry.events = POLLIN;
    int n = PollSockets(&entry, 1, 0);
    if (n <= 0) return n < 0 && !IsInterrupted(LastSocketError());
    std::uint8_t probe = 0;
    auto received = ReceiveSome(s, &probe, 1, MSG_PEEK);
    if (received > 0) return false;  // data waiting: still open
    if (received == 0) return true;  // orderly end of stream
    int error = LastSocketError();
    return !IsWouldBlock(error) && !IsInterrupted(error);
}

void SocketTransport::Close() {
    if (!IsOpen()) return;
    CloseNative(AsNative(socket_));
    socket_ = -1;
    aheadStart_ = aheadEnd_ = 0;
}

bool SocketTransport::IsOpen() const { return socket_ != -1; }

}  // namespace ostrel
