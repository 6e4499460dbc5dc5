// The web route's plumbing with the real vondrik and its module against
// plcsim's web server over loopback HTTPS: the certificate checked before
// any request leaves (a CA file, a pinned fingerprint, expired and
// not-yet-valid certificates), --show-certificate, the password file's
// rule, the flag check refused, the environment ignored (no key log, no
// proxy), the files the two routes keep kept apart, and what an S7comm run
// and a web run map into the process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <plcsim/config.h>
#include <plcsim/web_server.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "files.h"
#include "loopback_capture.h"
#include "sensor_fixture.h"
#include "test_certificates.h"
#include "tls_jsonrpc_capture.h"
#include "web_plc.h"

namespace vondrik::test {
namespace {

using namespace std::chrono_literals;

constexpr char kWebController[] = R"(model s7-1500
cpu-mode run
web-firmware V4.1.0
web-anonymous rights=read_diagnostics tokenless=yes
web-user monitor password=monitor-pw rights=read_diagnostics
)";

// plcsim's web server in this process, serving one certificate of the set.
class WebPlc {
public:
    WebPlc(const CertificateFiles& certificate, const std::string& keyLog = "",
           const std::string& bindAddress = "127.0.0.1")
        : server_(WebPlcConfig(kWebController)), bindAddress_(bindAddress) {
        StartWebPlc(server_, certificate, bindAddress, keyLog);
    }
    // As -H takes it: an IPv6 address in brackets before the port.
    std::string Address() const {
        const bool ipv6 = bindAddress_.find(':') != std::string::npos;
        return (ipv6 ? "[" + bindAddress_ + "]" : bindAddress_) + ":" + std::to_string(server_.Port());
    }
    int Posts() const { return server_.Posts(); }
    std::vector<plcsim::WebCallRecord> Calls() const { return server_.Calls(); }
    void Stop() { server_.Stop(); }

private:
    plcsim::WebServer server_;
    std::string bindAddress_;
};

// "AB:CD:…": the form --show-certificate prints and --tls-pin takes.
std::string ColonPairs(const std::string& hex) {
    std::string text;
    for (std::size_t index = 0; index < hex.size(); index += 2) {
        if (!text.empty()) text += ':';
        for (const char c : hex.substr(index, 2))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

class WebRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(base_.Dir().Path() / "certificates");
        certificates_ = MakeCertificateSet(base_.Dir().Path() / "certificates");
    }

    ProcessResult RunSensor(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) {
        if (environment.empty()) return base_.Run(arguments);
        // Through env(1): the sensor starts with these variables set.
        std::vector<std::string> command = {"-i"};
        const SensorCommand& sensor = SensorBase::Sensor();
        if (sensor.windows) {
            // Wine's own settings stay (its prefix above all): they are
            // Wine's, not the Windows program's; a test's own come after.
            for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEARCH", "WINESERVER", "HOME"}) {
                if (const char* value = std::getenv(name)) command.push_back(std::string(name) + "=" + value);
            }
        }
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(sensor.program.string());
        command.insert(command.end(), sensor.leadingArguments.begin(), sensor.leadingArguments.end());
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProcessOptions options;
        options.workingDirectory = base_.Dir().Path();
        return RunProcess("/usr/bin/env", command, options);
    }

    std::string Pin(const CertificateFiles& files) const { return CertificateSha256(files.certificate); }

