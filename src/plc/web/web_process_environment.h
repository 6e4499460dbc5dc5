// The web route takes its configuration from the command line and the
// profile alone. libcurl and OpenSSL would read the process environment
// (SSLKEYLOGFILE would have OpenSSL write the session keys to a file; the
// proxy variables would send the traffic elsewhere; OPENSSL_CONF,
// SSL_CERT_FILE and SSL_CERT_DIR would change what is trusted), so before
// either is started the environment is emptied, but for TZ: the local time
// of the trace and the kept files is the system's, as on the S7comm route.
#pragma once

namespace vondrik {

void ClearWebProcessEnvironment();

}  // namespace vondrik
