// The plcsim program with its web endpoint: the HTTPS port on the second
// line, the TLS key log it writes, and tshark, given that key log, reading
// each JSON-RPC request of a loopback capture (jsonrpc, id, method).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "files.h"
#include "loopback_capture.h"
#include "plcsim_process.h"
#include "scratch_dir.h"
#include "test_certificates.h"
#include "tls_jsonrpc_capture.h"
#include "web_client.h"

namespace plcsim_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The user here is the one the Api.Login request below names, so a change to either needs the
// other changed too.
const char kController[] = R"(model s7-1500
web-user monitor password=pw rights=read_diagnostics
web-anonymous rights=read_diagnostics
)";

// Gives each test its own directory with new certificates and the configuration file. The tests
// start the program themselves, since their arguments differ.
class WebProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        certificates_ = vondrik::test::MakeCertificateSet(scratch_.Path());
        config_ = scratch_ / "plc.conf";
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before a test starts the program.
        std::ofstream(config_) << kController;
    }
    // Builds a complete set of web arguments. Port 0 lets the system pick a free one, which the
    // test then reads from the program's output; an empty key_log leaves the key log option out.
    std::vector<std::string> Arguments(const std::string& key_log) {
        std::vector<std::string> args = {"--config",   config_.string(),
                                         "--web-port", "0",
                                         "--web-cert", certificates_.server.certificate.string(),
                                         "--web-key",  certificates_.server.key.string()};
        if (!key_log.empty()) {
            args.push_back("--web-keylog");
            args.push_back(key_log);
        }
        return args;
    }

    vondrik::test::ScratchDir scratch_;
    vondrik::test::CertificateSet certificates_;
    std::filesystem::path config_;
};

