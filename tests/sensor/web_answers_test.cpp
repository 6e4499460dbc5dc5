// The answer examples of the web API facts decode to the values the facts
// give for them; each example is also looked up in the facts file (the copy
// kept with the tests), so that a case cannot drift from the text it stands
// for. Then what the decoders refuse.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "plc/web/web_answers.h"

namespace vondrik {
namespace {

using nlohmann::json;

// Applied to the facts and to each example alike, so line breaks and code marks in the facts do
// not matter. Blanks inside JSON strings vanish too, so a match proves nothing about them. Tabs
// are kept.
std::string Squeezed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '`') out += c;
    }
    return out;
}

// Read once, on the first call, and shared by the later lookups. If the file cannot be opened the
// text is empty, and each example then fails its lookup instead of passing unnoticed.
const std::string& FactsWithoutBlanks() {
    static const std::string facts = [] {
        std::ifstream in(VONDRIK_WEBAPI_FACTS, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return Squeezed(text.str());
    }();
    return facts;
}

// The name labels failures, and the example loop also compares it to pick out the manual's login
// token, so renaming that entry means changing the loop too.
struct Example {
    std::string name;
    // The example as the facts print it (blanks and line breaks ignored in
    // the lookup).
    std::string text;
    // What the result decodes to, checked by the case.
    std::function<void(const json& result)> check;
};

// The result of a JSON-RPC answer example, or the example itself when it is
// a bare result.
json ResultOf(const std::string& text) {
    json parsed = json::parse(text);
    // Both members must be there before the envelope is taken off. A bare result such as
    // {"mode_selector":"run"} passes through whole, and so does a list, because it is not an
    // object.
    if (parsed.is_object() && parsed.contains("jsonrpc") && parsed.contains("result")) return parsed["result"];
    return parsed;
}

// Works for decoders with different result types, since the return type follows the decoder. The
// decoder runs before the expectation, so that its problem text is filled in when the failure
// message is built. The value goes back to the caller for the checks on its members.
template <class Decoder>
auto Decoded(Decoder decode, const json& result) {
    std::string problem;
    auto value = decode(result, problem);
    EXPECT_TRUE(value) << problem;
    return value;
}

const std::vector<Example>& Examples() {
    // Built on first use and kept for the whole run. An ASSERT inside a check leaves only that
    // lambda, so the examples after it still run.
    static const std::vector<Example> examples = {
        {"Login token, manual", R"([{"jsonrpc":"2.0","id":999,"result":{"token":"Sy8pe3VNv86rTMldzFBsYzmw12Lg"}}])",
         [](const json& answer) {
             // This answer is a batch, a list of envelopes, so the check itself takes the result
             // out of the first one.
             EXPECT_EQ(*Decoded(DecodeLoginToken, answer[0]["result"]), "Sy8pe3VNv86rTMldzFBsYzmw12Lg");
         }},
        {"Login with newer members",
         R"({"token":"e7J5x570t0ru5yU7B3b+BdURqGgy","web_application_cookie":"N.e2CWV+CAB8mx+q7bi9v0dIEyYX",
  "runtime_timeout":"PT30M","password_expiration":{"timestamp":"2023-07-07T14:28:03Z","warning":false}})",
         [](const json& result) { EXPECT_EQ(*Decoded(DecodeLoginToken, result), "e7J5x570t0ru5yU7B3b+BdURqGgy"); }},
        {"Ping", R"({"jsonrpc":"2.0","id":"4odgxtlg","result":"YUryW9vc8FRVLU054XYWyHee9GWu"})",
         [](const json& result) { EXPECT_EQ(*Decoded(DecodePing, result), "YUryW9vc8FRVLU054XYWyHee9GWu"); }},
        {"Operating mode run", R"({"jsonrpc":"2.0","id":"i9zb7voq","result":"run"})",
         [](const json& result) { EXPECT_EQ(*Decoded(DecodeOperatingMode, result), "run"); }},
        {"Mode selector", R"({"mode_selector":"run"})",
         [](const json& result) { EXPECT_EQ(*Decoded(DecodeModeSelector, result), "run"); }},
        {"CPU type", R"({"product_name":"CPU 1513F-1 PN","order_number":"6ES7 513-1FM03-0AB0"})",
         [](const json& result) {
             const auto type = Decoded(DecodeCpuType, result);
             EXPECT_EQ(type->productName, "CPU 1513F-1 PN");
             EXPECT_EQ(type->orderNumber, "6ES7 513-1FM03-0AB0");
         }},
        {"I&M0",
         R"({"data":{"manufacturer_id":42,"order_number":"6ES7 518-3AT10-0AB0 ","serial_number":"10S C-521E1fFj24",
     "hardware_revision":0,"software_revision":{"type":"V","major":4,"minor":1,"patch":0},"revision_counter":0,
     "profile_id":0,"profile_specific_type":0,"im_version":{"major":1,"minor":1},"im_supported":14}})",
         [](const json& result) {
             const auto im = Decoded(DecodeIdentification, result);
             EXPECT_EQ(im->orderNumber, "6ES7 518-3AT10-0AB0");  // trailing blank trimmed
             EXPECT_EQ(im->serialNumber, "10S C-521E1fFj24");
             // Put together from the separate members of software_revision: type V, major 4, minor
             // 1 and patch 0.
             EXPECT_EQ(im->firmware, "V4.1.0");
         }},
        {"System time, 8 fraction digits", R"({"timestamp":"2022-03-01T17:02:04.23829595Z"})",
         [](const json& result) {
             const auto time = Decoded(DecodeSystemTime, result);
             // The eight digits .23829595 are filled up to nine places, giving 238295950 ns, while
             // the text shows only the first three.
             EXPECT_EQ(WebTimeText(*time), "2022-03-01 17:02:04.238");
             EXPECT_EQ(time->nanoseconds, 238295950u);
         }},
        {"Runtime information",
         R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":0,"program_load_high_priority_obs_percentage":0,
                     "current_communication_load_percentage":1},
           "configured":{"max_communication_load_percentage":50}},
   "cycle_time":{"actual":{"shortest":"PT0.000206S","current":"PT0.000973S","longest":"PT2.009973S"},
                 "configured":{"min":"PT0S","max":"PT0.150S"}}})",
         [](const json& result) {
             const auto info = Decoded(DecodeRuntimeInformation, result);
             // Cycle times are nanoseconds: PT0.000206S is 206 microseconds, so 206000, and
             // PT2.009973S is 2009973000. The loads further down stay plain percentages.
             EXPECT_EQ(info->shortestCycle, 206000);
             EXPECT_EQ(info->currentCycle, 973000);
             EXPECT_EQ(info->longestCycle, 2009973000);
             EXPECT_EQ(info->configuredMinCycle, 0);
             EXPECT_EQ(info->configuredMaxCycle, 150000000);
             EXPECT_EQ(info->cyclicLoad, 0);
             EXPECT_EQ(info->highPriorityLoad, 0);
             EXPECT_EQ(info->communicationLoad, 1);
             EXPECT_EQ(info->maxCommunicationLoad, 50);
         }},
        {"Diagnostic buffer",
         R"({"entries":[
     {"timestamp":"2012-04-23T18:25:43.511854547Z","status":"outgoing",
      "long_text":"CPU info: Boot up memory card type: Program card (external load memory) CPU changes from OFF to STOP (initialization) mode PLC_2 / PLC_2",
      "short_text":"Boot up  - CPU changes from OFF to STOP (initialization) mode",
      "event":{"textlist_id":2,"text_id":16385}},
     {"timestamp":"2023-06-07T18:25:43.511854547Z","status":"incoming","long_text":"LONG TEXT","short_text":"SHORT TEXT",
      "help_text":"HELP TEXT","event":{"textlist_id":3,"text_id":26315}}],
   "last_modified":"2023-06-07T18:25:43.514678531Z","count_current":1234,"count_max":3200,"language":"en-US"})",
         [](const json& result) {
             const auto buffer = Decoded(DecodeDiagnosticBuffer, result);
             ASSERT_EQ(buffer->entries.size(), 2u);
             const WebDiagnosticEntry& boot = buffer->entries[0];
             EXPECT_FALSE(boot.incoming);
             // The text id is written in hexadecimal, 16385 being 0x4001, behind the text list id
             // as two digits.
             EXPECT_EQ(WebEventText(boot.textlistId, boot.textId), "16#02:4001");
             EXPECT_EQ(boot.shortText, "Boot up  - CPU changes from OFF to STOP (initialization) mode");
             EXPECT_EQ(boot.time.nanoseconds, 511854547u);
             // The milliseconds are cut, not rounded: .511854547 would round up to .512. The
             // last_modified time below shows the same with .514678531.
             EXPECT_EQ(WebTimeText(boot.time), "2012-04-23 18:25:43.511");
             // The first entry has no help_text member. That is accepted and leaves the text
             // empty.
             EXPECT_TRUE(boot.helpText.empty());
             const WebDiagnosticEntry& second = buffer->entries[1];
             EXPECT_TRUE(second.incoming);
             EXPECT_EQ(second.textlistId, 3u);
             EXPECT_EQ(second.textId, 26315u);
             EXPECT_EQ(second.helpText, "HELP TEXT");
             // The counts come from the answer's own members and not from the length of the list,
             // which has two entries here.
             EXPECT_EQ(buffer->countCurrent, 1234u);
             EXPECT_EQ(buffer->countMax, 3200u);
             EXPECT_EQ(buffer->language, "en-US");
             EXPECT_EQ(WebTimeText(*buffer->lastModified), "2023-06-07 18:25:43.514");
         }},
        {"LEDs",
         R"({"leds":[{"type":"run_stop","status":"on","colors":["green"]},{"type":"error","status":"off"},
           {"type":"maintenance","status":"off"}]})",
         [](const json& result) {
             const auto leds = Decoded(DecodeLeds, result);
             ASSERT_EQ(leds->size(), 3u);
             EXPECT_EQ((*leds)[0].type, "run_stop");
             EXPECT_EQ((*leds)[0].status, "on");
             EXPECT_EQ((*leds)[0].colors, std::vector<std::string>{"green"});
             EXPECT_EQ((*leds)[1].type, "error");
             EXPECT_EQ((*leds)[1].status, "off");
             // An LED that is off is sent without a colors member, which decodes to an empty list
             // and is no problem.
             EXPECT_TRUE((*leds)[1].colors.empty());
         }},
        {"LEDs flashing",
         R"({"leds":[{"type":"run_stop","status":"flashing","colors":["green","yellow"],"period":"PT0.500S"},
           {"type":"error","status":"flashing","colors":["red"],"period":"PT0.500S"},
           {"type":"maintenance","status":"flashing","colors":["yellow"],"period":"PT0.500S"}]})",
         [](const json& result) {
             const auto leds = Decoded(DecodeLeds, result);
             ASSERT_EQ(leds->size(), 3u);
             EXPECT_EQ((*leds)[1].status, "flashing");
             EXPECT_EQ((*leds)[1].colors, std::vector<std::string>{"red"});
             // The colors keep the order in which the answer lists them.
             EXPECT_EQ((*leds)[0].colors, (std::vector<std::string>{"green", "yellow"}));
         }},
        {"Module status", R"({"status":{"own":"good","subordinate":"good"},"messages":[],"language":"en-US"})",
         [](const json& result) {
             const auto status = Decoded(DecodeModuleStatus, result);
             EXPECT_EQ(status->own, "good");
             EXPECT_EQ(status->subordinate, "good");
         }},
        {"Modules browse",
         R"({"nodes":[{"hwid":32,"name":"CPU1518","type":"device","subtype":"central_device","children":[{"hwid":49,
  "name":"CPU1518","attributes":["firmware_update","service_data"],"type":"module","subtype":"cpu","has_children":true}]}]})",
         [](const json& result) {
             const auto modules = Decoded(DecodeModuleChildren, result);
             ASSERT_EQ(modules->size(), 1u);
             // The result holds the children of the browsed node and not the node itself. Both are
             // named CPU1518 here, so the hwid, 49 and not 32, and the subtype show that the right
             // one was taken.
             EXPECT_EQ((*modules)[0].hwid, 49u);
             EXPECT_EQ((*modules)[0].name, "CPU1518");
             EXPECT_EQ((*modules)[0].subtype, "cpu");
         }},
        {"Code blocks",
         R"([{"name":"Main","block_number":1,"block_type":"ob"},
     {"name":"USEND","block_number":8,"block_type":"sfb"},{"name":"COPY_HW","block_number":65509,"block_type":"sfc"},
     {"name":"PRODTEST","block_number":65522,"block_type":"fb"},{"name":"FC_14325","block_number":14325,"block_type":"fc"}])",
         [](const json& result) {
             const auto blocks = Decoded(DecodeCodeBlocks, result);
             ASSERT_EQ(blocks->size(), 5u);
             // The fields are type, number and name, while the JSON has the name first. Blocks
             // stay in the order of the answer.
             EXPECT_EQ((*blocks)[0], (WebCodeBlock{"ob", 1, "Main"}));
             EXPECT_EQ((*blocks)[2], (WebCodeBlock{"sfc", 65509, "COPY_HW"}));
             EXPECT_EQ((*blocks)[4], (WebCodeBlock{"fc", 14325, "FC_14325"}));
         }},
        {"Failsafe of an F-CPU",
         R"({"safety_mode":"enabled","type":"f_cpu","parameters":
     {"last_f_program_modification":"2012-04-23T18:25:43.510Z","collective_signature":"BC7C0410",
     "remaining_time":"PT2H33M"}})",
         [](const json& result) {
             const auto failsafe = Decoded(DecodeFailsafe, result);
             EXPECT_EQ(failsafe->safetyMode, "enabled");
             EXPECT_EQ(failsafe->type, "f_cpu");
             EXPECT_EQ(failsafe->collectiveSignature, "BC7C0410");
             // The modification time stays the text that was sent, unlike the diagnostic buffer's
             // times, which are parsed.
             EXPECT_EQ(failsafe->lastModification, "2012-04-23T18:25:43.510Z");
         }},
        {"Syslog",
         R"({"entries":[{"raw":"I am a syslog, no need to question it!"},{"raw":"I am a
  syslog, too. But the previous syslog is an impostor!"}],"count_total":5,"count_lost":1})",
         [](const json& result) {
             const auto syslog = Decoded(DecodeSyslog, result);
             EXPECT_EQ(syslog->lines.size(), 2u);
             // The total is a count the answer carries itself, so it may exceed the lines
             // delivered: 5 against 2 here.
             EXPECT_EQ(syslog->countTotal, 5u);
             EXPECT_EQ(syslog->countLost, 1u);
         }},
        {"Languages, firmware 3.1",
         R"({"languages":[{"language":"en-US"},{"language":"en-GB"},{"language":"es-BR"},{"language":"ne-IN"}]})",
         [](const json& result) {
             // Each language comes wrapped in an object of its own. A list of bare texts is
             // refused, as the refusal cases further down show.
             EXPECT_EQ(*Decoded(DecodeLanguages, result),
                       (std::vector<std::string>{"en-US", "en-GB", "es-BR", "ne-IN"}));
         }},
        {"Permissions, manual", R"([{"name":"read_value"},{"name":"change_operating_mode"}])",
         [](const json& result) {
             EXPECT_EQ(*Decoded(DecodePermissions, result),
                       (std::vector<std::string>{"read_value", "change_operating_mode"}));
         }},
        {"Permissions, none", R"({"jsonrpc":"2.0","id":"gzxxwxb7","result":[]})",
         [](const json& result) { EXPECT_TRUE(Decoded(DecodePermissions, result)->empty()); }},
    };
    return examples;
}

