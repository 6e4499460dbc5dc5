// plcsim's web endpoint over real loopback HTTPS, with libcurl as the client:
// each method's answer from the configuration, the firmware's method set,
// rights, logins and the controller's own login entries, sessions and their
// limits, the diagnostic buffer beyond one default answer, batches, chunked
// and slow answers, and the faults of single methods.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "plcsim/config.h"
#include "plcsim/web_server.h"
#include "scratch_dir.h"
#include "test_certificates.h"
#include "web_client.h"
#include "web_plc.h"

namespace plcsim_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using vondrik::test::WebPlcConfig;

// A null params leaves the member out of the request altogether, instead of sending "params":
// null. The id may be a number or a string, and ById later compares it with its type.
json Call(const std::string& method, json id, json params = nullptr) {
    json call = {{"jsonrpc", "2.0"}, {"method", method}, {"id", id}};
    if (!params.is_null()) call["params"] = params;
    return call;
}

// The answer of the call with this id in a batch answer.
json ById(const json& answers, const json& id) {
    // The contains check comes first because operator[] on a const object must not be used with a
    // missing key. It is also false for entries that are not objects. Ids compare by type and
    // value, so 1 does not match "1".
    for (const json& answer : answers) {
        if (answer.contains("id") && answer["id"] == id) return answer;
    }
    // A null stands for no match. On this non-const temporary, contains is false and operator[]
    // gives null, so a check such as ById(batch, 3)["error"]["code"] fails as a comparison when
    // the answer is missing.
    return json();
}

// The scratch directory and the certificates are made once and shared by the tests of the suite.
// The server belongs to the single test, since gtest builds a new fixture object for each. A test
// calls Serve first, or sets server_ itself, and then goes through Raw, Send or the shorter
// helpers built on them.
class WebTest : public ::testing::Test {
protected:
    // The directory has to come first, because the certificate set is made in its path.
    static void SetUpTestSuite() {
        scratch_ = new vondrik::test::ScratchDir();
        certificates_ = new vondrik::test::CertificateSet(vondrik::test::MakeCertificateSet(scratch_->Path()));
    }
    // Deleted in the reverse order of creation, so the directory outlives the set that was made in
    // it.
    static void TearDownTestSuite() {
        delete certificates_;
        delete scratch_;
    }

    // Replaces the server of an earlier call, so one test can go through several configurations;
    // sessions and buffer entries start anew with each. A null certificate means the set's server
    // certificate. Port 0 lets the system pick a free port, which Raw then asks for. The assertion
    // leaves only this helper when the start fails, not the calling test.
    void Serve(const std::string& configuration, const vondrik::test::CertificateFiles* certificate = nullptr) {
        server_ = std::make_unique<plcsim::WebServer>(WebPlcConfig(configuration));
        const vondrik::test::CertificateFiles& files = certificate ? *certificate : certificates_->server;
        std::string error;
        plcsim::WebServerOptions options{files.certificate.string(), files.key.string(), ""};
        ASSERT_TRUE(server_->Start(options, "127.0.0.1", 0, error)) << error;
    }

    // An empty ca_file is replaced by the test CA, so calls through here always verify the server.
    // A test that wants no verification must call Post directly. Neither the curl code nor the
    // HTTP status is checked, which leaves timeouts, refused bodies and broken JSON to the caller.
    PostResult Raw(const std::string& body, PostOptions options = {}) {
        if (options.ca_file.empty()) options.ca_file = certificates_->ca.certificate.string();
        return Post(server_->Port(), body, options);
    }

    // The answer as JSON; the exchange itself must have worked.
    json Send(const json& request, const std::string& token = "") {
        // The checks below are EXPECT and not ASSERT, because gtest's fatal assertions work only
        // in functions that return void.
        PostOptions options;
        options.token = token;
        const PostResult result = Raw(request.dump(), options);
        EXPECT_EQ(result.curl_code, 0) << result.curl_error;
        EXPECT_EQ(result.status, 200);
        // With exceptions turned off, a body that is not JSON gives a discarded value, for which
        // is_array and contains are false, so the caller's own checks fail.
        return json::parse(result.body, nullptr, false);
    }

    // For calls that should succeed: an answer without a result is reported together with its
    // method and full text. The id is always 1, which the test of the recorded calls relies on.
    json Result(const std::string& method, json params = nullptr, const std::string& token = "") {
        const json answer = Send(Call(method, 1, params), token);
        EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
        return answer.value("result", json());
    }

    // Gives 0 when the answer has no error member, so comparing with 0 means that the call
    // succeeded. It does not look at the result.
    int ErrorCode(const std::string& method, json params = nullptr, const std::string& token = "") {
        const json answer = Send(Call(method, 1, params), token);
        return answer.contains("error") ? answer["error"]["code"].get<int>() : 0;
    }

    // Only for logins that should succeed, as Result reports any other. Tests of refused logins
    // send Api.Login through Send and look at the error.
    std::string Login(const std::string& user, const std::string& password) {
        const json result = Result("Api.Login", {{"user", user}, {"password", password}});
        return result.value("token", "");
    }

    // The default names a language because the method refuses parameters without one with -32602.
    // A caller that passes its own params replaces the default as a whole and has to name the
    // language again.
    json Diagnostics(json params = {{"language", "en-US"}}, const std::string& token = "") {
        return Result("DiagnosticBuffer.Browse", params, token);
    }

    static vondrik::test::ScratchDir* scratch_;
    static vondrik::test::CertificateSet* certificates_;
    std::unique_ptr<plcsim::WebServer> server_;
};

// Static members need a definition outside the class. They stay null until SetUpTestSuite runs.
vondrik::test::ScratchDir* WebTest::scratch_ = nullptr;
vondrik::test::CertificateSet* WebTest::certificates_ = nullptr;

