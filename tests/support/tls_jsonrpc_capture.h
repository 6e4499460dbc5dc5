// What tshark reads from a capture of HTTPS JSON-RPC traffic on one loopback
// port, decrypted with the server's TLS key log (NSS format): per HTTP
// request, the members "jsonrpc", "method" and "id" of each call, as
// Wireshark's JSON dissector gives them. POSIX only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vondrik::test {

struct CapturedCall {
    std::string jsonrpc;  // "" when the call had none
    std::string method;
    std::string id;  // the value as text: 7 and "7" both read "7"
};

struct CapturedRequest {
    bool batch = false;
    std::vector<CapturedCall> calls;
    // Every call had each of the three members once (else the calls could
    // not be told apart and `calls` is empty).
    bool complete = true;
};

// Decrypts the capture (-o tls.keylog_file, the port decoded as TLS and its
// content as HTTP) and returns the JSON-RPC calls of every HTTP request in
// order; `error` is set when tshark fails.
std::vector<CapturedRequest> CapturedJsonRpcRequests(const std::filesystem::path& tshark,
                                                     const std::filesystem::path& capture,
                                                     const std::filesystem::path& key_log, int port,
                                                     std::string& error);

}  // namespace vondrik::test
