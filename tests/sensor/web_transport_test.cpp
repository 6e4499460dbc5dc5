// The libcurl transport against plcsim's web server over loopback HTTPS:
// what each way a POST can end is reported as, the answer's size bound in
// both framings, the bounds of time, and the certificate it saw.
#include <plcsim/config.h>
#include <plcsim/web_server.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "plc/web/web_transport.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "test_certificates.h"
#include "web_plc.h"

namespace vondrik {
namespace {

using namespace std::chrono_literals;

// Sends real HTTPS posts through the libcurl transport to a plcsim web server on loopback and
// checks the status each ending is given. Serve starts a server from configuration lines and
// returns an endpoint pinned to its certificate; a test then alters that endpoint's bounds, port
// or trust and opens a transport from it. The size bound is tested to the byte, the time bounds by
// elapsed time, and the token by the server's own record of calls.
constexpr char kPing[] = R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1}])";
constexpr char kBrowse[] = R"([{"jsonrpc":"2.0","method":"Api.Browse","id":1}])";

class WebTransportTest : public ::testing::Test {
protected:
    void SetUp() override { certificates_ = test::MakeCertificateSet(scratch_.Path()); }

    // A server with these extra configuration lines; its endpoint pinned.
    WebEndpoint Serve(const std::string& lines) {
        // Replaces the server of an earlier Serve call, which is destroyed here, so an endpoint
        // obtained before may point at a port nobody serves.
        server_ =
            std::make_unique<plcsim::WebServer>(test::WebPlcConfig("model s7-1500\nweb-firmware V4.1.0\n" + lines));
        test::StartWebPlc(*server_, certificates_.server);
        WebEndpoint endpoint;
        endpoint.host = "127.0.0.1";
        endpoint.port = server_->Port();
        endpoint.trust.pinnedSha256 = test::CertificateSha256(certificates_.server.certificate);
        return endpoint;
    }

    // Members are destroyed in reverse order, so the server goes before the scratch directory the
    // certificates were made in.
    test::ScratchDir scratch_;
    test::CertificateSet certificates_;
    std::unique_ptr<plcsim::WebServer> server_;
};

TEST_F(WebTransportTest, AnAnswerOfTheSizeAllowedComesWholeALargerOneIsRefused) {
    for (const std::string framing : {"web-answer chunked chunk=16\n", "web-answer length\n"}) {
        WebEndpoint endpoint = Serve(framing);
        // Posted under the endpoint's default bound to learn the answer's size; the two posts
        // after it set the bound to exactly that size and to one byte less.
        const WebPostResult whole = OpenWebTransport(endpoint)->Post(kBrowse, "", Deadline());
        ASSERT_EQ(whole.status, WebPostStatus::Ok) << framing << whole.failureText;
        EXPECT_EQ(whole.httpStatus, 200);
        // Makes sure a real answer was measured; an empty body would also make the size minus one
        // wrap round to a huge bound.
        ASSERT_GT(whole.body.size(), 200u);
        EXPECT_TRUE(whole.body.starts_with("[")) << whole.body;
        endpoint.maxAnswerBytes = whole.body.size();
        EXPECT_EQ(OpenWebTransport(endpoint)->Post(kBrowse, "", Deadline()).status, WebPostStatus::Ok) << framing;
        endpoint.maxAnswerBytes = whole.body.size() - 1;
        const WebPostResult large = OpenWebTransport(endpoint)->Post(kBrowse, "", Deadline());
        EXPECT_EQ(large.status, WebPostStatus::AnswerTooLarge) << framing << large.failureText;
        // A refused answer hands over no part of what had arrived.
        EXPECT_TRUE(large.body.empty());
    }
}