    SensorBase base_;
    CertificateSet certificates_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ToLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// With the right trust the run gets through to the controller; with the
// wrong one it is CRITICAL with the reason and no request was sent (the
// certificate is judged within the handshake).
TEST_F(WebRouteTest, TheCertificateIsCheckedBeforeAnyRequest) {
    struct Case {
        const char* name;
        const CertificateFiles* served;
        std::vector<std::string> trust;
        const char* reason;  // nullptr: the run reaches the controller
    };
    const std::string caFile = "--ca-file=" + certificates_.ca.certificate.string();
    const std::vector<Case> cases = {
        {"pinned", &certificates_.self_signed, {"--tls-pin=" + Pin(certificates_.self_signed)}, nullptr},
        {"pinned with colons, upper case",
         &certificates_.self_signed,
         {"--tls-pin=" + ColonPairs(Pin(certificates_.self_signed))},
         nullptr},
        {"CA file", &certificates_.server, {caFile}, nullptr},
        {"wrong pin", &certificates_.server, {"--tls-pin=" + Pin(certificates_.self_signed)}, "is not the pinned one"},
        {"not from the CA", &certificates_.self_signed, {caFile}, "is not trusted by the CA file"},
        {"expired, by the CA", &certificates_.expired, {caFile}, "the certificate has expired (valid from 2020-01-01"},
        {"expired, pinned", &certificates_.expired, {"--tls-pin=" + Pin(certificates_.expired)}, "has expired"},
        {"unset clock, by the CA", &certificates_.unset_clock, {caFile}, "is not valid yet"},
        {"unset clock, pinned",
         &certificates_.unset_clock,
         {"--tls-pin=" + Pin(certificates_.unset_clock)},
         "a controller whose clock was not set"},
    };
    for (const Case& row : cases) {
        WebPlc plc(*row.served);
        std::vector<std::string> arguments = {"--route=web", "--health", "--dialect=nagios", "-H", plc.Address()};
        arguments.insert(arguments.end(), row.trust.begin(), row.trust.end());
        const ProcessResult result = RunSensor(arguments);
        if (row.reason == nullptr) {
            EXPECT_FALSE(Contains(result.out, "Unit Connection")) << row.name << ": " << result.out;
            EXPECT_GT(plc.Posts(), 0) << row.name;
        } else {
            EXPECT_EQ(result.exitCode, 2) << row.name << ": " << result.out;
            EXPECT_TRUE(result.out.starts_with("VONDRIK CRITICAL - Unit Connection: "))
                << row.name << ": " << result.out;
            EXPECT_TRUE(Contains(result.out, row.reason)) << row.name << ": " << result.out;
            EXPECT_EQ(plc.Posts(), 0) << row.name;
        }
    }
}

// Over IPv6 loopback: -H takes the address in brackets before the port, the
// CA file's certificate must name ::1 (an IP entry of its own), the pin
// needs no name; each run's requests reach the server bound to ::1 alone.
TEST_F(WebRouteTest, TheControllerIsReachedOverIpv6Loopback) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1) to bind";
    WebPlc plc(certificates_.server, "", "::1");
    ASSERT_TRUE(plc.Address().starts_with("[::1]:")) << plc.Address();
    const std::vector<std::vector<std::string>> trusts = {
        {"--ca-file=" + certificates_.ca.certificate.string()},
        {"--tls-pin=" + Pin(certificates_.server)},
    };
    int posts = 0;
    for (const std::vector<std::string>& trust : trusts) {
        SCOPED_TRACE(trust.front());
        std::vector<std::string> arguments = {"--route=web", "--health", "--dialect=nagios", "-H", plc.Address()};
        arguments.insert(arguments.end(), trust.begin(), trust.end());
        const ProcessResult result = RunSensor(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(result.out.starts_with("VONDRIK OK")) << result.out;
        EXPECT_GT(plc.Posts(), posts);
        posts = plc.Posts();
    }
    // The same server is not there on the IPv4 loopback: the run above did
    // not reach it by a fallback to 127.0.0.1.
    const std::string port = plc.Address().substr(plc.Address().rfind(':') + 1);
    const ProcessResult v4 = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", "127.0.0.1:" + port,
                                        "--tls-pin=" + Pin(certificates_.server)});
    EXPECT_EQ(v4.exitCode, 2) << v4.out;
    EXPECT_TRUE(Contains(v4.out, "Unit Connection")) << v4.out;
    EXPECT_EQ(plc.Posts(), posts);
}

// A certificate naming another host is refused with a CA file (the pin
// stands for the certificate itself and needs no name).
TEST_F(WebRouteTest, WithACaFileTheCertificateMustNameTheController) {
    CertificateRequest request;
    request.alt_names = {"DNS:plc-elsewhere.invalid"};
    request.common_name = "plc-elsewhere.invalid";
    const CertificateFiles elsewhere =
        MakeCertificate(base_.Dir().Path() / "certificates", "elsewhere", request, &certificates_.ca);
    WebPlc plc(elsewhere);
    const ProcessResult byCa = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(),
                                          "--ca-file=" + certificates_.ca.certificate.string()});
    EXPECT_EQ(byCa.exitCode, 2) << byCa.out;
    EXPECT_TRUE(Contains(byCa.out, "does not name the controller")) << byCa.out;
    EXPECT_EQ(plc.Posts(), 0);
    const ProcessResult pinned =
        RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(), "--tls-pin=" + Pin(elsewhere)});
    EXPECT_FALSE(Contains(pinned.out, "Unit Connection")) << pinned.out;
}