// An S7-1500 F-CPU on firmware 4.1 with a value for every method.
const char kController[] = R"(
model s7-1500
cpu-mode stop
mode-switch run-p
web-firmware V4.1.2
web-api-version 2.00874
web-cpu-id G8ejtdxTZ6fz8AIuwDG.tWf+6Cou
web-cpu-type product="CPU 1513F-1 PN" order="6ES7 513-1FM03-0AB0" serial="S C-J4NV31452022"
web-languages en-US de-DE
web-anonymous rights=read_diagnostics
web-user monitor password=s3cret rights=read_diagnostics,read_value,read_syslog
web-diag 2012-04-23T18:25:43.511854547Z event=2:16385 status=outgoing \
    short="Boot up  - CPU changes from OFF to STOP (initialization) mode" long="CPU info: Boot up" \
    short@de-DE="Anlauf" long@de-DE="CPU-Info: Anlauf"
web-diag 2023-06-07T18:25:43.511854547Z event=3:26315 short="SHORT TEXT" long="LONG TEXT" help="HELP TEXT"
web-led error flashing colors=red period=PT0.500S
web-module 49 own=maintenance_required subordinate=error
web-module 50 name="DI 16x24VDC" own=error
web-runtime shortest=PT0.000206S current=PT0.000973S longest=PT2.009973S min=PT0S max=PT0.150S \
    cyclic-load=3 high-priority-load=1 communication-load=7 max-communication-load=50
web-syslog "<13>1 2024-05-01T10:00:00Z plc PLC-Program - 97 - SE_USER_PROGRAM_CHANGED"
web-syslog "<13>1 2024-05-02T10:00:00Z plc HW-Configuration - 96 - SE_CFG_DATA_CHANGED"
web-syslog-lost 3
web-failsafe signature=BC7C0410 modified=2012-04-23T18:25:43.510Z remaining=PT2H33M
block OB 1 header=Main
block FB 3 header=PRODTEST
block FC 14325
block DB 20
block SFC 65509 header=COPY_HW
)";

// Asks for everything in one batch with the token of a user who holds all three rights used here,
// so no case can fail for want of a permission.
TEST_F(WebTest, EveryMethodAnswersFromTheConfiguration) {
    Serve(kController);
    const std::string token = Login("monitor", "s3cret");
    ASSERT_EQ(token.size(), 28u);
    struct Case {
        std::string method;
        json params;
        json expected;
    };
    // The expected values show how configuration lines turn into answers. The switch position
    // run-p is reported as "run". The order number has 19 characters and comes padded with a space
    // to 20. Two syslog lines and 3 lost ones make count_total 5, and count 1 returns the later
    // line. FC 14325 has no header and is named FC_14325, and DB 20 is absent because only code
    // blocks are asked for. Module 50 sets no subordinate state and reports "good".
    const std::vector<Case> cases = {
        {"Api.Ping", nullptr, "G8ejtdxTZ6fz8AIuwDG.tWf+6Cou"},
        {"Api.Version", nullptr, 2.00874},
        {"Api.GetCertificateUrl", nullptr, ""},
        {"Api.GetPermissions", nullptr,
         json::parse(R"([{"name":"read_diagnostics"},{"name":"read_value"},{"name":"read_syslog"}])")},
        {"Api.GetSessionInfo", nullptr,
         json::parse(R"({"authentication_mode":"local","username":"monitor","runtime_timeout":"PT30M"})")},
        {"Api.GetQuantityStructures", nullptr,
         json::parse(R"({"webapi_max_http_request_body_size":131072,"webapi_max_parallel_requests":4,
                         "webapi_max_parallel_user_sessions":100})")},
        {"Plc.ReadOperatingMode", nullptr, "stop"},
        {"Plc.ReadModeSelectorState", nullptr, json::parse(R"({"mode_selector":"run"})")},
        {"Plc.ReadCpuType", nullptr,
         json::parse(R"({"product_name":"CPU 1513F-1 PN","order_number":"6ES7 513-1FM03-0AB0"})")},
        {"Modules.ReadLeds",
         {{"hwid", 49}},
         json::parse(R"({"leds":[{"type":"run_stop","status":"on","colors":["yellow"]},
                                 {"type":"error","status":"flashing","colors":["red"],"period":"PT0.500S"},
                                 {"type":"maintenance","status":"off"}]})")},
        {"Modules.ReadStatus",
         {{"hwid", 49}, {"language", "en-US"}},
         json::parse(R"({"status":{"own":"maintenance_required","subordinate":"error"},"messages":[],
                         "language":"en-US"})")},
        {"Modules.ReadStatus",
         {{"hwid", 50}, {"language", "de-DE"}},
         json::parse(R"({"status":{"own":"error","subordinate":"good"},"messages":[],"language":"de-DE"})")},
        {"Modules.Browse",
         {{"hwid", 32}, {"mode", "children"}},
         json::parse(R"({"nodes":[{"hwid":49,"name":"CPU 1513F-1 PN","type":"module","subtype":"cpu",
                                   "has_children":false},
                                  {"hwid":50,"name":"DI 16x24VDC","type":"module","subtype":"module",
                                   "has_children":false}]})")},
        {"Modules.ReadIdentificationMaintenance",
         {{"hwid", 49}, {"number", 0}, {"type", "actual"}},
         json::parse(R"({"data":{"manufacturer_id":42,"order_number":"6ES7 513-1FM03-0AB0 ",
                         "serial_number":"S C-J4NV31452022","hardware_revision":0,
                         "software_revision":{"type":"V","major":4,"minor":1,"patch":2},"revision_counter":0,
                         "profile_id":0,"profile_specific_type":0,"im_version":{"major":1,"minor":1},
                         "im_supported":14}})")},
        {"Plc.ReadRuntimeInformation", nullptr,
         json::parse(R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":3,
                                           "program_load_high_priority_obs_percentage":1,
                                           "current_communication_load_percentage":7},
                                 "configured":{"max_communication_load_percentage":50}},
                         "cycle_time":{"actual":{"shortest":"PT0.000206S","current":"PT0.000973S",
                                                 "longest":"PT2.009973S"},
                                       "configured":{"min":"PT0S","max":"PT0.150S"}}})")},
        {"Syslog.Browse",
         {{"count", 1}},
         json::parse(
             R"({"entries":[{"raw":"<13>1 2024-05-02T10:00:00Z plc HW-Configuration - 96 - SE_CFG_DATA_CHANGED"}],
                         "count_total":5,"count_lost":3})")},
        {"Failsafe.ReadParameters",
         {{"hwid", 49}},
         json::parse(R"({"safety_mode":"enabled","type":"f_cpu","parameters":{
                         "last_f_program_modification":"2012-04-23T18:25:43.510Z",
                         "collective_signature":"BC7C0410","remaining_time":"PT2H33M"}})")},
        {"PlcProgram.Browse",
         {{"mode", "children"}, {"type", {"code_blocks"}}},
         json::parse(R"([{"name":"Main","block_number":1,"block_type":"ob"},
                         {"name":"PRODTEST","block_number":3,"block_type":"fb"},
                         {"name":"FC_14325","block_number":14325,"block_type":"fc"},
                         {"name":"COPY_HW","block_number":65509,"block_type":"sfc"}])")},
        {"Project.ReadLanguages", nullptr,
         json::parse(R"({"languages":[{"language":"en-US","active":true},{"language":"de-DE","active":true}]})")},
    };
    // The ids "c0", "c1" and so on carry the index of the case, so each answer is found by its id
    // and the order of the batch answer does not matter.
    json batch = json::array();
    for (size_t i = 0; i < cases.size(); ++i)
        batch.push_back(Call(cases[i].method, "c" + std::to_string(i), cases[i].params));
    const json answers = Send(batch, token);
    ASSERT_TRUE(answers.is_array()) << answers.dump();
    // Equal sizes rule out extra answers, which the search by id below would not notice.
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const json answer = ById(answers, "c" + std::to_string(i));
        EXPECT_EQ(answer.value("jsonrpc", ""), "2.0");
        EXPECT_EQ(answer.value("result", json()), cases[i].expected) << cases[i].method << ": " << answer.dump();
    }
    // The system time is the host's, with nine fraction digits.
    const std::string now = Result("Plc.ReadSystemTime")["timestamp"];
    // 19 characters for the date and time to the second, the point, nine digits and the Z make 30.
    // The assertion comes first because the checks below index into the string.
    ASSERT_EQ(now.size(), 30u) << now;
    EXPECT_EQ(now.substr(19, 1), ".");
    EXPECT_EQ(now.back(), 'Z');
    char year[5];
    // The year is taken in UTC, as the timestamp ends in Z; around New Year the local year could
    // be another one.
    const std::time_t host = std::time(nullptr);
    std::strftime(year, sizeof year, "%Y", std::gmtime(&host));
    EXPECT_EQ(now.substr(0, 4), year);
}