TEST_F(WebTransportTest, EveryEndIsReportedAsWhatItWas) {
    // A slow answer: the endpoint's bound, and the run's deadline, end it.
    WebEndpoint slow = Serve("web-fault Api.Ping slow 3000\n");
    slow.requestBound = 300ms;
    // The clock covers both bounded posts. Ended at 300 ms each they take about 600 ms, while
    // waiting out even one 3000 ms answer would break the 2500 ms limit below.
    const auto started = std::chrono::steady_clock::now();
    const WebPostResult bounded = OpenWebTransport(slow)->Post(kPing, "", Deadline());
    EXPECT_EQ(bounded.status, WebPostStatus::TimedOut) << bounded.failureText;
    // Raised above the server's delay, so that only the deadline of 300 ms can end the next post.
    slow.requestBound = 5000ms;
    const WebPostResult byDeadline =
        OpenWebTransport(slow)->Post(kPing, "", Deadline(std::chrono::steady_clock::now(), 300ms));
    EXPECT_EQ(byDeadline.status, WebPostStatus::TimedOut) << byDeadline.failureText;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    // A deadline already used up is reported as a timeout too, not as a failed connection.
    EXPECT_EQ(OpenWebTransport(slow)->Post(kPing, "", Deadline(std::chrono::steady_clock::now(), 0ms)).status,
              WebPostStatus::TimedOut);
    server_->Stop();

    test::RefusingPort refusing;
    WebEndpoint nobody = slow;
    nobody.port = refusing.Port();
    const WebPostResult refused = OpenWebTransport(nobody)->Post(kPing, "", Deadline());
    EXPECT_EQ(refused.status, WebPostStatus::ConnectFailed) << refused.failureText;
    // The text must name the host and port tried, so that the reader of a failure knows which
    // address refused.
    EXPECT_NE(refused.failureText.find("127.0.0.1:" + std::to_string(refusing.Port())), std::string::npos)
        << refused.failureText;

    // Neither kind of trust: nothing is sent.
    WebEndpoint untrusted = Serve("");
    // Drops the pin that Serve set, leaving neither a pin nor a CA file.
    untrusted.trust = WebTrust{};
    EXPECT_EQ(OpenWebTransport(untrusted)->Post(kPing, "", Deadline()).status, WebPostStatus::CertificateRefused);
    // Serve started a new server for this case, so the posts of the slow one are not in this
    // count.
    EXPECT_EQ(server_->Posts(), 0);
}

TEST_F(WebTransportTest, TheCertificateSeenAndTheTokenSent) {
    const WebEndpoint endpoint = Serve("web-user monitor password=pw rights=read_diagnostics\n");
    // One transport is kept through the test, because the certificate is asked of the object that
    // made the connection; before its first post it has none to give.
    std::unique_ptr<WebTransport> transport = OpenWebTransport(endpoint);
    EXPECT_FALSE(transport->PeerCertificate());
    const WebPostResult login = transport->Post(
        R"([{"jsonrpc":"2.0","method":"Api.Login","params":{"user":"monitor","password":"pw"},"id":1}])", "",
        Deadline());
    ASSERT_EQ(login.status, WebPostStatus::Ok) << login.failureText;
    const std::size_t at = login.body.find("\"token\":\"");
    ASSERT_NE(at, std::string::npos) << login.body;
    // The searched text "token":" is 9 characters long, so the token starts at at + 9 and runs to
    // the next quote. With at = 40 and that quote at 77, the length is 77 - 9 - 40 = 28.
    const std::string token = login.body.substr(at + 9, login.body.find('"', at + 9) - at - 9);
    ASSERT_EQ(transport->Post(kPing, token, Deadline()).status, WebPostStatus::Ok);
    const std::vector<plcsim::WebCallRecord> calls = server_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].token_sent);
    EXPECT_TRUE(calls[1].token_sent);
    // The ping names no user, so the server can only have found monitor through the token.
    EXPECT_EQ(calls[1].user, "monitor");
    const std::optional<WebCertificateSummary> seen = transport->PeerCertificate();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->subject, "CN=localhost");
    EXPECT_EQ(seen->issuer, "CN=Vondrik test CA");
    std::string pin;
    // The summary writes the fingerprint with colons; without them and in lower case it compares
    // with the pin.
    for (const char c : seen->sha256Fingerprint) {
        if (c != ':') pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(pin, endpoint.trust.pinnedSha256);
    // 32 bytes as two digits each and 31 colons between them: 64 + 31 = 95.
    EXPECT_EQ(seen->sha256Fingerprint.size(), 95u);
    // Client and server agree on the version in the handshake, so either is accepted.
    EXPECT_TRUE(seen->tlsVersion == "TLSv1.2" || seen->tlsVersion == "TLSv1.3") << seen->tlsVersion;
}

}  // namespace
}  // namespace vondrik
