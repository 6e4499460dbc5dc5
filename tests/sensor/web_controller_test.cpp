// WebController over a transport that stands in for the web server: the
// requests a session makes, and that no answer a controller may send (every
// result of every call replaced by a value of another type) crashes a read.
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plc/web/web_controller.h"

namespace vondrik {
namespace {

using nlohmann::json;

// Well-formed results, in the shapes of the facts' examples.
json GoodResult(const std::string& method, const json& params) {
    // Each name listed here has a branch below, so a session that picks its calls by this list
    // gets a well-formed result for each. Add a branch along with a new name, or the call is
    // answered with null.
    if (method == "Api.Browse") {
        json names = json::array();
        for (const char* name :
             {"Api.Browse", "Api.Ping", "Api.Version", "Api.Login", "Api.Logout", "Plc.ReadOperatingMode",
              "Plc.ReadModeSelectorState", "Plc.ReadCpuType", "Modules.ReadIdentificationMaintenance",
              "PlcProgram.Browse", "Failsafe.ReadParameters", "Syslog.Browse", "Modules.ReadLeds",
              "Plc.ReadRuntimeInformation", "Modules.Browse", "Modules.ReadStatus", "Project.ReadLanguages",
              "DiagnosticBuffer.Browse", "Plc.ReadSystemTime"}) {
            // The doubled braces make nlohmann::json build an object, so the element appended is
            // {"name": "Api.Ping"} and not a two-element array.
            names.push_back({{"name", name}});
        }
        return names;
    }
    if (method == "Api.Ping") return "YUryW9vc8FRVLU054XYWyHee9GWu";
    if (method == "Api.Version") return 2.00874;
    // The health test compares the tokens it records with this same literal, so the two must
    // change together.
    if (method == "Api.Login") return {{"token", "G8ejtdxTZ6fz8AIuwDG.tWf+6Cou"}};
    if (method == "Api.Logout") return true;
    if (method == "Plc.ReadOperatingMode") return "run";
    if (method == "Plc.ReadModeSelectorState") return {{"mode_selector", "run"}};
    if (method == "Plc.ReadCpuType") return {{"product_name", "CPU 1513F-1 PN"}, {"order_number", "6ES7 513"}};
    if (method == "Modules.ReadIdentificationMaintenance") {
        return {{"data",
                 {{"order_number", "6ES7 "},
                  {"serial_number", "S"},
                  {"software_revision", {{"type", "V"}, {"major", 4}, {"minor", 1}, {"patch", 0}}}}}};
    }
    if (method == "PlcProgram.Browse") return json::parse(R"([{"name":"Main","block_number":1,"block_type":"ob"}])");
    if (method == "Failsafe.ReadParameters") {
        return json::parse(
            R"({"safety_mode":"enabled","type":"f_cpu","parameters":{"collective_signature":"BC7C0410"}})");
    }
    if (method == "Syslog.Browse") {
        return json::parse(
            R"({"entries":[{"raw":"<13>1 2024-06-03T07:12:44.118Z P PLC-Program - 97 - SE_USER_PROGRAM_CHANGED"}],"count_total":1,"count_lost":0})");
    }
    if (method == "Modules.ReadLeds")
        return json::parse(R"({"leds":[{"type":"error","status":"on","colors":["red"]}]})");
    if (method == "Plc.ReadRuntimeInformation") {
        return json::parse(
            R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":1,"program_load_high_priority_obs_percentage":0,"current_communication_load_percentage":1}},"cycle_time":{"actual":{"shortest":"PT0.001S","current":"PT0.002S","longest":"PT0.003S"}}})");
    }
    if (method == "Modules.Browse") return json::parse(R"({"nodes":[{"hwid":49,"name":"CPU","subtype":"cpu"}]})");
    if (method == "Modules.ReadStatus") return json::parse(R"({"status":{"own":"good","subordinate":"good"}})");
    if (method == "Project.ReadLanguages") return json::parse(R"({"languages":[{"language":"en-US"}]})");
    if (method == "Plc.ReadSystemTime") return {{"timestamp", "2024-06-03T08:00:00Z"}};
    if (method == "DiagnosticBuffer.Browse") {
        // The counts and the language come back whatever the request asks for; entries are added
        // only for a count above 0. A request without a count is treated as asking for 50, and one
        // with count 0 gets an answer that has no entries member at all.
        json answer = {{"count_current", 2}, {"count_max", 3200}, {"language", "en-US"}};
        if (params.value("count", 50) > 0) {
            // Newest first. The login entry at 07:59:59 lies one second before the time
            // Plc.ReadSystemTime answers, and its text_id 16387 is what the health test expects to
            // find as the newest entry after the login.
            answer["entries"] = json::parse(
                R"([{"timestamp":"2024-06-03T07:59:59Z","status":"incoming","short_text":"login","event":{"textlist_id":19,"text_id":16387}},
                    {"timestamp":"2024-06-03T07:00:00Z","status":"outgoing","short_text":"boot","event":{"textlist_id":2,"text_id":16385}}])");
        }
        return answer;
    }
    // A method without a branch gets a null result, not a JSON-RPC error.
    return nullptr;
}

// Answers every call well, except the call numbered broken (counted over the
// session), whose result becomes replacement.
class FakeServer final : public WebTransport {
public:
    FakeServer(int broken, json replacement) : broken_(broken), replacement_(std::move(replacement)) {}

