// The checks over the web route with the real vondrik and its module against
// plcsim's S7-1500 web model (examples/plcsim-web.conf) over loopback HTTPS:
// every check in every dialect with the same channels; the alarms a stopped
// CPU, a restart, an added code block, a fault LED, a module fault and a new
// diagnostic event give; each event once, with and without login, the
// sensor's own logins never among them and another user's always; a buffer
// larger than one default answer read whole; a firmware without some methods
// and an anonymous user without rights.
#include <plcsim/config.h>
#include <plcsim/web_server.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dialect_channels.h"
#include "files.h"
#include "sensor_fixture.h"
#include "test_certificates.h"
#include "web_plc.h"

namespace vondrik::test {
namespace {

std::string ExampleConfig() {
    std::ifstream in(std::filesystem::path(VONDRIK_EXAMPLES_DIR) / "plcsim-web.conf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The configuration with every line starting with key replaced by line.
std::string WithLine(std::string config, const std::string& key, const std::string& line) {
    std::istringstream in(config);
    std::string out;
    bool replaced = false;
    for (std::string each; std::getline(in, each);) {
        if (each.rfind(key + " ", 0) == 0 || each == key) {
            if (!replaced) out += line + "\n";
            replaced = true;
        } else {
            out += each + "\n";
        }
    }
    if (!replaced) out += line + "\n";
    return out;
}

// "2027-01-04T17:35:51.144000000Z": now, as a diagnostic entry's time.
std::string NowStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09lldZ", static_cast<long long>(nanoseconds));
    return std::string(text) + fraction;
}

class WebChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(base_.Dir().Path() / "certificates");
        certificates_ = MakeCertificateSet(base_.Dir().Path() / "certificates");
        StartWebPlc(server_, certificates_.self_signed);
        WithPasswordFile(base_);
    }

