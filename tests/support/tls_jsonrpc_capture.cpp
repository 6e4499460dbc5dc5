/*
 * Has tshark decrypt a finished capture and print the JSON members of each HTTP request, then
 * rebuilds the JSON-RPC calls from that text. Output lines become requests, and the entries within
 * a line are sorted by member name and paired up by position. A failed tshark run gives an empty
 * result and sets error; on success error is left untouched.
 */
#include "tls_jsonrpc_capture.h"

#include <sstream>

#include "process.h"

namespace vondrik::test {
namespace {

// tshark's "-E aggregator": joins the values of one field within a frame.
constexpr char kAggregator = '\x1f';

// A separator at the end adds no empty part: "a\nb\n" gives two parts, and empty text gives none.
// Empty parts in between are kept.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// One frame's json.path_with_value entries ("/[]/method:Api.Ping") into its
// calls: the k-th "jsonrpc", "method" and "id" at the top of a request object
// belong to the k-th call.
CapturedRequest ReadRequest(const std::string& paths) {
    CapturedRequest request;
    std::vector<std::string> jsonrpc, method, id;
    for (const std::string& entry : Split(paths, kAggregator)) {
        std::string path = entry;
        if (path.starts_with("/[]/")) {
            request.batch = true;
            // Dropping the three characters "/[]" turns "/[]/method:Api.Ping" into
            // "/method:Api.Ping", so batch entries and single requests are compared alike below.
            path = path.substr(3);
        }
        // Only the first colon separates path and value, so a value may contain colons itself.
        const size_t colon = path.find(':');
        if (colon == std::string::npos) continue;
        const std::string member = path.substr(0, colon);
        const std::string value = path.substr(colon + 1);
        // The whole path is compared, so a deeper member such as "/params/id" is not taken for the
        // call's own id.
        if (member == "/jsonrpc") jsonrpc.push_back(value);
        if (member == "/method") method.push_back(value);
        if (member == "/id") id.push_back(value);
    }
    // With unequal counts, as when one call of a batch has no id, positions no longer show which
    // values belong together, so no calls are reported.
    if (jsonrpc.size() != method.size() || method.size() != id.size()) {
        request.complete = false;
        return request;
    }
    for (size_t i = 0; i < method.size(); ++i) request.calls.push_back({jsonrpc[i], method[i], id[i]});
    return request;
}

}  // namespace

std::vector<CapturedRequest> CapturedJsonRpcRequests(const std::filesystem::path& tshark,
                                                     const std::filesystem::path& capture,
                                                     const std::filesystem::path& key_log, int port,
                                                     std::string& error) {
    const std::string p = std::to_string(port);
    const std::vector<std::string> arguments = {"-r", capture.string(),
                                                "-o", "tls.keylog_file:" + key_log.string(),
                                                "-d", "tcp.port==" + p + ",tls",
                                                "-o", "http.tls.port:" + p,
                                                "-Y", "http.request",
                                                "-T", "fields",
                                                "-E", std::string("aggregator=") + kAggregator,
                                                "-e", "json.path_with_value"};
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    const ProcessResult result = RunProcess(tshark, arguments, options);
    std::vector<CapturedRequest> requests;
    // A tshark that did not exit normally, for example after the timeout, has exit code -1 and is
    // reported here as well.
    if (result.exitCode != 0) {
        error = "tshark failed: " + result.err;
        return requests;
    }
    // A blank line still becomes a request, one without calls, so the results keep the order and
    // number of the lines.
    for (const std::string& line : Split(result.out, '\n')) requests.push_back(ReadRequest(line));
    return requests;
}

}  // namespace vondrik::test
