// A scripted stand-in for a controller on a loopback port: it accepts TCP
// connections and runs a test's script on each, so the library is exercised
// through real sockets. Every read gives up after a few seconds, so a broken
// client can fail a test but never hang it.
#ifndef OSTREL_TESTS_FAKE_PLC_H
#define OSTREL_TESTS_FAKE_PLC_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_handle.h"
#include "hex.h"
#include "ostrel.h"

namespace ostrel_test {

using Bytes = std::vector<std::uint8_t>;
using vondrik::test::ClientHandle;
using vondrik::test::FromHex;
using vondrik::test::ToHex;

// One accepted connection, seen from the controller's side.
class PeerLink {
public:
    explicit PeerLink(int fd) : fd_(fd) {}
    // One whole TPKT frame; empty when the client closed, failed, stayed
    // silent for the read limit or sent a length below a TPKT header. After
    // an empty frame the link has ended: every later ReadFrame is empty at
    // once, without reading what follows, and Send sends nothing, so that a
    // script stops where its client went wrong.
    Bytes ReadFrame();
    bool Ended() const { return ended_; }
    // True when bytes from the client are waiting or arrive within
    // `timeout_ms` (also the end of its stream).
    bool DataWithin(int timeout_ms);
    void Send(std::span<const std::uint8_t> bytes);
    // True when the client closed its end before the read limit; bytes that
    // arrive before are collected in `trailing`.
    bool WaitForClientClose(Bytes* trailing = nullptr);
    // Makes the coming close a reset (RST) instead of an orderly end.
    void ResetOnClose();

private:
    bool ReadExact(std::uint8_t* data, std::size_t size);
    Bytes EndLink();
    int fd_;
    bool ended_ = false;
};

class FakePlc {
public:
    using Script = std::function<void(PeerLink&)>;
    enum class Family { kIpv4, kIpv6 };

    explicit FakePlc(Script script, Family family = Family::kIpv4);
    ~FakePlc();
    FakePlc(const FakePlc&) = delete;
    FakePlc& operator=(const FakePlc&) = delete;

    std::uint16_t port() const { return port_; }
    std::string Address() const;  // "127.0.0.1:port" or "[::1]:port"
    int connections() const { return connections_; }
    // Waits until every accepted connection's script has finished.
    void WaitForScripts();

private:
    void Serve();

    Script script_;
    Family family_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> finished_{0};
    std::thread thread_;
};

// ---- Real S7-300 frames (public captures) and helpers around them --------

// Connection confirm of an S7-300 (destination reference taken from the CR).
Bytes ConfirmFor(const Bytes& connection_request,
                 std::string_view confirm_hex = "0300001611d0000a000300c0010ac1020100c2020102");
// TPKT + COTP DT (EOT) around an S7 PDU given in hex, with the PDU reference of
// the request frame copied in, as a controller echoes it.
Bytes AnswerFor(const Bytes& request_frame, std::string_view s7_hex);
// The S7 PDU inside a single-DT frame.
Bytes S7Of(const Bytes& frame);
// A real setup communication Ack_Data granting PDU 240.
inline constexpr std::string_view kSetupAck240 = "320300000200000800000000f0000001000100f0";
// A setup communication Ack_Data granting these parallel jobs and PDU length.
std::string SetupAck(std::uint16_t calling, std::uint16_t called, std::uint16_t pdu_length = 240);
// Answers CR and setup communication as the S7-300 did (or with `setup_ack`);
// false when the client did not send them. `setup_request` receives the
// client's setup communication frame.
bool AcceptS7Connection(PeerLink& link, std::string_view setup_ack = kSetupAck240, Bytes* setup_request = nullptr);

}  // namespace ostrel_test

#endif