// Checks the offer from both sides: what Api.Browse lists, and what a call to an unlisted method
// answers.
TEST_F(WebTest, TheFirmwareChoosesTheMethodsOffered) {
    struct Case {
        std::string lines;
        std::vector<std::string> offered;
        std::vector<std::string> missing;
    };
    // The version numbers of the two families do not compare: an S7-1200 on 4.7 lacks
    // Plc.ReadCpuType, which the S7-1500 of kController answers on 4.1. The last two cases name no
    // firmware and edit the set by hand: web-without takes methods out of it, while web-methods
    // gives the whole list, so that even Api.Login is gone.
    const std::vector<Case> cases = {
        {"model s7-1500\nweb-firmware V2.9.4\n",
         {"Api.Browse", "Api.Login", "Plc.ReadOperatingMode", "PlcProgram.Browse"},
         {"DiagnosticBuffer.Browse", "Plc.ReadModeSelectorState", "Plc.ReadSystemTime", "Modules.ReadLeds"}},
        {"model s7-1500\nweb-firmware V3.1.0\n",
         {"DiagnosticBuffer.Browse", "Plc.ReadModeSelectorState", "Syslog.Browse", "Failsafe.ReadParameters"},
         {"Plc.ReadCpuType", "Modules.ReadLeds", "Plc.ReadRuntimeInformation"}},
        {"model s7-1200\nweb-firmware V4.7.0\n",
         {"DiagnosticBuffer.Browse", "Plc.ReadSystemTime"},
         {"Plc.ReadCpuType", "Modules.ReadStatus"}},
        {"model s7-1200\nweb-firmware V4.5.2\n", {"Plc.ReadOperatingMode"}, {"Plc.ReadSystemTime"}},
        {"model s7-1500\nweb-without Modules.ReadLeds Syslog.Browse\n",
         {"Modules.ReadStatus"},
         {"Modules.ReadLeds", "Syslog.Browse"}},
        {"model s7-1500\nweb-methods Api.Browse Api.Ping\n", {"Api.Browse", "Api.Ping"}, {"Api.Login"}},
    };
    for (const Case& c : cases) {
        // Each case runs on a server of its own. The right is granted so that a refusal comes from
        // the missing method and not from a missing permission.
        Serve(c.lines + "web-anonymous rights=read_diagnostics\n");
        std::vector<std::string> names;
        for (const json& entry : Result("Api.Browse")) names.push_back(entry["name"]);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        for (const std::string& method : c.offered) {
            EXPECT_NE(std::find(names.begin(), names.end(), method), names.end()) << c.lines << method;
        }
        // A method that is not offered has to be both absent from the list and refused when called
        // by name with -32601, JSON-RPC's code for an unknown method.
        for (const std::string& method : c.missing) {
            EXPECT_EQ(std::find(names.begin(), names.end(), method), names.end()) << c.lines << method;
            const json answer = Send(Call(method, 9, {{"hwid", 49}}));
            EXPECT_EQ(answer["error"]["code"], -32601) << c.lines << method;
            EXPECT_EQ(answer["error"]["message"], "Method not found");
        }
    }
    // Code blocks came with 3.1: older firmware refuses the parameter.
    Serve("model s7-1500\nweb-firmware V2.9.4\nweb-anonymous rights=read_value\n");
    // read_value is granted above, so the code is -32602 for the parameter; without that right the
    // method answers 2.
    EXPECT_EQ(ErrorCode("PlcProgram.Browse", {{"mode", "children"}, {"type", {"code_blocks"}}}), -32602);
}