// A CA file that is missing, or holds no certificate, is the setup's fault:
// UNKNOWN, and nothing is sent.
TEST_F(WebRouteTest, ACaFileThatCannotBeUsedIsASettingError) {
    WebPlc plc(certificates_.server);
    const ProcessResult missing =
        RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(), "--ca-file=missing-ca.pem"});
    EXPECT_EQ(missing.exitCode, 3) << missing.out;
    EXPECT_TRUE(Contains(missing.out, "The CA file missing-ca.pem given for the web route is no readable file"))
        << missing.out;
    base_.WriteFile("empty-ca.pem", "no certificate here\n");
    const ProcessResult empty =
        RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(), "--ca-file=empty-ca.pem"});
    EXPECT_NE(empty.exitCode, 0) << empty.out;
    EXPECT_TRUE(Contains(empty.out, "empty-ca.pem")) << empty.out;
    EXPECT_EQ(plc.Posts(), 0);
}

// --show-certificate makes the handshake and sends nothing; what it prints
// pins the certificate.
TEST_F(WebRouteTest, ShowCertificatePrintsWhatToPinAndSendsNoRequest) {
    WebPlc plc(certificates_.expired);
    const ProcessResult shown = RunSensor({"--show-certificate", "-H", plc.Address()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    const std::string fingerprint = ColonPairs(Pin(certificates_.expired));
    EXPECT_TRUE(Contains(shown.out, "  SHA-256:     " + fingerprint + "\r\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Valid from:  2020-01-01 00:00:00 UTC\r\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Valid until: 2021-01-01 00:00:00 UTC\r\n")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "  Subject:     CN=")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "Pin it with --tls-pin=" + fingerprint)) << shown.out;
    EXPECT_EQ(plc.Posts(), 0);

    RefusingPort refusing;
    const ProcessResult none = RunSensor({"--show-certificate", "-H", refusing.Address()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "no certificate from https://" + refusing.Address())) << none.err;
}