    // The body is a JSON array of calls, so one post can carry several. Each is answered in order
    // under its own id, and the deadline is ignored.
    WebPostResult Post(std::string_view body, std::string_view token, const Deadline&) override {
        // One token is recorded per post but one method per call, so the same index in the two
        // vectors need not mean the same request.
        tokens.emplace_back(token);
        const json request = json::parse(body);
        json answers = json::array();
        for (const json& call : request) {
            const std::string method = call["method"];
            methods.push_back(method);
            // The counter rises once per call, not per post, and starts at 0. With broken = 3 the
            // fourth call of the session gets the replacement; with -1 no call does.
            json result = calls_++ == broken_ ? replacement_ : GoodResult(method, call.value("params", json::object()));
            answers.push_back({{"jsonrpc", "2.0"}, {"id", call["id"]}, {"result", result}});
        }
        ++posts;
        // Even a broken call travels in a successful HTTP 200 answer with a valid JSON-RPC
        // envelope, so only the result's type is under test.
        return {WebPostStatus::Ok, 200, answers.dump(), ""};
    }
    std::optional<WebCertificateSummary> PeerCertificate() const override { return std::nullopt; }

    int posts = 0;
    std::vector<std::string> methods;
    std::vector<std::string> tokens;

private:
    int broken_;
    json replacement_;
    int calls_ = 0;
};

struct CheckRead {
    const char* check;
    std::function<void(WebStation&)> read;
};

const std::vector<CheckRead>& Reads() {
    // Built once on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<CheckRead> runs = {
        {"posture", [](WebStation& station) { station.ReadWebPosture(); }},
        {"health", [](WebStation& station) { station.ReadWebHealth(); }},
        {"program", [](WebStation& station) { station.ReadWebProgram(); }},
    };
    return runs;
}

TEST(WebController, ALoggedInHealthRunIsFivePostsWithTheTokenAfterTheLogin) {
    TraceLog trace;
    Deadline deadline;
    auto transport = std::make_unique<FakeServer>(-1, nullptr);
    // Taken before the pointer is moved away. Moving a unique_ptr leaves the object where it is,
    // so the counters can be read through this reference for as long as the new owner keeps the
    // transport.
    FakeServer& server = *transport;
    WebOpening opening = OpenWebController(std::move(transport), {"monitor", "pw", ""}, trace, deadline);
    // Stops the test here if the session did not open, before the station is dereferenced.
    ASSERT_TRUE(opening.controller);
    const WebHealthReading reading = opening.station->ReadWebHealth();
    // The logout came right after the reads, before the controller goes.
    EXPECT_EQ(server.posts, 5);
    // The first two posts go out before a token is known. With five posts, the loop below checks
    // indices 2, 3 and 4, the logout among them.
    EXPECT_EQ(server.tokens[0], "");
    EXPECT_EQ(server.tokens[1], "");
    for (std::size_t i = 2; i < server.tokens.size(); ++i) EXPECT_EQ(server.tokens[i], "G8ejtdxTZ6fz8AIuwDG.tWf+6Cou");
    EXPECT_EQ(server.methods.back(), "Api.Logout");
    ASSERT_TRUE(reading.buffer);
    EXPECT_EQ(reading.buffer->entries.size(), 2u);
    ASSERT_TRUE(reading.ownSession);
    ASSERT_TRUE(reading.ownSession->newestAfterLogin);
    EXPECT_EQ(reading.ownSession->newestAfterLogin->textId, 16387u);
    // The end of the reads is the controller's own clock as Plc.ReadSystemTime gave it, not the
    // time of the machine running the test.
    EXPECT_EQ(reading.ownSession->readsEnded, ParseWebTime("2024-06-03T08:00:00Z"));
    ASSERT_TRUE(reading.leds);
    ASSERT_TRUE(reading.runtime);
    // The longest cycle is answered as PT0.003S; 0.003 s is 3,000,000 ns, so the field holds
    // nanoseconds.
    EXPECT_EQ(reading.runtime->longestCycle, 3000000);
}

// Each call's result in turn replaced by a value of each other type (some
// of which are valid for some calls): every read ends, and a session that
// could not open says why. Run under the sanitizers, this is where a read
// past what came would show.
TEST(WebController, NoAnswerOfAnotherTypeCrashesARead) {
    // Beside the plain types there are edge values: a negative number where a count may be
    // expected, 1e300 which fits no integer type, an array whose one object lacks every member,
    // and a long string.
    const std::vector<json> replacements = {nullptr,
                                            42,
                                            -1,
                                            1e300,
                                            "x",
                                            json::array(),
                                            json::object(),
                                            json::array({json::object()}),
                                            std::string(10000, 'x'),
                                            true};
    // Three reads, twelve call numbers and ten replacements make 360 sessions, each with a new
    // server whose call count starts at 0.
    for (const CheckRead& run : Reads()) {
        // The number counts from the first call of the opening, so low numbers break the opening
        // itself and later ones the read. A number the session never reaches leaves it unbroken,
        // which does no harm; a session grown past twelve calls needs a higher bound to stay
        // covered.
        for (int broken = 0; broken < 12; ++broken) {
            for (const json& replacement : replacements) {
                // Names the read, the call and the replacement in a failure message; the cut to 20
                // characters keeps the 10000-character string out of it.
                SCOPED_TRACE(std::string(run.check) + " call " + std::to_string(broken) + " " +
                             replacement.dump().substr(0, 20));
                TraceLog trace;
                Deadline deadline;
                WebOpening opening = OpenWebController(std::make_unique<FakeServer>(broken, replacement),
                                                       {"monitor", "pw", ""}, trace, deadline);
                // A refused opening is a valid outcome as long as it gives a reason. The station
                // is not touched in that case.
                if (!opening.controller) {
                    EXPECT_FALSE(opening.failureText.empty());
                    continue;
                }
                // The result is dropped on purpose: returning at all is what is checked.
                run.read(*opening.station);
            }
        }
    }
}

}  // namespace
}  // namespace vondrik