// Code 2 is the controller's "Permission denied", and ErrorCode gives 0 for a call that went
// through. The two users hold one right each, so every method tried with both tokens must accept
// one and refuse the other.
TEST_F(WebTest, PermissionsFollowTheCallersRights) {
    const std::string users =
        "model s7-1500\nweb-user monitor password=pw rights=read_diagnostics\n"
        "web-user viewer password=pw rights=read_value\n";
    // The anonymous user without rights may call only what needs none.
    Serve(users);
    // No web-anonymous line is given, so a call without a token has no rights at all.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode"), 2);
    EXPECT_EQ(Send(Call("Plc.ReadOperatingMode", 1))["error"]["message"], "Permission denied");
    EXPECT_EQ(ErrorCode("Api.Ping"), 0);
    EXPECT_EQ(ErrorCode("Api.Browse"), 0);
    EXPECT_EQ(Result("Api.GetPermissions"), json::array());
    // Per user: one holds read_diagnostics, the other read_value.
    const std::string monitor = Login("monitor", "pw");
    const std::string viewer = Login("viewer", "pw");
    // The two methods swap roles between the users: the monitor may read the operating mode but
    // not the blocks, the viewer the blocks but not the mode.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, monitor), 0);
    EXPECT_EQ(ErrorCode("PlcProgram.Browse", {{"mode", "children"}, {"type", {"code_blocks"}}}, monitor), 2);
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, viewer), 2);
    EXPECT_EQ(ErrorCode("PlcProgram.Browse", {{"mode", "children"}, {"type", {"code_blocks"}}}, viewer), 0);
    // The right a method needs can be set per method.
    Serve(users + "web-right Plc.ReadOperatingMode read_value\nweb-right Modules.ReadLeds none\n");
    // Serve has put a new server in place and the old tokens belonged to the previous one, so both
    // users log in again. The outcome is now the reverse of the one above, as the method asks for
    // read_value.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, Login("viewer", "pw")), 0);
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, Login("monitor", "pw")), 2);
    // Sent without a token by a caller without rights, which works only because the method's right
    // is set to none.
    EXPECT_EQ(ErrorCode("Modules.ReadLeds", {{"hwid", 49}}), 0);
    // Anonymous with the right: without a token, or only after its login.
    Serve("model s7-1500\nweb-anonymous rights=read_diagnostics\n");
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode"), 0);
    Serve("model s7-1500\nweb-anonymous rights=read_diagnostics tokenless=no\n");
    // The anonymous user has the right here too; with tokenless=no it counts only for calls that
    // carry the token of an anonymous login.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode"), 2);
    const std::string anonymous = Login("Anonymous", "");
    ASSERT_EQ(anonymous.size(), 28u);
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, anonymous), 0);
    EXPECT_EQ(Result("Api.GetSessionInfo", nullptr, anonymous)["username"], "Anonymous");
}

// Counts the buffer step by step. The configuration brings 2 entries; the login makes 3, the
// logout 4 and the failed login 5. The reads in between need no token, since anonymous callers
// hold read_diagnostics, and they add nothing to the count.
TEST_F(WebTest, EveryLoginWritesAnEntryIntoTheControllersBuffer) {
    Serve(std::string(kController) + "web-login-event event=0x13:0x4003 short=\"Login\" long=\"Login of {user}\"\n" +
          "web-logout-event event=0x13:0x4005 short=\"Logout\" long=\"Logout of {user}\"\n");
    EXPECT_EQ(Diagnostics()["count_current"], 2);
    const std::string token = Login("monitor", "s3cret");
    json buffer = Diagnostics();
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(buffer["count_current"], 3);
    const json login = buffer["entries"][0];  // newest first
    // The configuration writes the event in hexadecimal and the answer gives decimal numbers: 0x13
    // is 19 and 0x4003 is 16387.
    EXPECT_EQ(login["event"], json::parse(R"({"textlist_id":19,"text_id":16387})"));
    // The placeholder {user} is filled with the name that logged in.
    EXPECT_EQ(login["long_text"], "Login of monitor");
    EXPECT_EQ(login["status"], "incoming");
    // The buffer's last change is the time of its newest entry, here the login.
    EXPECT_EQ(buffer["last_modified"], login["timestamp"]);
    // The controller's own entries carry their texts in every language.
    EXPECT_EQ(Diagnostics({{"language", "de-DE"}})["entries"][0]["short_text"], "Login");

    EXPECT_EQ(Result("Api.Logout", nullptr, token), true);
    buffer = Diagnostics();
    ASSERT_EQ(buffer["count_current"], 4);
    EXPECT_EQ(buffer["entries"][0]["long_text"], "Logout of monitor");
    EXPECT_EQ(buffer["entries"][0]["event"]["text_id"], 0x4005);

    // A failed login writes its entry and gets no token.
    const json failed = Send(Call("Api.Login", 1, {{"user", "monitor"}, {"password", "wrong"}}));
    // Code 100 marks the wrong password. The login event configured above is not used for it: the
    // entry has a text of its own.
    EXPECT_EQ(failed["error"]["code"], 100);
    buffer = Diagnostics();
    EXPECT_EQ(buffer["count_current"], 5);
    EXPECT_EQ(buffer["entries"][0]["short_text"], "Web server: login failed");
    // Without a logout event, a logout writes nothing.
    Serve(kController);
    // The second configuration sets no login event either, yet the login is still recorded, with a
    // built-in text.
    const std::string second = Login("monitor", "s3cret");
    EXPECT_EQ(Result("Api.Logout", nullptr, second), true);
    // 2 configured entries and the login make 3. A logout entry would make it 4 and would be the
    // first in the list.
    EXPECT_EQ(Diagnostics()["count_current"], 3);
    EXPECT_EQ(Diagnostics()["entries"][0]["short_text"], "Web server: login successful");
}