// The password comes from a file only its owner may read; a password on
// the command line is refused without being repeated.
TEST_F(WebRouteTest, ThePasswordFileMustBeTheCallersAlone) {
    WebPlc plc(certificates_.self_signed);
    const std::filesystem::path file = base_.Dir().Path() / "monitor.pw";
    base_.WriteFile("monitor.pw", "monitor-pw\n");
    const std::vector<std::string> run = {"--route=web",      "--health",
                                          "--dialect=nagios", "-H",
                                          plc.Address(),      "--tls-pin=" + Pin(certificates_.self_signed),
                                          "--user=monitor",   "--password-file=monitor.pw"};
    struct Case {
        mode_t mode;
        const char* refusal;  // nullptr: accepted
    };
    std::vector<Case> cases = {Case{0644, "may be read by others"}, Case{0640, "may be read by others"},
                               Case{0604, "may be read by others"}, Case{0600, nullptr}, Case{0400, nullptr}};
    if (SensorBase::Sensor().windows) {
        // Windows: the file's access list decides. Wine derives it from the
        // mode bits (the owner and SYSTEM; Everyone when others may read;
        // the group not at all), so a group's reading is not shown: access
        // lists of Windows itself are untested here (see
        // tests/web/windows_password_file_test.cpp).
        cases = {Case{0644, "may be read by Everyone"}, Case{0604, "may be read by Everyone"}, Case{0600, nullptr},
                 Case{0400, nullptr}};
    }
    for (const Case row : cases) {
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(row.mode));
        const ProcessResult result = RunSensor(run);
        if (row.refusal == nullptr) {
            EXPECT_FALSE(Contains(result.out, "password file")) << std::oct << row.mode << ": " << result.out;
        } else {
            EXPECT_EQ(result.exitCode, 3) << std::oct << row.mode << ": " << result.out;
            EXPECT_TRUE(Contains(result.out, row.refusal)) << std::oct << row.mode << ": " << result.out;
        }
    }
    // An absolute path, and a relative one read from -C's directory.
    std::vector<std::string> absolute = run;
    absolute.back() = "--password-file=" + SensorPath(SensorBase::Sensor(), base_.Dir().Path(), "monitor.pw");
    EXPECT_FALSE(Contains(RunSensor(absolute).out, "password file"));
    std::vector<std::string> elsewhere = run;
    const SensorCommand& sensor = SensorBase::Sensor();
    const std::string baseDirectory = SensorPath(sensor, base_.Dir().Path(), "");
    elsewhere.insert(elsewhere.begin(), {"-C", baseDirectory.substr(0, baseDirectory.size() - 1)});
    ProcessOptions fromRoot;
    fromRoot.workingDirectory = "/";
    const ProcessResult fromOtherDirectory = vondrik::test::RunSensor(sensor, elsewhere, fromRoot);
    EXPECT_FALSE(Contains(fromOtherDirectory.out, "password file")) << fromOtherDirectory.out;
    EXPECT_FALSE(Contains(fromOtherDirectory.out, "Unit Connection")) << fromOtherDirectory.out;
    // A file of another owner: Wine shows every file as the caller's.
    if (geteuid() == 0 && !sensor.windows) {
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0600));
        ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
        const ProcessResult foreign = RunSensor(run);
        EXPECT_EQ(foreign.exitCode, 3) << foreign.out;
        EXPECT_TRUE(Contains(foreign.out, "is not owned by the user the sensor runs as")) << foreign.out;
    }
    const ProcessResult missing = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(),
                                             "--tls-pin=" + Pin(certificates_.self_signed), "--user=monitor"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(Contains(missing.out, "needs the password in a file")) << missing.out;
    const ProcessResult onCommandLine = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(),
                                                   "--user=monitor", "--password=monitor-pw"});
    EXPECT_EQ(onCommandLine.exitCode, 3);
    EXPECT_TRUE(Contains(onCommandLine.out, "use --password-file=PATH")) << onCommandLine.out;
    EXPECT_FALSE(Contains(onCommandLine.out + onCommandLine.err, "monitor-pw"));
}

// The trace names the certificate the connection was made with and the
// login's user, never the password.
TEST_F(WebRouteTest, TheTraceNamesTheCertificateNotThePassword) {
    WebPlc plc(certificates_.self_signed);
    base_.WriteFile("monitor.pw", "monitor-pw\n");
    std::filesystem::permissions(base_.Dir().Path() / "monitor.pw", std::filesystem::perms::owner_read);
    base_.WriteFile("Profiler.Prf",
                    CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Route..: web",
                               "Web-TLS-Pin: " + ColonPairs(Pin(certificates_.self_signed)), "Web-User...: monitor",
                               "Web-PwdFile: monitor.pw", "Description: Press 5"}));
    const ProcessResult result = RunSensor({"--health", "Profiler.Prf"});
    EXPECT_FALSE(Contains(result.out, "Unit Connection")) << result.out;
    const std::string trace = base_.StrippedTrace();
    EXPECT_TRUE(Contains(trace, "WEB https://" + plc.Address() + ", pinned certificate, user monitor")) << trace;
    EXPECT_TRUE(Contains(trace, "WEB Certificate CN=localhost, issuer CN=localhost, valid ")) << trace;
    if (SensorBase::Sensor().windows) {
        // WinHTTP tells the TLS version through WINHTTP_OPTION_SECURITY_INFO
        // (Windows 10 1809 on), which Wine 8 does not implement: the line
        // ends with the fingerprint there. Untested on Windows.
        EXPECT_TRUE(Contains(trace, "SHA-256 " + ColonPairs(Pin(certificates_.self_signed)))) << trace;
        std::cout << "[ NOTE     ] under Wine the trace names no TLS version (WINHTTP_OPTION_SECURITY_INFO is not "
                     "in Wine 8): untested on Windows\n";
    } else {
        EXPECT_TRUE(Contains(trace, "SHA-256 " + ColonPairs(Pin(certificates_.self_signed)) + ", TLSv1.")) << trace;
    }
    EXPECT_FALSE(Contains(trace, "monitor-pw")) << trace;
    for (const auto& entry : std::filesystem::directory_iterator(base_.Dir().Path())) {
        if (entry.is_regular_file() && entry.path().filename() != "monitor.pw") {
            EXPECT_FALSE(Contains(ReadFileBytes(entry.path()), "monitor-pw")) << entry.path();
        }
    }
}

