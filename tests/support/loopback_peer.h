// The far end of one loopback TCP connection for tests of the test helpers
// themselves: a listener on 127.0.0.1 that accepts one connection, sends the
// given bytes and then holds the connection open for `hold_ms` (or until the
// object goes); and a plain client connection that sends bytes.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace vondrik::test {

class SendingListener {
public:
    SendingListener(std::vector<std::uint8_t> bytes, int hold_ms);
    ~SendingListener();
    SendingListener(const SendingListener&) = delete;
    SendingListener& operator=(const SendingListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Connects to 127.0.0.1:port, sends the bytes and closes after `hold_ms`.
void SendAndClose(std::uint16_t port, const std::vector<std::uint8_t>& bytes, int hold_ms);

}  // namespace vondrik::test
