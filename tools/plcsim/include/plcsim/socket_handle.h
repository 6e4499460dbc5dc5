// The operating system's handle of a socket: a descriptor on POSIX systems, a
// SOCKET (an unsigned pointer-sized value) under Winsock.
#ifndef PLCSIM_SOCKET_HANDLE_H
#define PLCSIM_SOCKET_HANDLE_H

#include <cstdint>

namespace plcsim {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
#endif

}  // namespace plcsim

#endif