    // The password file of the user "monitor", the owner's alone.
    static void WithPasswordFile(const SensorBase& base) {
        base.WriteFile("monitor.pw", "monitor-pw\n");
        std::filesystem::permissions(base.Dir().Path() / "monitor.pw",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    void Configure(const std::string& config) { server_.SetConfig(WebPlcConfig(config)); }

    std::vector<std::string> Route(bool login) const {
        std::vector<std::string> arguments = {"--route=web", "-H", "127.0.0.1:" + std::to_string(server_.Port()),
                                              "--tls-pin=" + CertificateSha256(certificates_.self_signed.certificate)};
        if (login) {
            arguments.push_back("--user=monitor");
            arguments.push_back("--password-file=monitor.pw");
        }
        return arguments;
    }

    ProcessResult Run(const std::string& check, bool login, const std::string& dialect = "nagios",
                      const SensorBase* base = nullptr) {
        std::vector<std::string> arguments = Route(login);
        arguments.push_back(check);
        arguments.push_back("--dialect=" + dialect);
        return (base ? *base : base_).Run(arguments);
    }

    SensorBase base_;
    CertificateSet certificates_;
    plcsim::WebServer server_{WebPlcConfig(ExampleConfig())};
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::optional<std::string> ValueOf(const Channels& channels, const std::string& name) {
    for (const auto& [channel, value] : channels) {
        if (channel == name) return value;
    }
    return std::nullopt;
}

std::optional<std::string> NagiosValue(const ProcessResult& result, const std::string& name) {
    return ValueOf(ChannelsOf("nagios", result.out), name);
}

// Each check twice (recorded, then compared) in each dialect, with its own
// kept files per dialect: exit code 0, the same channels everywhere, and the
// channels the route cannot read absent.
TEST_F(WebChecksTest, EveryCheckInEveryDialectGivesTheSameChannels) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"--posture", {"CPU Running", "Mode Switch", "Program Changed", "Hardware Changed", "CPU Restarted"}},
        {"--health",
         {"CPU Running", "Fault LEDs", "Modules Not OK", "Cycle Time Max", "Cycle Time Min", "Cycle Time Current",
          "Program Load", "Communication Load", "New Diagnostic Events", "New Error Events"}},
        {"--program",
         {"Code Blocks", "Blocks Added", "Blocks Removed", "Blocks Renamed", "System Blocks Changed", "Read Time"}},
        {"--health=state",
         {"CPU Running", "Fault LEDs", "Modules Not OK", "Cycle Time Max", "Cycle Time Min", "Cycle Time Current",
          "Program Load", "Communication Load"}},
        {"--health=events", {"New Diagnostic Events", "New Error Events"}},
    };
    for (const auto& [check, names] : expected) {
        std::map<std::string, SensorBase> bases;
        std::optional<Channels> first;
        for (const char* dialect : {"xml", "statistic", "context", "nagios"}) {
            SCOPED_TRACE(check + " " + dialect);
            WithPasswordFile(bases[dialect]);
            const ProcessResult recorded = Run(check, true, dialect, &bases[dialect]);
            EXPECT_EQ(recorded.exitCode, 0) << recorded.out << recorded.err;
            const ProcessResult compared = Run(check, true, dialect, &bases[dialect]);
            EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
            EXPECT_EQ(compared.err, "");
            const Channels channels = ChannelsOf(dialect, compared.out);
            std::vector<std::string> shown;
            for (const auto& [name, value] : channels) shown.push_back(name);
            EXPECT_EQ(shown, names) << compared.out;
            if (first) {
                EXPECT_EQ(channels, *first);
            }
            first = channels;
        }
    }
}

TEST_F(WebChecksTest, WhatTheRouteCannotSeeIsSaid) {
    const ProcessResult posture = Run("--posture", true);
    EXPECT_TRUE(Contains(posture.out, "protection level and forcing not reported by the web API")) << posture.out;
    EXPECT_TRUE(Contains(posture.out, "CPU 1516F-3 PN/DP, 6ES7 516-3FP03-0AB0, V4.1.0")) << posture.out;
    EXPECT_FALSE(NagiosValue(posture, "Protection Level"));
    const ProcessResult health = Run("--health", true);
    EXPECT_TRUE(Contains(health.out, "forcing not reported by the web API")) << health.out;
    EXPECT_FALSE(NagiosValue(health, "Force Active"));
    const ProcessResult program = Run("--program", true);
    EXPECT_TRUE(Contains(program.out, "edits within a block are not visible on the web route")) << program.out;
    // A user who may list the code blocks but not read the syslog: the
    // posture says that edits within blocks are not seen.
    base_.WriteFile("operator.pw", "operator-pw\n");
    std::filesystem::permissions(base_.Dir().Path() / "operator.pw",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<std::string> asOperator = Route(false);
    asOperator.insert(asOperator.end(),
                      {"--user=operator", "--password-file=operator.pw", "--posture", "--dialect=nagios"});
    const ProcessResult partly = base_.Run(asOperator);
    EXPECT_EQ(partly.exitCode, 1) << partly.out;
    EXPECT_TRUE(Contains(partly.out, "edits within blocks not seen (syslog not read)")) << partly.out;
    EXPECT_EQ(NagiosValue(partly, "Program Changed"), "0") << partly.out;
}

// Each alarm of a changed controller, from a healthy baseline.
TEST_F(WebChecksTest, EachChangeGivesItsAlarm) {
    const std::string healthy = ExampleConfig();
    for (const char* check : {"--posture", "--program", "--health"}) {
        const ProcessResult recorded = Run(check, true);
        ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    }
    struct Case {
        const char* what;
        std::string config;
        const char* check;
        const char* channel;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"a stopped CPU", WithLine(healthy, "cpu-mode", "cpu-mode stop"), "--posture", "CPU Running", "0"},
        {"a restart", WithLine(healthy, "web-cpu-id", "web-cpu-id ZZZZW9vc8FRVLU054XYWyHee9GWu"), "--posture",
         "CPU Restarted", "1"},
        {"an added code block", healthy + "block FC 2 header=Added\n", "--posture", "Program Changed", "1"},
        {"an added code block", healthy + "block FC 2 header=Added\n", "--program", "Blocks Added", "1"},
        {"a fault LED", healthy + "web-led error on colors=red\n", "--health", "Fault LEDs", "1"},
        {"a module fault", WithLine(healthy, "web-module 262", "web-module 262 name=\"DI 16x24VDC HF_1\" own=error"),
         "--health", "Modules Not OK", "1"},
        {"a stopped CPU", WithLine(healthy, "cpu-mode", "cpu-mode stop"), "--health", "CPU Running", "0"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.what) + " " + row.check);
        Configure(row.config);
        const ProcessResult alarmed = Run(row.check, true);
        EXPECT_EQ(alarmed.exitCode, 2) << alarmed.out;
        EXPECT_EQ(NagiosValue(alarmed, row.channel), row.value) << alarmed.out;
        Configure(healthy);
        // The health channels follow the controller; the posture and program
        // baselines stay until accepted.
        if (std::string(row.check) == "--health") {
            EXPECT_EQ(Run(row.check, true).exitCode, 0);
        }
    }
    // A change of the posture stays an alarm until it is accepted.
    Configure(WithLine(healthy, "web-cpu-id", "web-cpu-id ZZZZW9vc8FRVLU054XYWyHee9GWu"));
    EXPECT_EQ(Run("--posture", true).exitCode, 2);
    EXPECT_EQ(Run("--posture", true).exitCode, 2);
    std::vector<std::string> accept = Route(true);
    accept.insert(accept.end(), {"--posture", "--accept", "--dialect=nagios"});
    EXPECT_EQ(base_.Run(accept).exitCode, 0);
    EXPECT_EQ(Run("--posture", true).exitCode, 0);
}