TEST(WebAnswerExamples, EachDecodesToTheFactsValues) {
    for (const Example& example : Examples()) {
        SCOPED_TRACE(example.name);
        // The syslog example breaks its text over a line in the facts; its
        // JSON has the blank there.
        std::string text = example.text;
        // JSON allows no raw line break inside a string, so the parser would throw on the text as
        // printed. The pattern is 10 characters long: the a, the break, two blanks and syslog. Its
        // replacement no longer contains the pattern, so the loop ends.
        for (std::size_t at = text.find("a\n  syslog"); at != std::string::npos; at = text.find("a\n  syslog")) {
            text.replace(at, 10, "a syslog");
        }
        // The lookup takes the example as written, not the repaired text, and a miss does not stop
        // the decoding check that follows.
        EXPECT_NE(FactsWithoutBlanks().find(Squeezed(example.text)), std::string::npos)
            << "not in the facts as written here";
        const json answer = json::parse(text);
        example.check(example.name == "Login token, manual" ? answer : ResultOf(text));
    }
}

TEST(WebAnswerExamples, VersionKeepsTheNumberAsWritten) {
    std::string problem;
    EXPECT_EQ(DecodeApiVersion(json::parse("2.00874"), problem), "2.00874");
    EXPECT_EQ(DecodeApiVersion(json::parse("1.28"), problem), "1.28");
    EXPECT_FALSE(DecodeApiVersion(json::parse("\"2.0\""), problem));
}