// The limits are set low, 2 sessions and 1500 ms, so that the test can reach both. The steps build
// on each other: each login needs a slot that an earlier logout or expiry has freed.
TEST_F(WebTest, SessionsEndAndAreLimited) {
    Serve("model s7-1500\nweb-user monitor password=pw rights=read_diagnostics\nweb-sessions max=2 lifetime=1500\n");
    const std::string first = Login("monitor", "pw");
    const std::string second = Login("monitor", "pw");
    EXPECT_NE(first, second);
    // Too many sessions.
    const json third = Send(Call("Api.Login", 1, {{"user", "monitor"}, {"password", "pw"}}));
    // The credentials are right, so code 4 comes from the limit alone.
    EXPECT_EQ(third["error"]["code"], 4);
    EXPECT_EQ(third["error"]["message"], "No Resources");
    // The refused login must not have taken a slot or pushed out one of the two sessions.
    EXPECT_EQ(server_->OpenSessions(), 2u);
    // Logging in again on a live token.
    EXPECT_EQ(Send(Call("Api.Login", 1, {{"user", "monitor"}, {"password", "pw"}}), first)["error"]["code"], 101);
    // A logout frees a session; its token is then no session.
    EXPECT_EQ(Result("Api.Logout", nullptr, second), true);
    // A dead token is treated like a caller without rights, so the code is the same 2 as for a
    // missing permission.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, second), 2);
    EXPECT_EQ(ErrorCode("Api.Logout", nullptr, second), 2);
    // Within one batch, the calls after a logout run without the session.
    const std::string batched = Login("monitor", "pw");
    // The calls of a batch run in order and share one token. The first still has the session, the
    // second ends it, and the third is refused although it came in the same POST.
    const json batch =
        Send(json::array({Call("Plc.ReadOperatingMode", 1), Call("Api.Logout", 2), Call("Plc.ReadOperatingMode", 3)}),
             batched);
    EXPECT_TRUE(ById(batch, 1).contains("result"));
    EXPECT_EQ(ById(batch, 2)["result"], true);
    EXPECT_EQ(ById(batch, 3)["error"]["code"], 2);
    const std::string renewed = Login("monitor", "pw");
    // Getting a token here also shows that the logout inside the batch freed its slot, because the
    // first session may still hold the other.
    ASSERT_EQ(renewed.size(), 28u);
    // A session used within its lifetime lives on; left alone, it expires.
    for (int i = 0; i < 4; ++i) {
        // Four waits of 500 ms add up to 2000 ms, more than the lifetime of 1500 ms. The last
        // calls succeed only if each call starts the lifetime again.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, renewed), 0) << i;
    }
    // Now 2000 ms pass without a call, which is longer than the lifetime, so the session is gone.
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, renewed), 2);
    // The first session was left unused during the loop as well and has expired with the other.
    EXPECT_EQ(ErrorCode("Plc.ReadOperatingMode", nullptr, first), 2);
    EXPECT_EQ(ErrorCode("Api.Ping", nullptr, renewed), 0);  // no right needed
    // Expired sessions must leave the count, not just be refused.
    EXPECT_EQ(server_->OpenSessions(), 0u);
    // The freed slots can be taken again.
    EXPECT_EQ(Login("monitor", "pw").size(), 28u);
}

