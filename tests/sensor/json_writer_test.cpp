// The JSON dialect's writer in-process: what the document makes of what the
// run hands it where the end-to-end runs cannot reach (two channels of one
// label, a value that is no number, a failure while writing).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "captured_output.h"
#include "report/result_document.h"

namespace vondrik {
namespace {

using Json = nlohmann::ordered_json;

Json DocumentOf(const test::CapturedOutput& output) {
    const std::string text = output.Text();
    EXPECT_TRUE(text.ends_with("\n") && text.find('\n') == text.size() - 1) << text;
    return Json::parse(text);
}

TEST(JsonWriterTest, EveryChannelKeptUnderItsLabelAndItsValueAsGiven) {
    test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Json, output.File());
    writer.WriteSubject(RunSubject{"posture", std::nullopt});
    writer.WriteHeader();
    ChannelLimits limits;
    limits.maxError = 0;
    limits.message = "Program changed since baseline";
    limits.reason = "program changed";
    writer.WriteChannel(Channel{"Program Changed", "program_changed", "1", "Set", limits});
    writer.WriteChannel(Channel{"Program Changed Again", "program_changed", "0", "Set", limits});
    writer.WriteChannel(Channel{"Block Checksum", "block_checksum", "3A5F", "", std::nullopt});
    writer.WriteFinding(PostureChangedFinding("program checksum 1 -> 2", {"program checksum", "1", "2"}));
    writer.WriteFinding(
        NewEventFinding("(no valid time) STOP (16#4304)", {std::nullopt, "16#4304", "STOP", true, true}));
    writer.WriteMessage("done");
    writer.WriteFooter();
    EXPECT_EQ(writer.Finish(PluginState::Critical, 0), 0);
    const Json document = DocumentOf(output);
    EXPECT_EQ(document["check"], "posture");
    EXPECT_TRUE(document["controller"].is_null());
    EXPECT_EQ(document["state"], "critical");
    EXPECT_EQ(document["state_code"], 2);
    EXPECT_EQ(document["reasons"], Json::array({"program changed"}));
    ASSERT_EQ(document["channels"].size(), 3u);
    EXPECT_EQ(document["channels"]["program_changed"]["value"], 1);
    EXPECT_EQ(document["channels"]["program_changed"]["broken"], true);
    // The second channel of one label keeps its own place, by its number.
    EXPECT_EQ(document["channels"]["program_changed_2"]["name"], "Program Changed Again");
    EXPECT_EQ(document["channels"]["block_checksum"]["value"], "3A5F");
    EXPECT_TRUE(document["channels"]["block_checksum"]["unit"].is_null());
    // The kind and the line, then the kind's fields; a missing value is null.
    EXPECT_EQ(document["findings"], Json::parse(R"json([
        {"kind":"posture_changed","text":"program checksum 1 -> 2","what":"program checksum","from":"1","to":"2"},
        {"kind":"new_event","text":"(no valid time) STOP (16#4304)","time":null,"event_code":"16#4304",
         "meaning":"STOP","error":true,"incoming":true}])json"));
    EXPECT_EQ(document["message"], "done");
}

// An admin's ranges (-w, -c) stand in the limits as the XML states them,
// a warning names its channel among the reasons, and a count whose highest
// value depends on the controller has none.
TEST(JsonWriterTest, AdminRangesAndAMaxLeftOut) {
    test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Json, output.File());
    writer.WriteSubject(RunSubject{"health=state", std::nullopt});
    ChannelLimits cycle;
    cycle.highest = 32767;
    cycle.warning = AlarmRangeOfText("150");
    cycle.warningMessage = "Cycle Time Max outside the warning range 150";
    cycle.warningReason = "Cycle Time Max warning";
    cycle.critical = AlarmRangeOfText("10:400");
    cycle.message = "Cycle Time Max outside the critical range 10:400";
    cycle.reason = "Cycle Time Max critical";
    ChannelLimits leds{std::nullopt, 0, "Fault LEDs lit", "fault LEDs lit"};
    leds.highest = std::nullopt;
    writer.WriteChannel(Channel{"Cycle Time Max", "cycle_time_max", "200", "ms", cycle});
    writer.WriteChannel(Channel{"Fault LEDs", "fault_leds", "0", "LEDs", leds});
    writer.WriteMessage("m");
    writer.Finish(PluginState::Warning, 0);
    const Json document = DocumentOf(output);
    EXPECT_EQ(document["check"], "health=state");
    EXPECT_EQ(document["reasons"], Json::array({"Cycle Time Max warning"}));
    const Json& limits = document["channels"]["cycle_time_max"]["limits"];
    EXPECT_EQ(limits["min_error"], 10);
    EXPECT_EQ(limits["max_error"], 400);
    EXPECT_EQ(limits["min_warning"], 0);
    EXPECT_EQ(limits["max_warning"], 150);
    EXPECT_EQ(limits["warning_message"], "Cycle Time Max outside the warning range 150");
    EXPECT_EQ(document["channels"]["fault_leds"]["limits"]["highest"], nullptr);
    EXPECT_FALSE(document["channels"]["fault_leds"]["limits"].contains("min_warning"));
}

TEST(JsonWriterTest, UncaughtFailureGivesTheDocumentOnceAndExitCodeZero) {
    test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Json, output.File());
    writer.WriteHeader();
    writer.WriteChannel("Flag No 0", "1", "Set");
    EXPECT_EQ(writer.AfterUncaughtFailure("trace write failed", PluginState::Unknown), 0);
    const Json document = DocumentOf(output);
    EXPECT_EQ(document["state"], "unknown");
    EXPECT_EQ(document["message"], "trace write failed");
    EXPECT_EQ(document["errors"], Json::parse(R"([{"text":"trace write failed"}])"));
    // Once the document went out, a failure (writing it) is not answered
    // with a second one.
    EXPECT_EQ(writer.AfterUncaughtFailure("cannot write", PluginState::Unknown), std::nullopt);
    EXPECT_EQ(output.Text().find('\n'), output.Text().size() - 1);
}

// A kept file that cannot be written: an error entry with its short form,
// the reading's message with the problem after it, the reason named.
TEST(JsonWriterTest, FileProblemStandsBesideTheReading) {
    test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Json, output.File());
    writer.WriteHeader();
    writer.WriteFileProblem("Posture baseline x not written: Permission denied", "posture baseline not written");
    EXPECT_FALSE(writer.ErrorFlag());
    writer.WriteChannel("CPU Running", "1", "Set");
    writer.WriteMessage("RUN - baseline recorded");
    writer.WriteFooter();
    writer.Finish(PluginState::Unknown, 0);
    const Json document = DocumentOf(output);
    EXPECT_EQ(document["message"], "RUN - baseline recorded - Posture baseline x not written: Permission denied");
    EXPECT_EQ(document["reasons"], Json::array({"posture baseline not written"}));
    EXPECT_EQ(document["errors"], Json::parse(R"([{"text":"Posture baseline x not written: Permission denied",)"
                                              R"("reason":"posture baseline not written"}])"));
}

}  // namespace
}  // namespace vondrik
