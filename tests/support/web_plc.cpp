/*
 * Turns the error strings plcsim reports into exceptions, so that a test's setup stops at the
 * failing step, and finds out about IPv6 by trying it.
 */
#include "web_plc.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <stdexcept>

namespace vondrik::test {

plcsim::Config WebPlcConfig(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    if (!config) throw std::runtime_error("plcsim configuration: " + error);
    return *config;
}

void StartWebPlc(plcsim::WebServer& server, const CertificateFiles& certificate, const std::string& bindAddress,
                 const std::string& keyLog) {
    plcsim::WebServerOptions options;
    options.certificate_file = certificate.certificate.string();
    options.key_file = certificate.key.string();
    options.key_log_file = keyLog;
    std::string error;
    if (!server.Start(options, bindAddress, 0, error)) throw std::runtime_error("web server: " + error);
}

bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // A kernel without IPv6 support already fails here, and there is no descriptor to close.
    if (fd < 0) return false;
    // The braces zero sin6_port too, so bind takes a free port and a busy one cannot pass for
    // missing IPv6.
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // Fails where the kernel knows IPv6 but ::1 is not configured.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace vondrik::test