// Uses 75 entries, more than the 50 of a default answer and far fewer than the 3200 the buffer
// holds, so that a short answer is the work of the count and not of the buffer's size.
TEST_F(WebTest, TheDiagnosticBufferHoldsMoreThanOneDefaultAnswer) {
    std::string lines = "model s7-1500\nweb-anonymous rights=read_diagnostics\nweb-languages en-US de-DE\n";
    for (int i = 0; i < 75; ++i) {
        char time[40];
        // One entry a second from 10:00:00 on, so the number of an entry gives its time: entry 74
        // has 74 / 60 = 1 minute and 74 % 60 = 14 seconds, which is 10:01:14.
        std::snprintf(time, sizeof time, "2024-03-01T10:%02d:%02d.000000001Z", i / 60, i % 60);
        lines += std::string("web-diag ") + time + " event=2:" + std::to_string(16385 + i) + " short=\"entry " +
                 std::to_string(i) + "\" long=\"long " + std::to_string(i) + "\" short@de-DE=\"Eintrag " +
                 std::to_string(i) + "\"\n";
    }
    Serve(lines);
    json buffer = Diagnostics();
    EXPECT_EQ(buffer["count_current"], 75);
    EXPECT_EQ(buffer["count_max"], 3200);
    // The assertion guards the index 49 below. Newest first, 50 of 75 entries run from 74 down to
    // 25.
    ASSERT_EQ(buffer["entries"].size(), 50u);  // the default count
    EXPECT_EQ(buffer["entries"][0]["short_text"], "entry 74");
    EXPECT_EQ(buffer["entries"][49]["short_text"], "entry 25");
    EXPECT_EQ(buffer["last_modified"], "2024-03-01T10:01:14.000000001Z");
    EXPECT_EQ(Diagnostics({{"language", "en-US"}, {"count", 75}})["entries"].size(), 75u);
    // A count above what the buffer holds is no error; it returns what there is.
    EXPECT_EQ(Diagnostics({{"language", "en-US"}, {"count", 1000}})["entries"].size(), 75u);
    // count 0: the header alone.
    buffer = Diagnostics({{"language", "en-US"}, {"count", 0}});
    // The member is left out, not sent as an empty array.
    EXPECT_FALSE(buffer.contains("entries"));
    EXPECT_EQ(buffer["count_current"], 75);
    // Texts by language; an unknown one is "invalid" with empty texts.
    buffer = Diagnostics({{"language", "de-DE"}, {"count", 1}});
    // The entries have only a short German text. The long one stays empty and does not fall back
    // to the text given without a language.
    EXPECT_EQ(buffer["entries"][0]["short_text"], "Eintrag 74");
    EXPECT_EQ(buffer["entries"][0]["long_text"], "");
    EXPECT_EQ(buffer["language"], "de-DE");
    buffer = Diagnostics({{"language", "fr-FR"}, {"count", 1}});
    // A language the controller does not have is no error. The entries still come, so a client has
    // to look at the language member to notice it.
    EXPECT_EQ(buffer["language"], "invalid");
    EXPECT_EQ(buffer["entries"][0]["short_text"], "");
    // Filters choose the text members.
    buffer = Diagnostics(
        {{"language", "en-US"}, {"count", 1}, {"filters", {{"mode", "include"}, {"attributes", {"short_text"}}}}});
    // In include mode, a text attribute that is not named is left out of the entry altogether.
    EXPECT_TRUE(buffer["entries"][0].contains("short_text"));
    EXPECT_FALSE(buffer["entries"][0].contains("long_text"));
    // Bad parameters.
    EXPECT_EQ(ErrorCode("DiagnosticBuffer.Browse", {{"count", 5}}), -32602);
    EXPECT_EQ(ErrorCode("DiagnosticBuffer.Browse", {{"language", "en-US"}, {"count", -1}}), -32602);
    EXPECT_EQ(ErrorCode("DiagnosticBuffer.Browse", {{"language", 7}}), -32602);
    // A smaller ring keeps the newest; the order can be the other way round.
    Serve(lines + "web-diag-buffer max=60 default-count=10 order=oldest-first\n");
    // Of 75 entries the ring keeps the newest 60, numbers 15 to 74. A default answer of 10 still
    // picks the newest ones, 65 to 74, and only their order is turned round; it does not begin at
    // entry 15.
    buffer = Diagnostics();
    EXPECT_EQ(buffer["count_current"], 60);
    ASSERT_EQ(buffer["entries"].size(), 10u);
    EXPECT_EQ(buffer["entries"][0]["short_text"], "entry 65");
    EXPECT_EQ(buffer["entries"][9]["short_text"], "entry 74");
}

// Mixes good and bad calls to show that each is judged by itself: the last one still gets its
// result after several errors.
TEST_F(WebTest, BatchesAreAnsweredCallByCall) {
    Serve("model s7-1500\nweb-anonymous rights=read_diagnostics\nweb-firmware V3.1.0\n");
    // Each entry fails for another reason. Firmware 3.1 does not offer Plc.ReadCpuType,
    // redundancy_id is refused as a parameter, "1.0" is the wrong protocol version, code blocks
    // need a right the caller lacks, and 17 is no request object. Api.Version has no id, which
    // makes it a notification.
    const json answers = Send(json::parse(R"([
        {"jsonrpc":"2.0","method":"Api.Ping","id":"mkCqtF2j"},
        {"jsonrpc":"2.0","method":"Plc.ReadCpuType","id":2},
        {"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":3,"params":{"redundancy_id":1}},
        {"jsonrpc":"1.0","method":"Api.Ping","id":4},
        {"jsonrpc":"2.0","method":"Api.Version"},
        {"jsonrpc":"2.0","method":"PlcProgram.Browse","id":6,"params":{"mode":"children","type":["code_blocks"]}},
        17,
        {"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":8}])"));
    ASSERT_TRUE(answers.is_array());
    // Eight entries go in, and one of them is the notification.
    EXPECT_EQ(answers.size(), 7u);  // the notification gets none
    EXPECT_TRUE(ById(answers, "mkCqtF2j").contains("result"));
    EXPECT_EQ(ById(answers, 2)["error"]["code"], -32601);
    EXPECT_EQ(ById(answers, 3)["error"]["code"], -32602);
    EXPECT_EQ(ById(answers, 4)["error"]["code"], -32600);
    EXPECT_EQ(ById(answers, 6)["error"]["code"], 2);
    EXPECT_EQ(ById(answers, 8)["result"], "run");
    // Without an id this answer can only be found by its place. The 17 is the seventh entry, but
    // the notification before it has no answer, so it sits at index 5. This relies on answers in
    // the order of the calls.
    EXPECT_EQ(answers[5]["error"]["code"], -32600);  // the 17, without an id
    EXPECT_TRUE(answers[5]["id"].is_null());

    // An empty batch is itself an invalid request and gets a single error object instead of an
    // empty array.
    EXPECT_EQ(Send(json::array())["error"]["code"], -32600);
    const PostResult garbage = Raw("{\"jsonrpc\":");
    // The request breaks off after the colon and cannot be parsed, which has its own code, -32700.
    EXPECT_EQ(json::parse(garbage.body)["error"]["code"], -32700);
    // A body beyond the firmware's limit (128 KiB from 3.1) is refused by HTTP.
    const PostResult huge = Raw("[" + std::string(140000, ' ') + "]");
    // 140002 bytes are more than the limit of 131072. The body is valid JSON, brackets around
    // blanks, so only its size can be the reason. Raw is used here because Send expects status
    // 200.
    EXPECT_EQ(huge.status, 413);
}