// The flag channels are not offered on the web route: UNKNOWN, an error
// document in the other dialects, and nothing asked of the controller.
TEST_F(WebRouteTest, TheFlagCheckIsNotOffered) {
    WebPlc plc(certificates_.self_signed);
    const std::string pin = "--tls-pin=" + Pin(certificates_.self_signed);
    const ProcessResult nagios = RunSensor({"--route=web", "--dialect=nagios", "-H", plc.Address(), pin, "DB=1,"});
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_TRUE(nagios.out.starts_with("VONDRIK UNKNOWN - The flag channels are not offered on the web route"))
        << nagios.out;
    const ProcessResult xml = RunSensor({"--route=web", "-H", plc.Address(), pin, "DB=1,"});
    EXPECT_EQ(xml.exitCode, 0);
    EXPECT_TRUE(Contains(xml.out, "<Error>1</Error>")) << xml.out;
    EXPECT_TRUE(Contains(xml.out, "not offered on the web route")) << xml.out;
    // The profile's route key chooses it too.
    base_.WriteFile("Press3.Prf",
                    CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Route..: web",
                               "Web-TLS-Pin: " + Pin(certificates_.self_signed), "Description: Press 3"}));
    const ProcessResult profile = RunSensor({"--dialect=nagios", "Press3.Prf", "DB=1,"});
    EXPECT_EQ(profile.exitCode, 3) << profile.out;
    EXPECT_TRUE(Contains(profile.out, "not offered on the web route")) << profile.out;
    const ProcessResult health = RunSensor({"--dialect=nagios", "--health", "Press3.Prf"});
    EXPECT_FALSE(Contains(health.out, "Unit Connection")) << health.out;
    EXPECT_GT(plc.Posts(), 0);
}

// Content watch needs block uploads, which a web server does not offer:
// refused before anything is asked, whether the route comes from the
// command line or the profile.
TEST_F(WebRouteTest, ContentWatchIsNotOffered) {
    WebPlc plc(certificates_.self_signed);
    const std::string pin = "--tls-pin=" + Pin(certificates_.self_signed);
    const ProcessResult nagios =
        RunSensor({"--route=web", "--dialect=nagios", "-H", plc.Address(), pin, "--program", "--content"});
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_TRUE(nagios.out.starts_with("VONDRIK UNKNOWN - Option --content is not offered on the web route"))
        << nagios.out;
    base_.WriteFile("Press3.Prf",
                    CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Route..: web",
                               "Web-TLS-Pin: " + Pin(certificates_.self_signed), "Description: Press 3"}));
    const ProcessResult xml = RunSensor({"--program", "--content", "Press3.Prf"});
    EXPECT_EQ(xml.exitCode, 0);
    EXPECT_TRUE(Contains(xml.out, "<Error>1</Error>")) << xml.out;
    EXPECT_TRUE(Contains(xml.out, "Option --content is not offered on the web route")) << xml.out;
    EXPECT_EQ(plc.Posts(), 0);
}