// A new diagnostic event is reported once; the sensor's own logins never,
// whichever check logged in; another user's login is an event.
TEST_F(WebChecksTest, EventsOnceWithAndWithoutLogin) {
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "with login" : "anonymous");
        SensorBase base;
        WithPasswordFile(base);
        const std::string healthy = ExampleConfig();
        Configure(healthy);
        ASSERT_TRUE(Contains(Run("--health", login, "nagios", &base).out, "state recorded"));
        for (int run = 0; run < 3; ++run) {
            if (login) Run(run % 2 ? "--posture" : "--program", login, "nagios", &base);
            const ProcessResult quiet = Run("--health", login, "nagios", &base);
            EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
            EXPECT_EQ(NagiosValue(quiet, "New Diagnostic Events"), "0") << quiet.out;
        }
        const std::string withEvent =
            healthy + "web-diag " + NowStamp() + " event=3:26315 status=incoming short=\"Error: I/O access error\"\n";
        Configure(withEvent);
        const ProcessResult once = Run("--health", login, "nagios", &base);
        EXPECT_EQ(once.exitCode, 2) << once.out;
        EXPECT_EQ(NagiosValue(once, "New Error Events"), "1") << once.out;
        EXPECT_TRUE(Contains(once.out, "Error: I/O access error (16#03:66CB)")) << once.out;
        const ProcessResult after = Run("--health", login, "nagios", &base);
        EXPECT_EQ(NagiosValue(after, "New Diagnostic Events"), "0") << after.out;
        // Another user's login: the login event outside the sensor's sessions.
        // A session's end is bounded from above (by the time of its reads
        // more than its logout): the other login comes a moment later, as
        // it would, so that a slower sensor (the Windows build under Wine)
        // has ended its session before it too.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Configure(withEvent + "web-diag " + NowStamp() +
                  " event=0x13:0x4003 status=incoming short=\"Web server: login successful\"\n");
        const ProcessResult other = Run("--health", login, "nagios", &base);
        EXPECT_EQ(NagiosValue(other, "New Diagnostic Events"), "1") << other.out;
        EXPECT_TRUE(Contains(other.out, "Web server: login successful (16#13:4003)")) << other.out;
        EXPECT_EQ(NagiosValue(Run("--health", login, "nagios", &base), "New Diagnostic Events"), "0");
    }
}

