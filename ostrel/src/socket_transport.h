// TCP byte stream with time bounds. The only part of the library that talks to
// the operating system's socket API; every call gives up at a deadline.
#ifndef OSTREL_SOCKET_TRANSPORT_H
#define OSTREL_SOCKET_TRANSPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_stream.h"
#include "endpoint.h"
#include "timeouts.h"

namespace ostrel {

class SocketTransport final : public ByteStream {
public:
    SocketTransport() = default;
    ~SocketTransport() override;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // Resolves the endpoint and connects to the first of its addresses that
    // accepts. Result: OSTREL_OK, ..._TCP_RESOLVE, ..._TCP_SOCKET,
    // ..._TCP_REFUSED or ..._TCP_CONNECT_TIMEOUT.
    std::int32_t Open(const Endpoint& endpoint, Deadline deadline) override;

    // Sends every byte. Result: OSTREL_OK, ..._TCP_SEND or ..._TCP_TIMEOUT.
    std::int32_t SendAll(std::span<const std::uint8_t> bytes, Deadline deadline) override;

    // One attempt to send, without waiting; for farewells whose fate does not
    // matter.
    void SendWithoutWaiting(std::span<const std::uint8_t> bytes) override;

    // Fills the whole buffer. Result: OSTREL_OK, ..._TCP_TIMEOUT (the
    // deadline passed, whether or not bytes were still arriving),
    // ..._TCP_CLOSED (orderly end of stream) or ..._TCP_RECV (reset, error).
    std::int32_t ReceiveExact(std::span<std::uint8_t> buffer, Deadline deadline) override;

    // True when the peer has ended the stream or the socket failed; looks
    // without waiting and without consuming data.
    bool PeerHasClosed() override;

    void Close() override;
    bool IsOpen() const override;

private:
    std::intptr_t socket_ = -1;  // the platform's socket, -1 when closed
    // What a receive brought beyond the bytes asked for (the rest of an
    // answer after its header), handed out by the next ones: one receive per
    // answer instead of two.
    std::array<std::uint8_t, 512> ahead_{};
    std::size_t aheadStart_ = 0;
    std::size_t aheadEnd_ = 0;
};

}  // namespace ostrel

#endif
