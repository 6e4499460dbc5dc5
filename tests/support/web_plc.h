// plcsim's web server in the test's own process, as the web tests start it:
// its configuration from text, and the server on a loopback address and an
// ephemeral port with one certificate of the test's set. POSIX builds only.
#pragma once

#include <plcsim/config.h>
#include <plcsim/web_server.h>

#include <string>

#include "test_certificates.h"

namespace vondrik::test {

// Throws std::runtime_error naming what plcsim did not accept.
plcsim::Config WebPlcConfig(const std::string& text);

// Starts server on bindAddress (127.0.0.1 or ::1) and a free port, serving
// certificate, and with a keyLog path writing the TLS session keys there.
// Throws std::runtime_error when it cannot start.
void StartWebPlc(plcsim::WebServer& server, const CertificateFiles& certificate,
                 const std::string& bindAddress = "127.0.0.1", const std::string& keyLog = "");

// Whether this machine has an IPv6 loopback address to bind (a container
// or kernel without IPv6 has none).
bool HasIpv6Loopback();

}  // namespace vondrik::test