// The health check's two parts over this route: the lasting part keeps no
// state file and names no events, the events part reports each event once.
TEST_F(WebChecksTest, HealthPartsOverTheWebRoute) {
    SensorBase base;
    const std::string healthy = ExampleConfig();
    Configure(healthy + "web-led error on colors=red\n");
    for (int run = 0; run < 2; ++run) {
        const ProcessResult state = Run("--health=state", false, "nagios", &base);
        EXPECT_EQ(state.exitCode, 2) << state.out;
        EXPECT_TRUE(Contains(state.out, "VONDRIK CRITICAL - fault LEDs lit - ")) << state.out;
        EXPECT_FALSE(Contains(state.out, "new event")) << state.out;
        EXPECT_FALSE(NagiosValue(state, "New Diagnostic Events")) << state.out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(base.Dir().Path())) << "the lasting part wrote a file";
    const ProcessResult recorded = Run("--health=events", false, "nagios", &base);
    EXPECT_EQ(recorded.exitCode, 0) << recorded.out;
    EXPECT_TRUE(Contains(recorded.out, "state recorded")) << recorded.out;
    EXPECT_FALSE(NagiosValue(recorded, "Fault LEDs")) << recorded.out;
    Configure(healthy + "web-led error on colors=red\nweb-diag " + NowStamp() +
              " event=3:26315 status=incoming short=\"Error: I/O access error\"\n");
    const ProcessResult once = Run("--health=events", false, "nagios", &base);
    EXPECT_EQ(once.exitCode, 2) << once.out;
    EXPECT_TRUE(Contains(once.out, "VONDRIK CRITICAL - new error events - ")) << once.out;
    EXPECT_EQ(Run("--health=events", false, "nagios", &base).exitCode, 0);
}

// The findings of the JSON document as data, each beside its line, and the
// lines those of the plugin output's long output: an added code block for
// the posture and the program watch, a new diagnostic event with its time,
// event and meaning for the health.
TEST_F(WebChecksTest, FindingsAreDataInTheJsonDocument) {
    using Json = nlohmann::ordered_json;
    const std::string healthy = ExampleConfig();
    SensorBase jsonBase;
    SensorBase pluginBase;
    for (const SensorBase* base : {&jsonBase, &pluginBase}) WithPasswordFile(*base);
    // The health anonymous, after every login of the bases and before the
    // next: the one new event is the one configured.
    const std::vector<std::pair<std::string, bool>> checks = {
        {"--posture", true}, {"--program", true}, {"--health", false}};
    for (const auto& [check, login] : checks) {
        ASSERT_EQ(Run(check, login, "json", &jsonBase).exitCode, 0);
        ASSERT_EQ(Run(check, login, "nagios", &pluginBase).exitCode, 0);
    }
    const std::string stamp = NowStamp();
    Configure(healthy + "block FC 2 header=Added\n" + "web-diag " + stamp +
              " event=3:26315 status=incoming short=\"Error: I/O access error\"\n");
    std::map<std::string, Json> findings;
    for (auto each = checks.rbegin(); each != checks.rend(); ++each) {
        const auto& [check, login] = *each;
        SCOPED_TRACE(check);
        const ProcessResult json = Run(check, login, "json", &jsonBase);
        const Json document = Json::parse(json.out, nullptr, false);
        ASSERT_TRUE(document.is_object()) << json.out;
        std::vector<std::string> texts;
        for (const Json& finding : document["findings"]) texts.push_back(finding["text"].get<std::string>());
        // The plugin output's long output ends with the same lines.
        const std::vector<std::string> longOutput = Lines(Run(check, login, "nagios", &pluginBase).out);
        ASSERT_GE(longOutput.size(), texts.size() + 1);
        EXPECT_EQ(texts, std::vector<std::string>(longOutput.end() - static_cast<long>(texts.size()), longOutput.end()))
            << json.out;
        findings[check] = document["findings"];
    }
    ASSERT_FALSE(findings["--posture"].empty());
    for (const Json& change : findings["--posture"]) {
        EXPECT_EQ(change["kind"], "posture_changed");
        EXPECT_EQ(change["text"], change["what"].get<std::string>() + " " + change["from"].get<std::string>() + " -> " +
                                      change["to"].get<std::string>());
    }
    ASSERT_EQ(findings["--program"].size(), 1u) << findings["--program"].dump();
    const Json& added = findings["--program"][0];
    EXPECT_EQ(added["kind"], "block_added");
    EXPECT_EQ(added["block"], "FC 2");
    EXPECT_EQ(added["block_type"], "FC");
    EXPECT_EQ(added["block_number"], 2);
    EXPECT_EQ(added["system"], false);
    EXPECT_EQ(added["block_name"], "Added");
    EXPECT_EQ(added["text"], "added: FC 2 (Added)");
    ASSERT_EQ(findings["--health"].size(), 1u) << findings["--health"].dump();
    const Json& event = findings["--health"][0];
    EXPECT_EQ(event["kind"], "new_event");
    // The time in UTC, to the millisecond: "2027-01-04 17:35:51.144".
    EXPECT_EQ(event["time"], stamp.substr(0, 10) + " " + stamp.substr(11, 12));
    EXPECT_EQ(event["event_code"], "16#03:66CB");
    EXPECT_EQ(event["meaning"], "Error: I/O access error");
    EXPECT_EQ(event["error"], true);
    EXPECT_EQ(event["incoming"], true);
    EXPECT_EQ(event["text"], event["time"].get<std::string>() + " Error: I/O access error (16#03:66CB)");
}

