// The POSIX socket names the tests' scripted peers use, also under Winsock,
// so that the same loopback tests run in the Windows build (under Wine).
// Besides the system headers it offers CloseSocket and RunningUnderWine, and
// on Windows poll and MSG_NOSIGNAL, and starts Winsock before main.
#pragma once

#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // Winsock raises no signal on a closed peer
#endif

inline int poll(pollfd* entries, unsigned long count, int timeout_ms) { return WSAPoll(entries, count, timeout_ms); }

inline int CloseSocket(SOCKET socket) { return closesocket(socket); }

// Wine's sockets differ from Windows' in a few details that tests must know.
inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace vondrik::test {
struct WinsockStart {
    WinsockStart() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
inline const WinsockStart kWinsockStarted;
}  // namespace vondrik::test

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

inline int CloseSocket(int socket) { return close(socket); }

inline bool RunningUnderWine() { return false; }

#endif
