// A small HTTPS client with libcurl for the tests of plcsim's web endpoint:
// one POST to /api/jsonrpc on loopback, the certificate checked against a
// CA file (or not at all), with what came back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plcsim_test {

struct PostOptions {
    std::string token;    // X-Auth-Token; empty: none
    std::string ca_file;  // verify the server against it; empty: no verification
    std::chrono::milliseconds timeout{10000};
    bool raw_transfer = false;  // keep the chunked framing in `body`
};

struct PostResult {
    int curl_code = 0;  // CURLE_OK = 0
    std::string curl_error;
    long status = 0;
    std::string headers;  // as received, lower-cased
    std::string body;
};

PostResult Post(uint16_t port, const std::string& body, const PostOptions& options = {});

}  // namespace plcsim_test
