// The platform's web transport against plcsim's HTTPS endpoint over
// loopback, through web_transport_probe: the trust it checks (the pin, the
// CA file, the host name, the validity period), that a refused certificate
// lets no request through to the server, --show-certificate's handshake
// alone, and the bounds of a POST (answer size, time, HTTP status).
//
// The probe is the Windows build's, run under Wine, when
// VONDRIK_WEB_PROBE_COMMAND names it ("wine64 /path/web_transport_probe.exe",
// as scripts/test-windows.sh sets it), else the probe of this build; without
// either the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plcsim_process.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "sensor_command.h"
#include "test_certificates.h"

namespace vondrik::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// The probe to run, or none.
std::optional<SensorCommand> Probe() {
    const char* command = std::getenv("VONDRIK_WEB_PROBE_COMMAND");
    std::vector<std::string> words = Words(command != nullptr ? command : "");
    if (words.empty()) {
#ifdef WEB_TRANSPORT_PROBE
        return SensorCommand{WEB_TRANSPORT_PROBE, {}, false};
#else
        return std::nullopt;
#endif
    }
    const bool windows = words.back().size() > 4 && words.back().substr(words.back().size() - 4) == ".exe";
    return SensorCommand{words.front(), {words.begin() + 1, words.end()}, windows};
}

// "post1.status" -> "Ok", from the probe's lines (CR LF under Windows).
std::map<std::string, std::string> Fields(const std::string& out) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// Upper-case hex pairs joined by colons, from the lower-case form.
std::string Fingerprint(const std::string& pin) {
    std::string text;
    for (std::size_t index = 0; index < pin.size(); index += 2) {
        if (index > 0) text += ':';
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(pin[index])));
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(pin[index + 1])));
    }
    return text;
}

constexpr char kPing[] = R"({"jsonrpc":"2.0","method":"Api.Ping","id":1})";

class PlatformWebTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir();
        certificates_ = new CertificateSet(MakeCertificateSet(scratch_->Path()));
        CertificateRequest elsewhere;
        elsewhere.common_name = "plc-7.plant.invalid";
        elsewhere.alt_names = {"DNS:plc-7.plant.invalid"};
        other_name_ =
            new CertificateFiles(MakeCertificate(scratch_->Path(), "other-name", elsewhere, &certificates_->ca));
    }
    static void TearDownTestSuite() {
        delete other_name_;
        delete certificates_;
        delete scratch_;
    }

    void SetUp() override {
        probe_ = Probe();
        if (!probe_) GTEST_SKIP() << "no web transport probe for this build (VONDRIK_WEB_PROBE_COMMAND)";
    }

    // plcsim with its web endpoint and this certificate; extra configuration
    // lines after the example's.
    void Serve(const CertificateFiles& certificate, const std::string& extra = "") {
        std::ifstream example(std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim-web.conf");
        std::stringstream configuration;
        configuration << example.rdbuf() << "\n" << extra << "\n";
        const std::filesystem::path file = scratch_->Path() / "plcsim.conf";
        std::ofstream(file) << configuration.str();
        plcsim_ = std::make_unique<plcsim_test::PlcsimProcess>(std::vector<std::string>{
            "--config", file.string(), "--port", "0", "--web-port", "0", "--web-cert", certificate.certificate.string(),
            "--web-key", certificate.key.string(), "--verbose"});
        ASSERT_FALSE(plcsim_->Line().empty());
        port_ = plcsim_->Line();
        ASSERT_FALSE(port_.empty());
    }

    std::string ProbePath(const std::filesystem::path& file) const {
        return SensorPath(*probe_, file.parent_path(), file.filename().string());
    }

    std::map<std::string, std::string> Run(const std::string& trust, std::vector<std::string> extra,
                                           const std::string& port = "", const std::string& host = "127.0.0.1") {
        std::vector<std::string> arguments = {host, port.empty() ? port_ : port, trust};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ProcessOptions options;
        options.timeout = 60s;
        const ProcessResult result = RunSensor(*probe_, arguments, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return Fields(result.out);
    }

    // The POSTs plcsim answered ("web POST: ..." lines of --verbose).
    int PostsServed() {
        plcsim_->Stop();
        const std::string log = plcsim_->AllStderr(2s);
        int posts = 0;
        for (std::size_t at = log.find("web POST:"); at != std::string::npos; at = log.find("web POST:", at + 1))
            ++posts;
        return posts;
    }

    std::string Pin(const CertificateFiles& files) const { return CertificateSha256(files.certificate); }
    std::string CaTrust() const { return "ca=" + ProbePath(certificates_->ca.certificate); }

    static ScratchDir* scratch_;
    static CertificateSet* certificates_;
    static CertificateFiles* other_name_;
    std::optional<SensorCommand> probe_;
    std::unique_ptr<plcsim_test::PlcsimProcess> plcsim_;
    std::string port_;
};

ScratchDir* PlatformWebTransportTest::scratch_ = nullptr;
CertificateSet* PlatformWebTransportTest::certificates_ = nullptr;
CertificateFiles* PlatformWebTransportTest::other_name_ = nullptr;

// The trusted certificate: each POST answered, the second over the same
// transport too, and the certificate seen is the one served.
TEST_F(PlatformWebTransportTest, TrustedCertificateCarriesEveryPost) {
    struct Case {
        const char* name;
        bool pin;
        const CertificateFiles* (*certificate)(const CertificateSet&);
    };
    const Case cases[] = {
        {"pin of a self-signed certificate", true, [](const CertificateSet& set) { return &set.self_signed; }},
        {"pin of a CA-signed certificate", true, [](const CertificateSet& set) { return &set.server; }},
        {"CA file", false, [](const CertificateSet& set) { return &set.server; }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const CertificateFiles& served = *entry.certificate(*certificates_);
        Serve(served);
        const std::string trust = entry.pin ? "pin=" + Pin(served) : CaTrust();
        auto fields = Run(trust, {kPing, kPing});
        EXPECT_EQ(fields["post1.status"], "Ok") << fields["post1.failure"];
        EXPECT_EQ(fields["post1.http"], "200");
        EXPECT_NE(fields["post1.body"].find("\"result\""), std::string::npos) << fields["post1.body"];
        EXPECT_EQ(fields["post2.status"], "Ok") << fields["post2.failure"];
        EXPECT_EQ(fields["certificate.sha256"], Fingerprint(Pin(served)));
        EXPECT_EQ(fields["certificate.subject"], "CN=localhost");
        EXPECT_EQ(PostsServed(), 2);
    }
}

// A certificate that is not the trusted one: refused with the reason, and
// the server never gets a request it could answer (on Windows the head has
// left, the body never does).
TEST_F(PlatformWebTransportTest, RefusedCertificateLetsNoRequestThrough) {
    struct Case {
        const char* name;
        const CertificateFiles* (*served)(const CertificateSet&, const CertificateFiles&);
        bool pin;  // else the CA file
        const char* reason;
    };
    const Case cases[] = {
        {"wrong pin", [](const CertificateSet& set, const CertificateFiles&) { return &set.server; }, true,
         "is not the pinned one"},
        {"pinned but expired", [](const CertificateSet& set, const CertificateFiles&) { return &set.expired; }, true,
         "the certificate has expired"},
        {"self-signed against the CA file",
         [](const CertificateSet& set, const CertificateFiles&) { return &set.self_signed; }, false,
         "not trusted by the CA file"},
        {"expired against the CA file", [](const CertificateSet& set, const CertificateFiles&) { return &set.expired; },
         false, "the certificate has expired"},
        {"not yet valid against the CA file",
         [](const CertificateSet& set, const CertificateFiles&) { return &set.unset_clock; }, false,
         "the certificate is not valid yet"},
        {"another host's name against the CA file",
         [](const CertificateSet&, const CertificateFiles& other) { return &other; }, false,
         "does not name the controller"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const CertificateFiles& served = *entry.served(*certificates_, *other_name_);
        Serve(served);
        std::string trust = CaTrust();
        if (entry.pin) {
            // The wrong pin: the self-signed certificate's, not the served one's.
            trust = "pin=" + (std::string(entry.reason) == "is not the pinned one" ? Pin(certificates_->self_signed)
                                                                                   : Pin(served));
        }
        auto fields = Run(trust, {kPing, "--token=secret-token"});
        EXPECT_EQ(fields["post1.status"], "CertificateRefused");
        EXPECT_NE(fields["post1.failure"].find(entry.reason), std::string::npos) << fields["post1.failure"];
        EXPECT_EQ(fields["certificate.sha256"], Fingerprint(Pin(served)));
        EXPECT_EQ(PostsServed(), 0);
    }
}

// --show-certificate's handshake: whatever the certificate, it is shown,
// and no request reaches the server.
TEST_F(PlatformWebTransportTest, ShowCertificateSendsNoRequest) {
    Serve(certificates_->expired);
    auto fields = Run("show", {});
    EXPECT_EQ(fields["post1.status"], "Ok") << fields["post1.failure"];
    EXPECT_EQ(fields["certificate.sha256"], Fingerprint(Pin(certificates_->expired)));
    EXPECT_EQ(fields["certificate.subject"], "CN=localhost");
    EXPECT_NE(fields["certificate.issuer"].find("CN="), std::string::npos);
    EXPECT_EQ(fields["certificate.notBefore"], "2020-01-01 00:00:00");
    EXPECT_EQ(fields["certificate.notAfter"], "2021-01-01 00:00:00");
    EXPECT_EQ(PostsServed(), 0);
}

// A host name instead of an address: the name is checked against the
// certificate's DNS names (by the system's SSL policy on Windows).
TEST_F(PlatformWebTransportTest, CaFileChecksTheHostName) {
    Serve(certificates_->server);
    auto fields = Run(CaTrust(), {kPing}, "", "localhost");
    EXPECT_EQ(fields["post1.status"], "Ok") << fields["post1.failure"];
    EXPECT_EQ(PostsServed(), 1);
    Serve(*other_name_);
    fields = Run(CaTrust(), {kPing}, "", "localhost");
    EXPECT_EQ(fields["post1.status"], "CertificateRefused");
    EXPECT_NE(fields["post1.failure"].find("does not name the controller"), std::string::npos)
        << fields["post1.failure"];
    EXPECT_EQ(PostsServed(), 0);
}

// What else ends a POST: each in its own words.
TEST_F(PlatformWebTransportTest, FailuresOfAPost) {
    {
        SCOPED_TRACE("nothing listens");
        RefusingPort refusing;
        Serve(certificates_->server);
        auto fields = Run(CaTrust(), {kPing}, std::to_string(refusing.Port()));
        EXPECT_EQ(fields["post1.status"], "ConnectFailed") << fields["post1.failure"];
    }
    {
        SCOPED_TRACE("answer larger than the bound");
        Serve(certificates_->server);
        auto fields = Run(CaTrust(), {kPing, "--max-answer=10"});
        EXPECT_EQ(fields["post1.status"], "AnswerTooLarge") << fields["post1.failure"];
    }
    {
        SCOPED_TRACE("answer too late");
        Serve(certificates_->server, "web-answer length delay=3000");
        auto fields = Run(CaTrust(), {kPing, "--bound-ms=700"});
        EXPECT_EQ(fields["post1.status"], "TimedOut") << fields["post1.failure"];
    }
    {
        SCOPED_TRACE("answer dripping past the bound");
        Serve(certificates_->server, "web-answer chunked chunk=4 chunk-delay=200");
        auto fields = Run(CaTrust(), {kPing, "--bound-ms=1000"});
        EXPECT_EQ(fields["post1.status"], "TimedOut") << fields["post1.failure"];
    }
    {
        SCOPED_TRACE("HTTP status other than 200");
        Serve(certificates_->server, "web-max-body 64");
        auto fields = Run(CaTrust(), {std::string(kPing) + std::string(80, ' ')});
        EXPECT_EQ(fields["post1.status"], "HttpStatus") << fields["post1.failure"];
        EXPECT_EQ(fields["post1.http"], "413");
    }
    {
        SCOPED_TRACE("CA file without a certificate");
        Serve(certificates_->server);
        const std::filesystem::path empty = scratch_->Path() / "empty-ca.pem";
        std::ofstream(empty) << "no certificate here\n";
        auto fields = Run("ca=" + ProbePath(empty), {kPing});
        EXPECT_EQ(fields["post1.status"], "Other");
        EXPECT_NE(fields["post1.failure"].find("cannot be used"), std::string::npos) << fields["post1.failure"];
        EXPECT_EQ(PostsServed(), 0);
    }
}

// The password file's access rule on Windows, through what Wine shows of a
// file's access list: the list it derives from the Linux mode bits (the
// owner and SYSTEM, Everyone when others may read). Named groups, lists set
// on Windows and inherited entries are not shown by Wine (see
// windows_password_file_test.cpp).
TEST_F(PlatformWebTransportTest, PasswordFileAccessRuleUnderWine) {
    if (!probe_->windows) GTEST_SKIP() << "the access-list rule is the Windows build's";
    const std::filesystem::path file = scratch_->Path() / "web.pw";
    std::ofstream(file, std::ios::binary) << "s3cret pw\r\n";
    const auto read = [&](std::filesystem::perms mode) {
        std::filesystem::permissions(file, mode);
        ProcessOptions options;
        options.timeout = 60s;
        const ProcessResult result = RunSensor(*probe_, {"password-file", ProbePath(file)}, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return Fields(result.out);
    };
    using std::filesystem::perms;
    auto fields = read(perms::owner_read | perms::owner_write);
    EXPECT_EQ(fields["password"], "s3cret pw") << fields["problem"];
    fields = read(perms::owner_read | perms::owner_write | perms::others_read);
    EXPECT_EQ(fields["problem"], "the password file " + ProbePath(file) +
                                     " may be read by Everyone (make it readable by its owner, SYSTEM and the "
                                     "Administrators group alone)");
    EXPECT_EQ(fields.count("password"), 0u);
}

}  // namespace
}  // namespace vondrik::test
