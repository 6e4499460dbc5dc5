#include "fake_plc.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "socket_compat.h"

namespace ostrel_test {
namespace {

constexpr int kReadLimitMs = 8000;  // far above every bound of the library

// Also true when the peer has closed, so callers learn that from recv. A signal restarts the wait
// with the full time.
bool WaitReadable(int fd, int timeout_ms) {
    pollfd entry{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
    int n;
    do {
        n = poll(&entry, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

// One recv may deliver only part of the bytes, hence the loop. False means silence, a close or an
// error, possibly with data partly filled.
bool PeerLink::ReadExact(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (!WaitReadable(fd_, kReadLimitMs)) return false;
        ssize_t n = recv(fd_, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Bytes PeerLink::EndLink() {
    ended_ = true;
    return {};
}

Bytes PeerLink::ReadFrame() {
    if (ended_) return {};
    Bytes frame(4);
    if (!ReadExact(frame.data(), 4)) return EndLink();
    std::size_t length = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
    if (length < 4) return EndLink();
    frame.resize(length);
    if (!ReadExact(frame.data() + 4, length - 4)) return EndLink();
    return frame;
}

bool PeerLink::DataWithin(int timeout_ms) { return WaitReadable(fd_, timeout_ms); }

void PeerLink::Send(std::span<const std::uint8_t> bytes) {
    if (ended_) return;
    (void)send(fd_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
}

// A reset counts as a close as well; false means only that the client stayed silent for the whole
// read limit.
bool PeerLink::WaitForClientClose(Bytes* trailing) {
    std::uint8_t buffer[256];
    for (;;) {
        if (!WaitReadable(fd_, kReadLimitMs)) return false;
        ssize_t n = recv(fd_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (n <= 0) return true;
        if (trailing) trailing->insert(trailing->end(), buffer, buffer + n);
    }
}

void PeerLink::ResetOnClose() {
    // Lingering for zero seconds makes the later close send a reset instead of an orderly end.
    linger option{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
}

FakePlc::FakePlc(Script script, Family family) : script_(std::move(script)), family_(family) {
    int domain = family_ == Family::kIpv6 ? AF_INET6 : AF_INET;
    listen_fd_ = static_cast<int>(socket(domain, SOCK_STREAM, 0));
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_storage storage{};
    socklen_t length;
    if (family_ == Family::kIpv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(listen_fd_, 8) != 0) {
        CloseSocket(listen_fd_);
        throw std::runtime_error("bind/listen");
    }
    // The port was left at zero, so the system chose one at bind, and it has to be read back for
    // Address.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(family_ == Family::kIpv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    // Started last, because Serve uses the listening socket at once.
    thread_ = std::thread([this] { Serve(); });
}

FakePlc::~FakePlc() {
    // Serve sees the flag within about 20 ms when idle, but a running script is finished first.
    stopping_ = true;
    thread_.join();
    CloseSocket(listen_fd_);
}

std::string FakePlc::Address() const {
    return (family_ == Family::kIpv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

void FakePlc::WaitForScripts() {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only accepted connections count, so with none accepted yet this returns at once.
    while (finished_ < connections_ && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void FakePlc::Serve() {
    while (!stopping_) {
        if (!WaitReadable(listen_fd_, 20)) continue;
        int fd = static_cast<int>(accept(listen_fd_, nullptr, nullptr));
        if (fd < 0) continue;
        ++connections_;
        PeerLink link(fd);
        script_(link);
        CloseSocket(fd);
        // Counted after the close, so equal counters mean that no accepted connection is still
        // being served.
        ++finished_;
    }
}

Bytes ConfirmFor(const Bytes& connection_request, std::string_view confirm_hex) {
    Bytes confirm = FromHex(confirm_hex);
    if (connection_request.size() >= 10) {
        confirm[6] = connection_request[8];  // CC dst-ref := CR src-ref
        confirm[7] = connection_request[9];
    }
    return confirm;
}

Bytes AnswerFor(const Bytes& request_frame, std::string_view s7_hex) {
    Bytes s7 = FromHex(s7_hex);
    if (request_frame.size() >= 13 && s7.size() >= 6) {
        // The PDU reference sits at bytes 4 and 5 of the S7 part, which is 11 and 12 in the frame
        // after seven header bytes.
        s7[4] = request_frame[11];
        s7[5] = request_frame[12];
    }
    Bytes frame(7 + s7.size());
    const std::uint8_t header[7] = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80};  // TPKT, DT with EOT
    std::memcpy(frame.data(), header, sizeof header);
    std::copy(s7.begin(), s7.end(), frame.begin() + 7);
    // The length covers the header: 20 S7 bytes give 27, written as 00 1B.
    frame[2] = static_cast<std::uint8_t>(frame.size() >> 8);
    frame[3] = static_cast<std::uint8_t>(frame.size() & 0xFF);
    return frame;
}

Bytes S7Of(const Bytes& frame) { return frame.size() > 7 ? Bytes(frame.begin() + 7, frame.end()) : Bytes{}; }

std::string SetupAck(std::uint16_t calling, std::uint16_t called, std::uint16_t pdu_length) {
    char hex[64];
    // A PDU length of 480 becomes 01e0. The reference in this template is replaced by AnswerFor.
    std::snprintf(hex, sizeof hex, "320300000200000800000000f000%04x%04x%04x", calling, called, pdu_length);
    return hex;
}

// Answers the connection request (0xE0) and then the setup, in that order. On false the script has
// no usable connection.
bool AcceptS7Connection(PeerLink& link, std::string_view setup_ack, Bytes* setup_request) {
    Bytes request = link.ReadFrame();
    if (request.size() < 10 || request[5] != 0xE0) return false;
    link.Send(ConfirmFor(request));
    Bytes setup = link.ReadFrame();
    if (setup.size() < 13) return false;
    if (setup_request != nullptr) *setup_request = setup;
    link.Send(AnswerFor(setup, setup_ack));
    return true;
}

}  // namespace ostrel_test