TEST_F(WebTest, AnswersComeChunkedOrWithALength) {
    Serve("model s7-1500\nweb-answer chunked chunk=16\n");
    PostOptions raw;
    // Makes curl hand over the chunk sizes and line ends as they came, so that the test can take
    // the framing apart itself.
    raw.raw_transfer = true;
    PostResult result = Raw(Call("Api.Browse", 1).dump(), raw);
    EXPECT_NE(result.headers.find("transfer-encoding: chunked"), std::string::npos) << result.headers;
    // The framing: chunks of at most 16 bytes that make up the JSON answer.
    std::string body;
    size_t at = 0;
    int chunks = 0;
    // Each round reads one chunk: its size in hexadecimal, a line end, the data and another line
    // end. For a first chunk "10" the line end is at 2, the 16 bytes of data start at 4, and the
    // next chunk starts at 2 + 2 + 16 + 2 = 22.
    while (at < result.body.size()) {
        const size_t line_end = result.body.find("\r\n", at);
        // Has to hold before the position is used in the sums below.
        ASSERT_NE(line_end, std::string::npos);
        const size_t size = std::stoul(result.body.substr(at, line_end - at), nullptr, 16);
        // A chunk of size zero ends the body and is not counted.
        if (size == 0) break;
        EXPECT_LE(size, 16u);
        body += result.body.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
        ++chunks;
    }
    EXPECT_GT(chunks, 20);
    EXPECT_TRUE(json::parse(body)["result"].is_array());
    // The same request again, this time with curl removing the framing; both ways must give the
    // same JSON.
    EXPECT_EQ(json::parse(Raw(Call("Api.Browse", 1).dump()).body), json::parse(body));

    Serve("model s7-1500\nweb-answer length\n");
    result = Raw(Call("Api.Ping", 1).dump());
    // The names can be searched in lower case because Post lower-cases the headers it received.
    EXPECT_EQ(result.headers.find("transfer-encoding"), std::string::npos);
    EXPECT_NE(result.headers.find("content-length: " + std::to_string(result.body.size())), std::string::npos);
}

// The server's delays are 3000 ms. The hasty client gives up after 1000 ms, while the default
// bound of 10000 ms in PostOptions is enough to wait them out.
TEST_F(WebTest, SlowAnswersOutlastAClientsTimeBound) {
    PostOptions hasty;
    hasty.timeout = 1000ms;
    // A slow method delays the whole POST.
    Serve("model s7-1500\nweb-fault Api.Version slow 3000\n");
    // The fault is set for Api.Version alone, so another method on the same server still answers
    // in time.
    EXPECT_EQ(Raw(Call("Api.Ping", 1).dump(), hasty).curl_code, 0);
    EXPECT_EQ(Raw(Call("Api.Version", 1).dump(), hasty).curl_code, 28);  // CURLE_OPERATION_TIMEDOUT
    // The same call without the short bound gets the right result, so the method is only slow and
    // not broken.
    EXPECT_EQ(json::parse(Raw(Call("Api.Version", 1).dump()).body)["result"], 2.00874);
    // Chunks that dribble: the head and the first chunk come, the rest too late.
    Serve("model s7-1500\nweb-answer chunked chunk=32 chunk-delay=3000\n");
    PostResult cut = Raw(Call("Api.Browse", 1).dump(), hasty);
    // The transfer counts as timed out although part of the answer has arrived.
    EXPECT_EQ(cut.curl_code, 28);
    // Post fills in the status and the body of a failed transfer too. A client must therefore look
    // at the curl code first: a status of 200 does not mean the answer is complete.
    EXPECT_EQ(cut.status, 200);
    // Exactly the first chunk of 32 bytes, without its framing. The second would come 3000 ms
    // later, after the client has stopped.
    EXPECT_EQ(cut.body.size(), 32u);
    // An answer delay for every POST.
    Serve("model s7-1500\nweb-answer length delay=3000\n");
    EXPECT_EQ(Raw(Call("Api.Ping", 1).dump(), hasty).curl_code, 28);
}

// The caller holds the right for the method, so the error can only come from the configured fault.
TEST_F(WebTest, AMethodCanAnswerWithAnError) {
    Serve(
        "model s7-1500\nweb-anonymous rights=read_diagnostics\n"
        "web-fault Plc.ReadOperatingMode error 3 \"System is busy\"\n");
    const json answer = Send(Call("Plc.ReadOperatingMode", 1));
    // Compares the whole error object, so a further member next to code and message would fail the
    // test.
    EXPECT_EQ(answer["error"], json::parse(R"({"code":3,"message":"System is busy"})"));
    EXPECT_EQ(ErrorCode("Api.Ping"), 0);
    // A standard CPU's fail-safe answer.
    Serve("model s7-1500\nweb-anonymous rights=read_diagnostics\nweb-failsafe error=1103\n");
    // web-failsafe error= sets the answer of the fail-safe method only. The next call fails for
    // another reason: there is no module with the hardware identifier 77, which gives 1100.
    EXPECT_EQ(ErrorCode("Failsafe.ReadParameters", {{"hwid", 49}}), 1103);
    EXPECT_EQ(ErrorCode("Modules.ReadLeds", {{"hwid", 77}}), 1100);
}