// The controller's texts come in the language asked for, else in the
// project's first.
TEST_F(WebChecksTest, TheControllersTextsInTheLanguageAskedFor) {
    ASSERT_EQ(Run("--health", false).exitCode, 0);
    Configure(ExampleConfig() + "web-diag " + NowStamp() +
              " event=3:26315 status=incoming short=\"Error: I/O access error\" short@de-DE=\"Fehler: "
              "Peripheriezugriffsfehler\"\n");
    std::vector<std::string> german = Route(false);
    german.insert(german.end(), {"--health", "--dialect=nagios", "--language=de-DE"});
    const ProcessResult result = base_.Run(german);
    EXPECT_TRUE(Contains(result.out, "Fehler: Peripheriezugriffsfehler (16#03:66CB)")) << result.out;
    std::vector<std::string> wrong = Route(false);
    wrong.insert(wrong.end(), {"--health", "--dialect=nagios", "--language=de DE"});
    EXPECT_EQ(base_.Run(wrong).exitCode, 3);
}

// The buffer holds more entries than one default answer (56 and the logins
// against 50): the sensor asks for all the controller counts.
TEST_F(WebChecksTest, ABufferLargerThanOneDefaultAnswerIsReadWhole) {
    base_.WriteFile("Profiler.Prf", "IP-Addr....: 127.0.0.1:" + std::to_string(server_.Port()) +
                                        "\r\nSPS-Route..: web\r\nWeb-TLS-Pin: " +
                                        CertificateSha256(certificates_.self_signed.certificate) +
                                        "\r\nDescription: Press 5\r\n");
    const ProcessResult result = base_.Run({"--health", "--dialect=nagios", "Profiler.Prf"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string trace = base_.StrippedTrace();
    std::smatch match;
    static const std::regex read(R"re("method":"DiagnosticBuffer.Browse","params":\{"count":([0-9]+),)re");
    std::vector<int> counts;
    for (std::string rest = trace; std::regex_search(rest, match, read); rest = match.suffix()) {
        counts.push_back(std::stoi(match[1]));
    }
    ASSERT_EQ(counts.size(), 2u) << trace;
    EXPECT_EQ(counts[0], 0);  // how many there are
    EXPECT_EQ(counts[1], 56);
    EXPECT_TRUE(Contains(trace, "\"count_current\":56")) << trace;
}

// Every request and answer is in the trace, the password and the session's
// token masked.
TEST_F(WebChecksTest, TheTraceHoldsEveryPostWithTheSecretsMasked) {
    base_.WriteFile(
        "Profiler.Prf",
        "IP-Addr....: 127.0.0.1:" + std::to_string(server_.Port()) +
            "\r\nSPS-Route..: web\r\nWeb-TLS-Pin: " + CertificateSha256(certificates_.self_signed.certificate) +
            "\r\nWeb-User...: monitor\r\nWeb-PwdFile: monitor.pw\r\nDescription: Press 5\r\n");
    const ProcessResult result = base_.Run({"--health", "--dialect=nagios", "Profiler.Prf"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string trace = base_.StrippedTrace();
    for (int post = 1; post <= 5; ++post) {
        EXPECT_TRUE(Contains(trace, "WEB POST " + std::to_string(post) + " ")) << post;
    }
    EXPECT_TRUE(Contains(trace, R"x("password":"(masked)")x")) << trace;
    EXPECT_TRUE(Contains(trace, R"x("token":"(masked)")x")) << trace;
    EXPECT_FALSE(Contains(trace, "monitor-pw"));
    static const std::regex token(R"re("token":"([^"(][^"]*)")re");
    EXPECT_FALSE(std::regex_search(trace, token)) << trace;
}

// A firmware without the newer methods: the channels of what it lacks are
// left out and said, at least a warning; nothing of a check: UNKNOWN.
TEST_F(WebChecksTest, AFirmwareWithoutSomeMethods) {
    Configure(WithLine(ExampleConfig(), "web-firmware", "web-firmware V2.9.0"));
    const ProcessResult health = Run("--health", true);
    EXPECT_EQ(health.exitCode, 1) << health.out;
    EXPECT_EQ(NagiosValue(health, "CPU Running"), "1") << health.out;
    EXPECT_FALSE(NagiosValue(health, "Fault LEDs"));
    EXPECT_TRUE(Contains(health.out, "Modules.ReadLeds not offered by this firmware")) << health.out;
    const ProcessResult posture = Run("--posture", true);
    EXPECT_EQ(posture.exitCode, 1) << posture.out;
    EXPECT_FALSE(NagiosValue(posture, "Program Changed")) << posture.out;
    EXPECT_TRUE(Contains(posture.out, "program not compared")) << posture.out;
    const ProcessResult program = Run("--program", true);
    EXPECT_EQ(program.exitCode, 3) << program.out;
}

// One login per run, the reads in as few POSTs as their parameters allow,
// one logout; distinct ids; nothing but the methods the firmware lists.
TEST_F(WebChecksTest, OneLoginOneBatchOneLogout) {
    struct Case {
        const char* check;
        bool login;
        int posts;  // method list, login, batches, logout
    };
    for (const Case& row : {Case{"--posture", false, 2}, Case{"--posture", true, 4}, Case{"--program", true, 4},
                            Case{"--health", false, 3}, Case{"--health", true, 5}}) {
        SCOPED_TRACE(std::string(row.check) + (row.login ? " with login" : ""));
        const int before = server_.Posts();
        const std::size_t callsBefore = server_.Calls().size();
        const ProcessResult result = Run(row.check, row.login);
        EXPECT_LE(result.exitCode, 1) << result.out;
        EXPECT_EQ(server_.Posts() - before, row.posts);
        const std::vector<plcsim::WebCallRecord> calls = server_.Calls();
        int logins = 0;
        int logouts = 0;
        std::set<std::pair<int, std::string>> ids;
        for (std::size_t i = callsBefore; i < calls.size(); ++i) {
            const plcsim::WebCallRecord& call = calls[i];
            logins += call.method == "Api.Login" ? 1 : 0;
            logouts += call.method == "Api.Logout" ? 1 : 0;
            EXPECT_NE(call.error_code, -32601) << call.method;
            EXPECT_TRUE(ids.insert({call.post, call.id}).second) << "id " << call.id << " twice in a POST";
            if (row.login && call.method != "Api.Browse" && call.method != "Api.Ping" && call.method != "Api.Version" &&
                call.method != "Api.Login") {
                EXPECT_TRUE(call.token_sent) << call.method;
            }
        }
        EXPECT_EQ(logins, row.login ? 1 : 0);
        EXPECT_EQ(logouts, row.login ? 1 : 0);
    }
}

// The sensor never logs in on its own: without the right, UNKNOWN naming it
// and --user.
TEST_F(WebChecksTest, AnAnonymousUserWithoutTheRight) {
    Configure(WithLine(ExampleConfig(), "web-anonymous", "web-anonymous rights=none"));
    const ProcessResult health = Run("--health", false);
    EXPECT_EQ(health.exitCode, 3) << health.out;
    EXPECT_TRUE(Contains(health.out, "read_diagnostics")) << health.out;
    EXPECT_TRUE(Contains(health.out, "--user")) << health.out;
    for (const plcsim::WebCallRecord& call : server_.Calls()) EXPECT_NE(call.method, "Api.Login");
}

}  // namespace
}  // namespace vondrik::test