// A loopback listener that counts the connections made to it.
class CountingPort {
public:
    CountingPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no counting port");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int connection = ::accept(socket_, nullptr, nullptr);
                if (connection < 0 || stopping_) {
                    if (connection >= 0) ::close(connection);
                    return;
                }
                ++count_;
                ::close(connection);
            }
        });
    }
    ~CountingPort() {
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Count() const { return count_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> count_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// libcurl and OpenSSL would follow the process environment; the sensor
// ignores it: no key log is written, no proxy is contacted, and no other
// trust is taken.
TEST_F(WebRouteTest, TheEnvironmentIsIgnored) {
    WebPlc plc(certificates_.self_signed);
    CountingPort proxy;
    const std::filesystem::path keyLog = base_.Dir().Path() / "keys.log";
    const std::vector<std::string> environment = {
        "SSLKEYLOGFILE=" + keyLog.string(),
        "https_proxy=" + proxy.Url(),
        "HTTPS_PROXY=" + proxy.Url(),
        "ALL_PROXY=" + proxy.Url(),
        "all_proxy=" + proxy.Url(),
        "NO_PROXY=",
        "SSL_CERT_FILE=" + certificates_.ca.certificate.string(),
        "PATH=/usr/bin:/bin",
    };
    const ProcessResult result = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", plc.Address(),
                                            "--tls-pin=" + Pin(certificates_.self_signed)},
                                           environment);
    EXPECT_FALSE(Contains(result.out, "Unit Connection")) << result.out;
    EXPECT_GT(plc.Posts(), 0);
    if (SensorBase::Sensor().windows) {
        // Under Wine the TLS of Windows is Wine's, on GnuTLS, which writes
        // the keys where SSLKEYLOGFILE of the Linux environment says;
        // Windows' Schannel reads no such variable. Not shown here.
        std::cout << "[ NOTE     ] under Wine, Wine's GnuTLS honours SSLKEYLOGFILE "
                  << (std::filesystem::exists(keyLog) ? "(it wrote the key log)" : "(no key log)")
                  << "; Schannel on Windows reads no such variable: untested on Windows\n";
    } else {
        EXPECT_FALSE(std::filesystem::exists(keyLog));
    }
    EXPECT_EQ(proxy.Count(), 0);
    // The CA named by SSL_CERT_FILE is no trust of the sensor's: a
    // certificate by that CA with a pin of another is refused.
    WebPlc byCa(certificates_.server);
    const ProcessResult other = RunSensor({"--route=web", "--health", "--dialect=nagios", "-H", byCa.Address(),
                                           "--tls-pin=" + Pin(certificates_.self_signed)},
                                          environment);
    EXPECT_EQ(other.exitCode, 2) << other.out;
    EXPECT_EQ(proxy.Count(), 0);
}

// A whole line of text, whatever its line end.
bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string read; std::getline(lines, read);) {
        if (!read.empty() && read.back() == '\r') read.pop_back();
        if (read == line) return true;
    }
    return false;
}

// The names of the kept files in the base directory (not the lock files).
std::set<std::string> KeptFiles(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name.ends_with(".Baseline") || name.ends_with(".State"))) names.insert(name);
    }
    return names;
}

// What the two routes to one controller keep never shares a file: the web
// route's files are named and recorded for its HTTPS address, or for the
// profile and the route.
TEST_F(WebRouteTest, TheWebRouteKeepsFilesOfItsOwn) {
    WebPlc plc(certificates_.self_signed);
    const std::string port = plc.Address().substr(plc.Address().rfind(':') + 1);
    const std::string pin = "--tls-pin=" + Pin(certificates_.self_signed);
    const ProcessResult withoutProfile =
        RunSensor({"--route=web", "--posture", "--dialect=nagios", "-H", plc.Address(), pin});
    EXPECT_FALSE(Contains(withoutProfile.out, "Unit Connection")) << withoutProfile.out;
    const std::string stem = "127.0.0.1_" + port + "-https";
    EXPECT_EQ(KeptFiles(base_.Dir().Path()), std::set<std::string>{stem + ".Posture.Baseline"});
    EXPECT_TRUE(HasLine(ReadFileBytes(base_.Dir().Path() / (stem + ".Posture.Baseline")),
                        "recorded-for=https://" + plc.Address()));

    // One profile, both routes: each its own files.
    SimulatedPlc s7("block DB 20 flags=0x42\n");
    base_.WriteFile("Press5.Prf",
                    CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Route..: web",
                               "Web-TLS-Pin: " + Pin(certificates_.self_signed), "Description: Press 5"}));
    const ProcessResult web = RunSensor({"--posture", "--dialect=nagios", "Press5.Prf"});
    EXPECT_FALSE(Contains(web.out, "Unit Connection")) << web.out;
    EXPECT_TRUE(KeptFiles(base_.Dir().Path()).contains("Press5-https.Posture.Baseline"));
    EXPECT_TRUE(HasLine(ReadFileBytes(base_.Dir().Path() / "Press5-https.Posture.Baseline"),
                        "recorded-for=Press5.Prf (https)"));
    const std::set<std::string> before = KeptFiles(base_.Dir().Path());
    const ProcessResult overS7 =
        RunSensor({"--route=s7comm", "-H", s7.Address(), "--posture", "--dialect=nagios", "Press5.Prf", "DB=20,"});
    EXPECT_TRUE(Contains(overS7.out, "baseline recorded")) << overS7.out;
    std::set<std::string> added;
    for (const std::string& name : KeptFiles(base_.Dir().Path())) {
        if (!before.contains(name)) added.insert(name);
    }
    ASSERT_FALSE(added.empty());
    for (const std::string& name : added) {
        EXPECT_TRUE(name.starts_with("Press5.")) << name;
        EXPECT_FALSE(Contains(name, "https")) << name;
    }
}

