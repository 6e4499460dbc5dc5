/*
 * Sends one JSON POST over HTTPS to a server on loopback and gathers what came back, including how
 * a transfer failed. Post sets up a fresh libcurl handle for each call, and curl passes the
 * received bytes piece by piece to Append, which fills the strings of the result. Nothing is kept
 * between calls.
 */
#include "web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace plcsim_test {
namespace {

// Serves as both body and header callback, and curl may call it many times for one answer. It must
// return the full byte count: curl takes a smaller one as a failed write and aborts the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

PostResult Post(uint16_t port, const std::string& body, const PostOptions& options) {
    PostResult result;
    CURL* curl = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/api/jsonrpc";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!options.token.empty()) headers = curl_slist_append(headers, ("X-Auth-Token: " + options.token).c_str());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    if (options.raw_transfer) curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    if (options.ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
        // Clears a CA directory that libcurl may have as its default, so that only ca_file can
        // vouch for the server.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    result.curl_code = curl_easy_perform(curl);
    result.curl_error = error;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::transform(result.headers.begin(), result.headers.end(), result.headers.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace plcsim_test