TEST_F(WebProgramTest, ServesHttpsOnTheSecondLineAndWritesNoKeysUnlessAsked) {
    PlcsimProcess plcsim(Arguments(""));
    // The order of these two reads matters: the S7 port is printed first, the web port second.
    const std::string s7_port = plcsim.Line();
    const std::string web_port = plcsim.Line();
    ASSERT_FALSE(s7_port.empty());
    ASSERT_FALSE(web_port.empty());
    EXPECT_NE(s7_port, web_port);
    PostOptions options;
    // The client checks the server's certificate against the test's own CA.
    options.ca_file = certificates_.ca.certificate.string();
    const PostResult result =
        Post(static_cast<uint16_t>(std::stoi(web_port)), R"({"jsonrpc":"2.0","method":"Api.Ping","id":1})", options);
    EXPECT_EQ(result.curl_code, 0) << result.curl_error;
    EXPECT_EQ(json::parse(result.body)["result"], "YUryW9vc8FRVLU054XYWyHee9GWu");
    // The program is stopped before the directory is searched, so a file written as late as its
    // exit would be found too.
    EXPECT_EQ(plcsim.Stop(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
        EXPECT_EQ(entry.path().string().find("key.log"), std::string::npos) << entry.path();
    }
}

TEST_F(WebProgramTest, AWebPortNeedsCertificateAndKey) {
    // The first three sets are incomplete: no certificate or key, no key, no port. The last two
    // are complete but unusable: a key that belongs to another certificate, and a certificate file
    // that does not exist.
    const std::vector<std::vector<std::string>> cases = {
        {"--config", config_.string(), "--web-port", "0"},
        {"--config", config_.string(), "--web-port", "0", "--web-cert", certificates_.server.certificate.string()},
        {"--config", config_.string(), "--web-cert", certificates_.server.certificate.string(), "--web-key",
         certificates_.server.key.string()},
        {"--config", config_.string(), "--web-port", "0", "--web-cert", certificates_.server.certificate.string(),
         "--web-key", certificates_.ca.key.string()},
        {"--config", config_.string(), "--web-port", "0", "--web-cert", (scratch_ / "missing.pem").string(),
         "--web-key", certificates_.server.key.string()},
    };
    for (const std::vector<std::string>& args : cases) {
        PlcsimProcess plcsim(args);
        // The program has to end by itself with status 2; one that went on serving would fail here
        // after ten seconds.
        EXPECT_EQ(plcsim.Wait(10s), 2) << args.size();
    }
}

// The capture must run before the first request, because tshark needs the TLS handshake as well as
// the key log to decrypt a connection. Without tshark, or without a way to capture, the test is
// skipped.
TEST_F(WebProgramTest, TsharkDecryptsTheCaptureWithTheKeyLog) {
    const std::optional<std::filesystem::path> tshark = vondrik::test::FindOnPath("tshark");
    if (!tshark) GTEST_SKIP() << "tshark is not installed";
    const std::filesystem::path key_log = scratch_ / "tls-key.log";
    PlcsimProcess plcsim(Arguments(key_log.string()));
    // This read also takes the S7 port off the output, so that the next line is the web port.
    ASSERT_FALSE(plcsim.Line().empty());
    const uint16_t port = static_cast<uint16_t>(std::stoi(plcsim.Line()));
    // Bounded: tshark ends by itself after a minute even if this test dies.
    vondrik::test::LoopbackCapture capture(*tshark, scratch_ / "web.pcapng", scratch_ / "tshark.log", 60);
    std::string why_not;
    if (!capture.Start(port, why_not)) GTEST_SKIP() << "cannot capture on the loopback interface: " << why_not;

    PostOptions options;
    options.ca_file = certificates_.ca.certificate.string();
    const json login = json::parse(
        Post(port, R"({"jsonrpc":"2.0","method":"Api.Login","params":{"user":"monitor","password":"pw"},"id":"L1"})",
             options)
            .body);
    // From here on the options carry the session's token, so the batch and the logout are sent as
    // the logged-in user.
    options.token = login["result"]["token"];
    // One HTTP request with three calls. The IDs mix numbers and a string on purpose of the
    // comparison below, which sees both as text.
    const std::string batch =
        R"([{"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":1},)"
        R"({"jsonrpc":"2.0","method":"DiagnosticBuffer.Browse","params":{"language":"en-US","count":0},"id":2},)"
        R"({"jsonrpc":"2.0","method":"Modules.ReadLeds","params":{"hwid":49},"id":"3"}])";
    EXPECT_EQ(Post(port, batch, options).curl_code, 0);
    EXPECT_EQ(Post(port, R"({"jsonrpc":"2.0","method":"Api.Logout","id":99})", options).curl_code, 0);
    std::this_thread::sleep_for(500ms);  // the last packets into the file
    // The capture ends before the program does, and both are finished before their files are read.
    capture.Stop();
    EXPECT_EQ(plcsim.Stop(), 0);

    ASSERT_GT(std::filesystem::file_size(key_log), 0u);
    // This label belongs to TLS 1.3 in the key log format, so finding it also shows which protocol
    // was spoken.
    EXPECT_NE(vondrik::test::ReadFileBytes(key_log).find("CLIENT_TRAFFIC_SECRET_0 "), std::string::npos);
    std::string error;
    const std::vector<vondrik::test::CapturedRequest> requests =
        vondrik::test::CapturedJsonRpcRequests(*tshark, scratch_ / "web.pcapng", key_log, port, error);
    ASSERT_TRUE(error.empty()) << error;
    // Three posts make three requests, the batch counting as one. The loop below indexes by the
    // expected list, so a different number must stop the test here.
    ASSERT_EQ(requests.size(), 3u);
    struct Expected {
        bool batch;
        std::vector<vondrik::test::CapturedCall> calls;
    };
    // IDs are compared as text whatever their JSON type: the number 1 is "1", and the string "3"
    // is "3" as well.
    const std::vector<Expected> expected = {
        {false, {{"2.0", "Api.Login", "L1"}}},
        {true,
         {{"2.0", "Plc.ReadOperatingMode", "1"},
          {"2.0", "DiagnosticBuffer.Browse", "2"},
          {"2.0", "Modules.ReadLeds", "3"}}},
        {false, {{"2.0", "Api.Logout", "99"}}},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(requests[i].complete) << i;
        EXPECT_EQ(requests[i].batch, expected[i].batch) << i;
        // A different number of calls ends the test before the inner loop could index past them.
        ASSERT_EQ(requests[i].calls.size(), expected[i].calls.size()) << i;
        for (size_t j = 0; j < expected[i].calls.size(); ++j) {
            EXPECT_EQ(requests[i].calls[j].jsonrpc, expected[i].calls[j].jsonrpc) << i << "/" << j;
            EXPECT_EQ(requests[i].calls[j].method, expected[i].calls[j].method) << i << "/" << j;
            EXPECT_EQ(requests[i].calls[j].id, expected[i].calls[j].id) << i << "/" << j;
        }
    }
}

}  // namespace
}  // namespace plcsim_test