// The libraries a run maps: an S7comm flag run no more than the program
// needs (libostrel and the C runtime); a web run the module and libcurl.
TEST_F(WebRouteTest, OnlyAWebRunLoadsTheModule) {
    if (SensorBase::Sensor().windows) GTEST_SKIP() << "the Windows build's: OnlyAWebRunLoadsTheWindowsModule";
    const ProcessResult dynamic = RunProcess("/usr/bin/readelf", {"-d", SensorBase::Sensor().program.string()});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::set<std::string> needed;
    std::istringstream lines(dynamic.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const std::size_t from = line.find('[');
        const std::size_t to = line.find(']');
        needed.insert(line.substr(from + 1, to - from - 1));
    }
    for (const std::string& library : needed) {
        const bool allowed = library.starts_with("libostrel.so") || library == "libc.so.6" || library == "libm.so.6" ||
                             library.starts_with("ld-linux") || library == "libstdc++.so.6" ||
                             library == "libgcc_s.so.1";
        EXPECT_TRUE(allowed) << library;
        EXPECT_FALSE(Contains(library, "curl") || Contains(library, "ssl") || Contains(library, "crypto")) << library;
    }

    SimulatedPlc s7("block DB 20 flags=0x42\n");
    const ProcessResult flags = RunSensor({"-H", s7.Address(), "DB=20,"}, {"LD_DEBUG=files", "PATH=/usr/bin:/bin"});
    EXPECT_TRUE(Contains(flags.err, "libostrel")) << flags.err;
    for (const char* library : {"libvondrik-web", "libcurl", "libssl", "libcrypto"}) {
        EXPECT_FALSE(Contains(flags.err, library)) << library;
    }

    WebPlc web(certificates_.self_signed);
    const ProcessResult health =
        RunSensor({"--route=web", "--health", "-H", web.Address(), "--tls-pin=" + Pin(certificates_.self_signed)},
                  {"LD_DEBUG=files", "PATH=/usr/bin:/bin"});
    EXPECT_TRUE(Contains(health.err, "libvondrik-web.so")) << health.err;
    EXPECT_TRUE(Contains(health.err, "libcurl")) << health.err;
}

