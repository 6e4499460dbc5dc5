// The byte stream under the ISO transport. In the library it is always the
// TCP connection of SocketTransport; tests and fuzz targets put an in-memory
// peer in its place, so that everything a controller sends reaches the very
// same transport, decoders and client code as it does over the network.
#ifndef OSTREL_BYTE_STREAM_H
#define OSTREL_BYTE_STREAM_H

#include <cstdint>
#include <span>

#include "endpoint.h"
#include "timeouts.h"

namespace ostrel {

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Connects to the endpoint. Result: OSTREL_OK, ..._TCP_RESOLVE,
    // ..._TCP_SOCKET, ..._TCP_REFUSED or ..._TCP_CONNECT_TIMEOUT.
    virtual std::int32_t Open(const Endpoint& endpoint, Deadline deadline) = 0;

    // Sends every byte. Result: OSTREL_OK, ..._TCP_SEND or ..._TCP_TIMEOUT.
    virtual std::int32_t SendAll(std::span<const std::uint8_t> bytes, Deadline deadline) = 0;

    // One attempt to send, without waiting; for farewells whose fate does not
    // matter.
    virtual void SendWithoutWaiting(std::span<const std::uint8_t> bytes) = 0;

    // Fills the whole buffer. Result: OSTREL_OK, ..._TCP_TIMEOUT (the
    // deadline passed, whether or not bytes were still arriving),
    // ..._TCP_CLOSED (orderly end of stream) or ..._TCP_RECV (reset, error).
    virtual std::int32_t ReceiveExact(std::span<std::uint8_t> buffer, Deadline deadline) = 0;

    // True when the peer has ended the stream or the stream failed; looks
    // without waiting and without consuming data.
    virtual bool PeerHasClosed() = 0;

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

}  // namespace ostrel

#endif
