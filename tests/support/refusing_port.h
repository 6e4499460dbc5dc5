// A loopback TCP port that refuses every connection: bound but never
// listened on, so while this object lives no one else can take the port and
// a connection attempt is refused at once, not left to time out.
#pragma once

#include <cstdint>
#include <string>

namespace vondrik::test {

class RefusingPort {
public:
    RefusingPort();  // throws std::runtime_error when no socket can be bound
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Address() const;  // "127.0.0.1:PORT"

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace vondrik::test