// The Windows build: vondrik.exe imports nothing new (ostrel.dll and
// Windows' own DLLs it always had), a flag run loads neither the module nor
// WinHTTP, and a web run loads the module beside the program and WinHTTP.
// What Wine loads is what its loader traces (WINEDEBUG=+loaddll).
TEST_F(WebRouteTest, OnlyAWebRunLoadsTheWindowsModule) {
    const SensorCommand& sensor = SensorBase::Sensor();
    if (!sensor.windows) GTEST_SKIP() << "the Linux build's: OnlyAWebRunLoadsTheModule";
    const std::filesystem::path program = sensor.leadingArguments.back();
    const std::optional<std::filesystem::path> objdump = FindOnPath("x86_64-w64-mingw32-objdump");
    if (objdump) {
        const ProcessResult imports = RunProcess(*objdump, {"-p", program.string()});
        ASSERT_EQ(imports.exitCode, 0) << imports.err;
        std::istringstream lines(imports.out);
        int dlls = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("DLL Name: ");
            if (at == std::string::npos) continue;
            ++dlls;
            std::string name = line.substr(at + 10);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(name == "ostrel.dll" || name == "kernel32.dll" || name == "msvcrt.dll" || name == "shell32.dll")
                << name;
        }
        EXPECT_GT(dlls, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(program.parent_path() / "vondrik-web.dll"));

    // The loader's trace of the DLLs each run loads, from Wine.
    const auto loaded = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = {"WINEDEBUG=-all,+loaddll"};
        return RunSensor(arguments, environment).err;
    };
    SimulatedPlc s7("block DB 20 flags=0x42\n");
    const std::string flags = ToLower(loaded({"-H", s7.Address(), "DB=20,"}));
    EXPECT_TRUE(Contains(flags, "ostrel.dll")) << flags;
    for (const char* library : {"vondrik-web.dll", "winhttp.dll", "crypt32.dll", "bcrypt.dll"}) {
        EXPECT_FALSE(Contains(flags, library)) << library;
    }
    WebPlc web(certificates_.self_signed);
    const std::string health = ToLower(
        loaded({"--route=web", "--health", "-H", web.Address(), "--tls-pin=" + Pin(certificates_.self_signed)}));
    EXPECT_TRUE(Contains(health, "vondrik-web.dll")) << health;
    EXPECT_TRUE(Contains(health, "winhttp.dll")) << health;
}

// tshark, given plcsim's key log, decrypts the sensor's HTTPS traffic: each
// request is JSON-RPC 2.0 with an id and a method, as the server took it.
TEST_F(WebRouteTest, TsharkReadsEachRequestOfTheSensor) {
    const std::optional<std::filesystem::path> tshark = FindOnPath("tshark");
    if (!tshark) GTEST_SKIP() << "tshark is not installed";
    const std::filesystem::path keyLog = base_.Dir().Path() / "plcsim-keys.log";
    WebPlc plc(certificates_.self_signed, keyLog.string());
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(plc.Address().substr(10)));
    LoopbackCapture capture(*tshark, base_.Dir().Path() / "web.pcapng", base_.Dir().Path() / "tshark.log", 60);
    std::string whyNot;
    if (!capture.Start(port, whyNot)) GTEST_SKIP() << "cannot capture on the loopback interface: " << whyNot;
    const ProcessResult result =
        RunSensor({"--route=web", "--health", "-H", plc.Address(), "--tls-pin=" + Pin(certificates_.self_signed)});
    std::this_thread::sleep_for(500ms);
    capture.Stop();
    plc.Stop();
    EXPECT_FALSE(Contains(result.out, "Unit Connection")) << result.out;

    std::string error;
    const std::vector<CapturedRequest> requests =
        CapturedJsonRpcRequests(*tshark, base_.Dir().Path() / "web.pcapng", keyLog, port, error);
    ASSERT_TRUE(error.empty()) << error;
    const std::vector<plcsim::WebCallRecord> calls = plc.Calls();
    ASSERT_FALSE(requests.empty());
    std::size_t call = 0;
    for (const CapturedRequest& request : requests) {
        EXPECT_TRUE(request.complete);
        std::set<std::string> ids;
        for (const CapturedCall& captured : request.calls) {
            EXPECT_EQ(captured.jsonrpc, "2.0");
            EXPECT_FALSE(captured.method.empty());
            EXPECT_FALSE(captured.id.empty());
            EXPECT_TRUE(ids.insert(captured.id).second) << "id " << captured.id << " twice in one POST";
            ASSERT_LT(call, calls.size());
            EXPECT_EQ(captured.method, calls[call].method);
            ++call;
        }
    }
    EXPECT_EQ(call, calls.size());
    // All of a run's POSTs go over one connection.
    const ProcessResult syns =
        RunProcess(*tshark, {"-r", (base_.Dir().Path() / "web.pcapng").string(), "-Y",
                             "tcp.flags.syn == 1 && tcp.flags.ack == 0", "-T", "fields", "-e", "tcp.stream"});
    ASSERT_EQ(syns.exitCode, 0) << syns.err;
    EXPECT_EQ(std::count(syns.out.begin(), syns.out.end(), '\n'), 1) << syns.out;
}

}  // namespace
}  // namespace vondrik::test
