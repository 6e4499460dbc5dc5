/*
 * Provides a loopback address where connections are refused: the socket is bound but never
 * listens. Holding it open for the object's lifetime keeps the port from being handed to another
 * program in the meantime.
 */
#include "refusing_port.h"

#include <stdexcept>

#include "socket_compat.h"

namespace vondrik::test {

RefusingPort::RefusingPort() {
    // Socket handles fit an int on Windows too, as in the other test helpers.
    const int descriptor = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    // The port stays 0, which lets the system choose a free one; getsockname then reads back which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (descriptor < 0) throw std::runtime_error("cannot create a socket");
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        CloseSocket(descriptor);
        throw std::runtime_error("cannot bind a socket to 127.0.0.1");
    }
    socket_ = descriptor;
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { CloseSocket(socket_); }

std::string RefusingPort::Address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace vondrik::test
