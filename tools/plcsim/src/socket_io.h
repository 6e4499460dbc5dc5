// Blocking socket operations that give up as soon as the server stops: every
// wait polls the socket together with the stop signal. This file and its .cpp
// hold all of the simulator's operating-system socket calls (POSIX and
// Winsock).
#ifndef PLCSIM_SOCKET_IO_H
#define PLCSIM_SOCKET_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "plcsim/socket_handle.h"

namespace plcsim {

// Raised once by Stop(); all waits in all threads end when it is raised.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    // Becomes readable once raised; polled together with sockets.
    SocketHandle WaitHandle() const { return wait_end_; }

private:
    // A pipe on POSIX systems; a connected loopback socket pair under
    // Winsock, whose poll takes sockets only.
    SocketHandle wait_end_ = kNoSocket;
    SocketHandle raise_end_ = kNoSocket;
};

enum class IoResult { Ok, Closed, Stopped, Failed };

IoResult ReadExact(SocketHandle socket, uint8_t* buffer, size_t size, const StopSignal& stop);
IoResult SendAll(SocketHandle socket, const uint8_t* data, size_t size, const StopSignal& stop);

enum class WaitResult { Readable, Timeout, Stopped, Failed };

// Waits until the socket has data (or its end) to read, the stop signal is
// raised, or `timeout_ms` pass (-1: no bound).
WaitResult WaitReadable(SocketHandle socket, const StopSignal& stop, int timeout_ms);

// Waits `milliseconds`; false when the stop signal came first.
bool SleepUnlessStopped(int milliseconds, const StopSignal& stop);

// Reads and drops whatever arrives until the peer closes or the server stops.
void DiscardUntilClosed(SocketHandle socket, const StopSignal& stop);

// Ends both directions (the peer sees end of stream) without releasing the handle.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// Opens a listening TCP socket on a numeric address ("127.0.0.1", "::1") and
// port (0: any free port). Returns kNoSocket and sets error on failure.
SocketHandle Listen(const std::string& address, uint16_t port, std::string& error);
uint16_t LocalPort(SocketHandle socket);

// Waits for a connection; kNoSocket when stopped or accept failed. `peer`
// receives the peer's address for the log.
SocketHandle AcceptConnection(SocketHandle listener, const StopSignal& stop, std::string& peer);

}  // namespace plcsim

#endif