// A verifying client must accept the first certificate and reject the other three. The server has
// to start with all of them, as a client can only reject what is served.
TEST_F(WebTest, TheCertificateServedIsTheOneGiven) {
    struct Case {
        const vondrik::test::CertificateFiles* files;
        bool verifies;
    };
    // Points into the set shared by the suite, which outlives the test.
    const std::vector<Case> cases = {{&certificates_->server, true},
                                     {&certificates_->self_signed, false},
                                     {&certificates_->expired, false},
                                     {&certificates_->unset_clock, false}};
    for (const Case& c : cases) {
        Serve("model s7-1500\n", c.files);
        const PostResult verified = Raw(Call("Api.Ping", 1).dump());
        // Compares success with what the case expects, so one line covers the accepted and the
        // rejected certificates.
        EXPECT_EQ(verified.curl_code == 0, c.verifies) << c.files->certificate << ": " << verified.curl_error;
        PostOptions unchecked;
        unchecked.ca_file = "";
        // Calls Post directly, since Raw would put the test CA in place of the empty ca_file.
        // Success here shows that the failure above lies in the verification and not in the
        // server.
        EXPECT_EQ(Post(server_->Port(), Call("Api.Ping", 1).dump(), unchecked).curl_code, 0);
    }
    // A key that does not belong to the certificate.
    plcsim::WebServer server(WebPlcConfig("model s7-1500\n"));
    std::string error;
    // Pairs the server's certificate with the CA's private key. The mismatch must show at the
    // start, with a message that mentions the key, and not only at the first connection.
    EXPECT_FALSE(server.Start({certificates_->server.certificate.string(), certificates_->ca.key.string(), ""},
                              "127.0.0.1", 0, error));
    EXPECT_NE(error.find("key"), std::string::npos) << error;
}

// Changes the file under a running server and checks that the session, the buffer and the recorded
// calls survive each change.
TEST_F(WebTest, TheConfigurationFileIsFollowedAndSessionsStay) {
    const auto path = scratch_->Path() / "followed.conf";
    // Writes to a second file and renames it over the followed one. The rename replaces the file
    // in one step, so the server cannot read a half-written configuration.
    auto write = [&](const std::string& text) {
        std::ofstream(path.string() + ".new") << text;
        std::filesystem::rename(path.string() + ".new", path);
    };
    const std::string base = "model s7-1500\nweb-user monitor password=pw rights=read_diagnostics\n";
    write(base + "cpu-mode run\n");
    server_ = std::make_unique<plcsim::WebServer>(WebPlcConfig(base));
    std::vector<std::string> reports;
    // Set before Start, so the server follows the file from its first call on. The reports are
    // gathered to show later that the bad file was noticed.
    server_->FollowConfigFile(path.string(), [&](const std::string& report) { reports.push_back(report); });
    std::string error;
    ASSERT_TRUE(server_->Start({certificates_->server.certificate.string(), certificates_->server.key.string(), ""},
                               "127.0.0.1", 0, error));
    const std::string token = Login("monitor", "pw");
    EXPECT_EQ(Result("Plc.ReadOperatingMode", nullptr, token), "run");
    write(base + "cpu-mode stop\nweb-cpu-id NEWIDNEWIDNEWIDNEWIDNEWIDNEW\n");
    // The check follows the write without a pause, so the server has to take up the new file by
    // the next call. The token from before the change still works.
    EXPECT_EQ(Result("Plc.ReadOperatingMode", nullptr, token), "stop");
    EXPECT_EQ(Result("Api.Ping"), "NEWIDNEWIDNEWIDNEWIDNEWIDNEW");
    write("model s7-1500\nweb-bogus 1\n");
    // A file with an unknown key is reported and otherwise left aside: the last good configuration
    // stays in force, and so does the session.
    EXPECT_EQ(Result("Plc.ReadOperatingMode", nullptr, token), "stop");
    EXPECT_FALSE(reports.empty());
    // The login entry stays in the buffer across the new configurations.
    EXPECT_EQ(Diagnostics({{"language", "en-US"}}, token)["count_current"], 1);
    // The calls are recorded in the order they came: the login first, then the first call with its
    // token. The numeric id 1 that Result sends is recorded as the text "1".
    const std::vector<plcsim::WebCallRecord> calls = server_->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].method, "Api.Login");
    EXPECT_EQ(calls[1].user, "monitor");
    EXPECT_TRUE(calls[1].token_sent);
    EXPECT_EQ(calls[1].id, "1");
}

// Keeps the example file in step with the parser and the server: it must load, and its contents
// must be enough to show a buffer that one default answer cannot hold.
TEST_F(WebTest, TheExampleIsAnS7_1500WithABufferBeyondOneAnswer) {
    // The directory comes from a macro that the build has to define.
    std::ifstream file(std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim-web.conf");
    std::stringstream text;
    text << file.rdbuf();
    Serve(text.str());
    EXPECT_EQ(Result("Plc.ReadOperatingMode"), "run");
    json buffer = Diagnostics();
    EXPECT_EQ(buffer["count_current"], 56);
    // 56 entries are there and 50 come back, so a client has to ask for more by count.
    EXPECT_EQ(buffer["entries"].size(), 50u);
    // The anonymous caller may read the buffer but not the syslog; the same method succeeds below
    // with the monitor's token.
    EXPECT_EQ(ErrorCode("Syslog.Browse"), 2);
    const std::string token = Login("monitor", "monitor-pw");
    EXPECT_EQ(Result("Syslog.Browse", nullptr, token)["entries"].size(), 3u);
    EXPECT_EQ(Result("PlcProgram.Browse", {{"mode", "children"}, {"type", {"code_blocks"}}}, token).size(), 7u);
    // One more than the 56 above, because the login in between has written its own entry. A count
    // of 100 is large enough to return them all.
    EXPECT_EQ(Diagnostics({{"language", "en-US"}, {"count", 100}}, token)["entries"].size(), 57u);
}

}  // namespace
}  // namespace plcsim_test