TEST(WebAnswerExamples, MethodListOfFirmware29) {
    std::string problem;
    const auto methods = DecodeMethodList(
        json::parse(R"([{"name":"Api.Browse"},{"name":"Api.CloseTicket"},{"name":"Plc.ReadOperatingMode"}])"), problem);
    // Asserted rather than expected, because the lines below dereference the result.
    ASSERT_TRUE(methods);
    EXPECT_EQ(methods->size(), 3u);
    EXPECT_EQ((*methods)[2], "Plc.ReadOperatingMode");
}

// Each answer is well-formed JSON but not what the method answers.
TEST(WebAnswerRefusals, WrongTypesAndShapesAreProblemsNotValues) {
    struct Case {
        const char* what;
        std::function<bool(const json&, std::string&)> decode;
        // Null stands for an answer that is built in the loop, a text one byte longer than the
        // limit.
        const char* answer;
    };
    // The decoders return different optional types, so each is wrapped into a function that only
    // tells whether a value came out. The decoder is captured by copy because the wrapper outlives
    // this call, and the problem text still reaches the caller by reference.
    const auto ok = [](auto decoder) {
        return [decoder](const json& result, std::string& problem) { return decoder(result, problem).has_value(); };
    };
    // Several numbers lie just past their range: 4294967296 is 2 to the power of 32, 65536 is one
    // more than a 16-bit block number holds, and 101 is one percent too much. In the raw strings
    // \r\n stays a JSON escape, so the parsed token really contains a line break.
    const std::vector<Case> cases = {
        {"mode as number", ok(DecodeOperatingMode), "8"},
        {"selector missing", ok(DecodeModeSelector), R"({"selector":"run"})"},
        {"ping empty", ok(DecodePing), R"("")"},
        {"token with a line break", ok(DecodeLoginToken), R"({"token":"abc\r\nX-Evil: 1"})"},
        {"token as number", ok(DecodeLoginToken), R"({"token":42})"},
        {"entry time without Z", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-01-01T00:00:00","status":"incoming","event":{"textlist_id":1,"text_id":2}}]})"},
        {"entry time 31 February", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-02-31T00:00:00Z","status":"incoming","event":{"textlist_id":1,"text_id":2}}]})"},
        {"entry status unknown", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-01-01T00:00:00Z","status":"coming","event":{"textlist_id":1,"text_id":2}}]})"},
        {"event id negative", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-01-01T00:00:00Z","status":"incoming","event":{"textlist_id":-1,"text_id":2}}]})"},
        {"event id beyond 32 bits", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-01-01T00:00:00Z","status":"incoming","event":{"textlist_id":4294967296,"text_id":2}}]})"},
        {"count as text", ok(DecodeDiagnosticBuffer), R"({"count_current":"1","count_max":10})"},
        {"entries not a list", ok(DecodeDiagnosticBuffer), R"({"count_current":1,"count_max":10,"entries":{}})"},
        {"text as number", ok(DecodeDiagnosticBuffer),
         R"({"count_current":1,"count_max":10,"entries":[{"timestamp":"2024-01-01T00:00:00Z","status":"incoming","short_text":5,"event":{"textlist_id":1,"text_id":2}}]})"},
        {"cycle not a duration", ok(DecodeRuntimeInformation),
         R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":0,"program_load_high_priority_obs_percentage":0,"current_communication_load_percentage":1}},"cycle_time":{"actual":{"shortest":"0.2ms","current":"PT1S","longest":"PT1S"}}})"},
        {"load above 100", ok(DecodeRuntimeInformation),
         R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":101,"program_load_high_priority_obs_percentage":0,"current_communication_load_percentage":1}},"cycle_time":{"actual":{"shortest":"PT1S","current":"PT1S","longest":"PT1S"}}})"},
        {"block number beyond 65535", ok(DecodeCodeBlocks), R"([{"name":"x","block_number":65536,"block_type":"fc"}])"},
        {"block type missing", ok(DecodeCodeBlocks), R"([{"name":"x","block_number":1}])"},
        {"blocks not a list", ok(DecodeCodeBlocks), R"({"name":"x"})"},
        {"LED colors not a list", ok(DecodeLeds), R"({"leds":[{"type":"error","status":"on","colors":"red"}]})"},
        {"module status without own", ok(DecodeModuleStatus), R"({"status":{"subordinate":"good"}})"},
        {"I&M0 revision as text", ok(DecodeIdentification),
         R"({"data":{"order_number":"x","serial_number":"y","software_revision":"V4.1.0"}})"},
        {"languages as texts", ok(DecodeLanguages), R"({"languages":["en-US"]})"},
        {"a text too long", ok(DecodeOperatingMode), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json answer = c.answer ? json::parse(c.answer) : json(std::string(kMaxWebTextBytes + 1, 'x'));
        // A fresh text for each case, so that a message left by the case before cannot satisfy the
        // check that a refusal also gives its reason.
        std::string problem;
        EXPECT_FALSE(c.decode(answer, problem));
        EXPECT_FALSE(problem.empty());
    }
}

TEST(WebAnswerTimes, DurationsAndTimesOfEveryFormTheFactsShow) {
    EXPECT_EQ(ParseWebDuration("PT0.000206S"), 206000);
    EXPECT_EQ(ParseWebDuration("PT0.150S"), 150000000);
    EXPECT_EQ(ParseWebDuration("PT0S"), 0);
    // 30 minutes are 1800 seconds. The factor is widened to 64 bits first, because 1.8 trillion
    // nanoseconds do not fit a 32-bit int. Below, 2 h 33 min are 7200 + 1980 = 9180 seconds.
    EXPECT_EQ(ParseWebDuration("PT30M"), std::int64_t{1800} * 1000000000);
    EXPECT_EQ(ParseWebDuration("PT2H33M"), std::int64_t{9180} * 1000000000);
    EXPECT_EQ(ParseWebDuration("PT0H"), 0);
    // Refused are a missing part or unit, days, a point without digits, units out of order, a
    // fraction on minutes, a sign and anything left over at the end. The last one is well formed,
    // but its roughly 3.6e22 nanoseconds overflow 64 bits.
    for (const char* bad : {"", "PT", "P1D", "PT1", "PT1.S", "PT1M2H", "PT1.5M", "PT-1S", "PT1S2", "PT9999999999H"}) {
        EXPECT_FALSE(ParseWebDuration(bad)) << bad;
    }
    // A time without a fraction is valid and prints as .000.
    EXPECT_EQ(WebTimeText(*ParseWebTime("1970-01-01T00:00:00Z")), "1970-01-01 00:00:00.000");
    EXPECT_EQ(WebTimeText(*ParseWebTime("2024-02-29T23:59:59.999Z")), "2024-02-29 23:59:59.999");
    // A fraction counts by its places, not as a whole number: nine digits ending in 1 are 1 ns,
    // eight digits ending in 1 are 10 ns. Read as integers the two would be equal.
    EXPECT_LT(*ParseWebTime("2024-06-03T07:00:00.000000001Z"), *ParseWebTime("2024-06-03T07:00:00.00000001Z"));
    // Refused are a blank in place of the T, a point without digits, a tenth fraction digit, month
    // 13, hour 24 and an offset in place of the Z.
    for (const char* bad : {"2024-06-03 07:00:00Z", "2024-06-03T07:00:00.Z", "2024-06-03T07:00:00.1234567890Z",
                            "2024-13-03T07:00:00Z", "2024-06-03T24:00:00Z", "2024-06-03T07:00:00+01:00"}) {
        EXPECT_FALSE(ParseWebTime(bad)) << bad;
    }
}

TEST(WebAnswerSyslog, TheMessageNameAfterTheStructuredData) {
    // Five fields follow the version: time, host, application, process id and message id. The lone
    // dash after 97 says that there is no structured data, and the next word is the name.
    EXPECT_EQ(SyslogMessageName("<13>1 2024-06-03T07:12:44.118Z PLC_1 PLC-Program - 97 - SE_USER_PROGRAM_CHANGED"),
              "SE_USER_PROGRAM_CHANGED");
    // The first quoted value holds a closing bracket, a blank and an escaped quote, none of which
    // may end the element. A second element follows without a blank between them. The name ends at
    // the next blank, so the word behind it is dropped.
    EXPECT_EQ(
        SyslogMessageName(
            R"(<13>1 2024-06-03T07:12:44.118Z PLC_1 PLC-Program - 97 [x@1 checksum="a] b\"c"][y@2 k="v"] SE_USER_PROGRAM_CHANGED more)"),
        "SE_USER_PROGRAM_CHANGED");
    // A line without the leading priority and version has no name to find, so the result is empty
    // and not a word picked from the text.
    EXPECT_EQ(SyslogMessageName("I am a syslog, no need to question it!"), "");
    // The five header fields are there, but the line ends before any structured data, which also
    // gives an empty name.
    EXPECT_EQ(SyslogMessageName("<13>1 a b c d e"), "");
}

}  // namespace
}  // namespace vondrik
