// The JSON dialect as a collector runs it: the real vondrik against plcsim
// over loopback, one JSON object on one line and exit code 0 for every way a
// run ends, its state the one the plugin line gives in the same case. The
// fixture checks every document against the shipped schema with Debian's
// python3-jsonschema.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Arguments = std::vector<std::string>;
using Json = nlohmann::ordered_json;

constexpr std::string_view kPlc =
    "block DB 20 flags=0x42\n"
    "block FB 3 flags=0x85\n";

std::string Profile(const std::string& address, const std::string& rack = "0",
                    const std::string& description = "Press 3") {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: " + rack, "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: " + description, "* DB.20: Recipe data"});
}

// The run's document: exit code 0, nothing but one line ended by a line
// feed, a JSON object. A null document when it is none.
Json DocumentOf(const ProcessResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n") && result.out.find('\n') == result.out.size() - 1) << result.out;
    Json document = Json::parse(result.out, nullptr, false);
    EXPECT_TRUE(document.is_object()) << result.out;
    return document.is_object() ? document : Json();
}

// "CRITICAL" of "VONDRIK CRITICAL - ...", lower case.
std::string PluginStateWord(const std::string& line) {
    const std::size_t start = line.find(' ') + 1;
    std::string word = line.substr(start, line.find(' ', start) - start);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// Every way a run ends, in the JSON dialect and in the plugin line (each in
// a base of its own, so that neither sees the other's kept files): the same
// state and state number, the plugin line's text in the document's message,
// and for every end but a measured one the message as the last error entry.
TEST(JsonDialectTest, EveryEndIsOneDocumentWithThePluginLinesState) {
    const SimulatedPlc plc(kPlc);
    const SimulatedPlc refusingBlockInfo("block DB 20 flags=0x42\nfault blockinfo s7-error 0xD241\n");
    const SimulatedPlc refusingMode(std::string(kPlc) + "szl-error 0x0424 0x8104\n");
    const RefusingPort noController;
    const SensorBase jsonBase;
    const SensorBase pluginBase;
    for (const SensorBase* base : {&jsonBase, &pluginBase}) {
        base->WriteFile("Press3.Prf", Profile(plc.Address()));
        base->WriteFile("Unreachable.Prf", Profile(noController.Address()));
        base->WriteFile("Protected.Prf", Profile(refusingBlockInfo.Address()));
        base->WriteFile("NoMode.Prf", Profile(refusingMode.Address()));
        base->WriteFile("NoAddress.Prf", CrLfLines({"SPS-Rack...: 0", "SPS-Slot...: 2"}));
        base->WriteFile("BadRack.Prf", Profile(plc.Address(), "5x"));
        base->WriteFile("RackNine.Prf", Profile(plc.Address(), "9"));
    }
    struct Case {
        const char* what;
        Arguments arguments;  // "DIALECT" stands for the dialect option
        const char* state;
    };
    const Case cases[] = {
        {"measured", {"DIALECT", "Press3.Prf", "DB=20,"}, "ok"},
        {"posture recorded", {"DIALECT", "--posture", "Press3.Prf", "DB=20,"}, "ok"},
        {"CPU mode refused", {"DIALECT", "--posture", "NoMode.Prf", "DB=20,"}, "warning"},
        {"connection failure", {"DIALECT", "Unreachable.Prf", "DB=20,"}, "critical"},
        {"block not on the controller", {"DIALECT", "Press3.Prf", "DB=99,"}, "critical"},
        {"block query refused", {"DIALECT", "Protected.Prf", "DB=20,"}, "critical"},
        {"missing profile", {"DIALECT", "Missing.Prf", "DB=20,"}, "unknown"},
        {"invalid profile", {"DIALECT", "NoAddress.Prf", "DB=20,"}, "unknown"},
        {"wrong block type", {"DIALECT", "Press3.Prf", "XX=5,"}, "unknown"},
        {"rack that is no integer", {"DIALECT", "BadRack.Prf", "DB=20,"}, "unknown"},
        {"rack out of range", {"DIALECT", "RackNine.Prf", "DB=20,"}, "unknown"},
        {"block number out of range", {"DIALECT", "Press3.Prf", "DB=70000,"}, "unknown"},
        {"block selection without its comma", {"DIALECT", "Press3.Prf", "DB=20"}, "unknown"},
        {"block number that is no integer", {"DIALECT", "Press3.Prf", "DB=2x,"}, "unknown"},
        {"unknown option before the dialect", {"--quiet", "DIALECT", "Press3.Prf", "DB=20,"}, "unknown"},
        {"unknown dialect after it", {"DIALECT", "--dialect=yaml", "Press3.Prf", "DB=20,"}, "unknown"},
        {"accept without a check", {"DIALECT", "--accept", "Press3.Prf", "DB=20,"}, "unknown"},
        {"directory that cannot be used", {"-C", "Nowhere", "DIALECT", "Press3.Prf", "DB=20,"}, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arguments json = c.arguments;
        Arguments plugin = c.arguments;
        for (std::string& argument : json)
            if (argument == "DIALECT") argument = "--dialect=json";
        for (std::string& argument : plugin)
            if (argument == "DIALECT") argument = "--dialect=nagios";
        const ProcessResult nagios = pluginBase.Run(plugin);
        const ProcessResult result = jsonBase.Run(json);
        // An uncaught failure is named on standard error in both dialects.
        EXPECT_EQ(result.err, nagios.err);
        const Json document = DocumentOf(result);
        if (document.is_null()) continue;
        std::string line = nagios.out.substr(0, nagios.out.find('\n'));
        // The base directory in a path ("Error 1006: Profile ... missing"), by
        // its name: under Wine the path reads Z:\tmp\....
        const std::string pluginDir = pluginBase.Dir().Path().filename().string();
        if (const std::size_t at = line.find(pluginDir); at != std::string::npos) {
            line.replace(at, pluginDir.size(), jsonBase.Dir().Path().filename().string());
        }
        EXPECT_EQ(document["state"], c.state) << result.out;
        EXPECT_EQ(document["state"], PluginStateWord(line)) << line;
        EXPECT_EQ(document["state_code"], nagios.exitCode) << line;
        const std::string message = document["message"].get<std::string>();
        EXPECT_FALSE(message.empty());
        EXPECT_NE(line.find(" - " + message), std::string::npos) << line << "\n" << result.out;
        if (std::string_view(c.state) == "ok" || std::string_view(c.state) == "warning") {
            EXPECT_EQ(document["errors"].size(), 0u) << result.out;
            EXPECT_GE(document["channels"].size(), 7u) << result.out;
        } else {
            ASSERT_GE(document["errors"].size(), 1u) << result.out;
            EXPECT_TRUE(message.starts_with(document["errors"].back()["text"].get<std::string>())) << result.out;
        }
        if (std::string_view(c.state) == "warning") {
            EXPECT_EQ(document["reasons"], Json::array({"CPU mode not checked"})) << result.out;
            // The first channel carries the warning mark (the CPU mode's own
            // channel is left out).
            EXPECT_FALSE(document["channels"].contains("cpu_running")) << result.out;
            EXPECT_EQ(document["channels"].front()["warning"], true) << result.out;
        }
    }
}

TEST(JsonDialectTest, ConnectionFailureNamesWhatWasTried) {
    const RefusingPort noController;
    const SensorBase base;
    base.WriteFile("Unreachable.Prf", Profile(noController.Address()));
    const Json document = DocumentOf(base.Run({"--dialect=json", "Unreachable.Prf", "DB=20,"}));
    const std::string tried = "127.0.0.1, port " + std::to_string(noController.Port());
    EXPECT_EQ(document["errors"],
              Json::parse(R"([{"text":"Unit Connection: SPS TCP : connection refused or host unreachable","tried":")" +
                          tried + "\"}]"));
    EXPECT_EQ(document["message"],
              "Unit Connection: SPS TCP : connection refused or host unreachable (tried " + tried + ")");
    EXPECT_EQ(document["check"], "flags");
    EXPECT_EQ(document["controller"], Json::parse(R"({"address":")" + noController.Address() +
                                                  R"(","type":"S7-300","rack":0,"slot":2,"description":"Press 3",)"
                                                  R"("order_number":null})"));
    EXPECT_EQ(document["channels"], Json::object());
}

TEST(JsonDialectTest, FlagRunGivesEveryChannelUnderItsLabel) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const Json document = DocumentOf(base.Run({"--dialect=json", "Press3.Prf", "DB=20,"}));
    EXPECT_EQ(document["message"], "(SPS) Press 3 - Block-Info: DB=20 / Recipe data");
    EXPECT_EQ(document["state"], "ok");
    EXPECT_EQ(document["state_code"], 0);
    EXPECT_EQ(document["check"], "flags");
    // DB 20's flags 0x42: bits 1 and 6, under the plugin line's labels.
    const char* const labels[8] = {
        "flag0", "flag1", "flag2", "flag3", "flag4_non_retain", "flag5", "flag6_standard_block", "flag7_linked"};
    ASSERT_EQ(document["channels"].size(), 8u);
    int index = 0;
    for (const auto& [label, channel] : document["channels"].items()) {
        EXPECT_EQ(label, labels[index]);
        EXPECT_EQ(channel["value"], index == 1 || index == 6 ? 1 : 0) << label;
        EXPECT_EQ(channel["unit"], "Set");
        EXPECT_TRUE(channel["limits"].is_null());
        ++index;
    }
    EXPECT_EQ(document["channels"]["flag0"]["name"], "Flag No 0: (No Info)");
}

// A changed posture: the reasons as the plugin line names them, the broken
// channels marked, the change a finding, the limits stated.
TEST(JsonDialectTest, PostureChangeGivesReasonsBrokenChannelsAndFindings) {
    SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const Json recorded = DocumentOf(base.Run({"--dialect=json", "--posture", "Press3.Prf", "DB=20,"}));
    EXPECT_EQ(recorded["state"], "ok");
    plc.Reconfigure(std::string(kPlc) + "cpu-mode stop\nchecksums program=8401D6C3\n");
    const Json document = DocumentOf(base.Run({"--dialect=json", "--posture", "Press3.Prf", "DB=20,"}));
    EXPECT_EQ(document["check"], "posture");
    // The order number the posture read names the controller.
    const std::string orderNumber = document["controller"]["order_number"].get<std::string>();
    EXPECT_FALSE(orderNumber.empty());
    EXPECT_NE(document["message"].get<std::string>().find(" - " + orderNumber + " - "), std::string::npos)
        << document.dump();
    EXPECT_EQ(document["state"], "critical");
    EXPECT_EQ(document["state_code"], 2);
    EXPECT_EQ(document["reasons"], Json::array({"CPU not in RUN", "program changed"}));
    const Json& channels = document["channels"];
    EXPECT_EQ(channels["cpu_running"]["value"], 0);
    EXPECT_EQ(channels["cpu_running"]["broken"], true);
    EXPECT_EQ(channels["cpu_running"]["limits"],
              Json::parse(R"({"min_error":1,"max_error":null,"lowest":0,"highest":1,"message":"CPU not in RUN",)"
                          R"("reason":"CPU not in RUN"})"));
    EXPECT_EQ(channels["program_changed"]["value"], 1);
    EXPECT_EQ(channels["program_changed"]["broken"], true);
    EXPECT_EQ(channels["hardware_changed"]["broken"], false);
    EXPECT_EQ(channels["mode_switch"]["unit"], "Position");
    EXPECT_TRUE(channels["block_checksum"]["unit"].is_null());
    EXPECT_EQ(document["findings"], Json::parse(R"([{"kind":"posture_changed",)"
                                                R"("text":"program checksum 8401D6B2 -> 8401D6C3",)"
                                                R"("what":"program checksum","from":"8401D6B2","to":"8401D6C3"}])"));
    EXPECT_EQ(document["errors"], Json::array());
}

// New diagnostic events: one finding each, with the event's time and
// meaning, and the error events' channel broken.
TEST(JsonDialectTest, HealthNewEventsAreFindings) {
    const std::string clock = "clock 2016-02-08 23:38:10\n";
    const std::string older = "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 time=2016-02-08 23:08:10.264\n";
    SimulatedPlc plc(clock + older);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    EXPECT_EQ(DocumentOf(base.Run({"--dialect=json", "--health", "Press3.Prf"}))["state"], "ok");
    plc.Reconfigure(
        clock + "diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2016-02-08 23:35:12.500\n" + older);
    const Json document = DocumentOf(base.Run({"--dialect=json", "--health", "Press3.Prf"}));
    EXPECT_EQ(document["check"], "health");
    EXPECT_EQ(document["state"], "critical");
    EXPECT_EQ(document["reasons"], Json::array({"new error events"}));
    EXPECT_EQ(document["channels"]["new_error_events"]["value"], 1);
    EXPECT_EQ(document["channels"]["new_error_events"]["broken"], true);
    ASSERT_EQ(document["findings"].size(), 1u) << document.dump();
    const Json& finding = document["findings"][0];
    EXPECT_EQ(finding["kind"], "new_event");
    const std::string text = finding["text"].get<std::string>();
    EXPECT_NE(text.find("2016-02-08 23:35:12.500"), std::string::npos) << text;
    EXPECT_NE(text.find("module fault (16#3942)"), std::string::npos) << text;
    // The same as data: the time, the event, what it means, an error.
    EXPECT_EQ(finding["time"], "2016-02-08 23:35:12.500");
    EXPECT_EQ(finding["event_code"], "16#3942");
    const std::string meaning = finding["meaning"].get<std::string>();
    EXPECT_NE(meaning.find("module fault"), std::string::npos) << meaning;
    EXPECT_EQ(text, "2016-02-08 23:35:12.500 " + meaning + " (16#3942)");
    EXPECT_EQ(finding["error"], true);
    EXPECT_EQ(finding["incoming"], true);
    // Reported once: the next run finds nothing new.
    EXPECT_EQ(DocumentOf(base.Run({"--dialect=json", "--health", "Press3.Prf"}))["findings"], Json::array());
}

// A program watch's findings: each changed, added and removed block with
// its type and number (a changed one with each difference), then with
// --content a block whose body changed, with both hashes whole; each line
// the one the plugin output's long output gives.
TEST(JsonDialectTest, ProgramFindingsAreBlocksWithTheirChanges) {
    const std::string program = "block FC 12 checksum=0x3A5F mc7=500 sbb=20 load=602\nblock FB 3\nblock DB 20\n";
    SimulatedPlc plc(program);
    const SensorBase base;
    const SensorBase pluginBase;
    for (const SensorBase* each : {&base, &pluginBase}) each->WriteFile("Press3.Prf", Profile(plc.Address()));
    const Arguments json = {"--dialect=json", "--program", "Press3.Prf"};
    const Arguments plugin = {"--dialect=nagios", "--program", "Press3.Prf"};
    EXPECT_EQ(DocumentOf(base.Run(json))["findings"], Json::array());
    ASSERT_EQ(pluginBase.Run(plugin).exitCode, 0);
    plc.Reconfigure("block FC 12 checksum=0x1A2B mc7=500 sbb=20 load=602\nblock DB 20\nblock DB 99\n");
    const Json findings = DocumentOf(base.Run(json))["findings"];
    EXPECT_EQ(findings, Json::parse(R"json([
        {"kind":"block_changed","text":"changed: FC 12 (checksum 3A5F -> 1A2B)","block":"FC 12","block_type":"FC",
         "block_number":12,"system":false,"changes":[{"what":"checksum","from":"3A5F","to":"1A2B"}]},
        {"kind":"block_added","text":"added: DB 99","block":"DB 99","block_type":"DB","block_number":99,
         "system":false},
        {"kind":"block_removed","text":"removed: FB 3","block":"FB 3","block_type":"FB","block_number":3,
         "system":false}])json"));
    const std::string pluginOut = pluginBase.Run(plugin).out;
    for (const Json& finding : findings) {
        EXPECT_NE(pluginOut.find("\n" + finding["text"].get<std::string>() + "\n"), std::string::npos) << pluginOut;
    }

    const Arguments content = {"--dialect=json", "--program", "--content", "Press3.Prf"};
    EXPECT_EQ(DocumentOf(base.Run({"--dialect=json", "--program", "--content", "--accept", "Press3.Prf"}))["state"],
              "ok");
    plc.Reconfigure("block FC 12 checksum=0x1A2B mc7=500 sbb=20 load=602 body-seed=1\nblock DB 20\nblock DB 99\n");
    const Json document = DocumentOf(base.Run(content));
    const Json changed = document["findings"];
    ASSERT_EQ(changed.size(), 1u) << document.dump();
    const Json& finding = changed[0];
    EXPECT_EQ(finding["kind"], "content_changed");
    EXPECT_EQ(finding["block"], "FC 12");
    EXPECT_EQ(finding["block_number"], 12);
    EXPECT_EQ(finding["header_changed"], false);
    const std::string from = finding["body_hash_from"].get<std::string>();
    const std::string to = finding["body_hash_to"].get<std::string>();
    EXPECT_EQ(from.size(), 64u);
    EXPECT_EQ(to.size(), 64u);
    EXPECT_NE(from, to);
    // The line shows the start of each hash.
    EXPECT_EQ(finding["text"], "content changed: FC 12 (body hash " + from.substr(0, 4) + "\u2026 -> " +
                                   to.substr(0, 4) + "\u2026, header unchanged)");
}

// Texts from the profile that are no UTF-8 (Windows-1252) or hold control
// characters still give a valid document (the fixture's schema check reads
// it as UTF-8), each character as it was meant.
TEST(JsonDialectTest, ProfileTextsBecomeUtf8AndControlCharactersAreEscaped) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address(), "0", "Pr\xE4sse \"3\"\x1B\tA&B"));
    const ProcessResult result = base.Run({"--dialect=json", "Press3.Prf", "DB=20,"});
    const Json document = DocumentOf(result);
    EXPECT_EQ(document["message"], "(SPS) Pr\xC3\xA4sse \"3\"\x1B\tA&B - Block-Info: DB=20 / Recipe data");
    EXPECT_EQ(document["controller"]["description"], "Pr\xC3\xA4sse \"3\"\x1B\tA&B");
    EXPECT_NE(result.out.find(R"(\"3\"\u001b\tA&B)"), std::string::npos) << result.out;
}

TEST(JsonDialectTest, FailedTraceStartIsADocument) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Profiler.Prf", Profile(plc.Address()));
    std::filesystem::create_directory(base.Dir().Path() / "Profiler.Trc");
    const Json document = DocumentOf(base.Run({"--dialect=json", "Profiler.Prf", "DB=20,"}));
    EXPECT_EQ(document["state"], "unknown");
    EXPECT_EQ(document["message"], "* Trace-File failed...");
}

// An unreadable profile is an uncaught failure: named on standard error, and
// still a whole document with exit code 0.
TEST(JsonDialectTest, UnreadableProfileIsADocument) {
    if (SensorBase::Sensor().windows) GTEST_SKIP() << "Wine cannot run as another user here";
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    namespace fs = std::filesystem;
    fs::permissions(base.Dir() / "Press3.Prf", fs::perms::none, fs::perm_options::replace);
    ProcessOptions options;
    // Root reads anything: the run is an ordinary user's then.
    if (geteuid() == 0) {
        constexpr unsigned kNobody = 65534;
        options.userAndGroupId = kNobody;
        fs::permissions(base.Dir().Path(), fs::perms::all, fs::perm_options::add);
    }
    const ProcessResult result = base.Run({"--dialect=json", "Press3.Prf", "DB=20,"}, options);
    const Json document = DocumentOf(result);
    EXPECT_EQ(document["state"], "unknown");
    EXPECT_EQ(document["state_code"], 3);
    ASSERT_EQ(document["errors"].size(), 1u) << result.out;
    EXPECT_EQ(result.err, "vondrik: " + document["message"].get<std::string>() + "\r\n");
    EXPECT_NE(document["message"].get<std::string>().find("Press3.Prf"), std::string::npos) << result.out;
}

// Only a document that cannot be written ends otherwise.
TEST(JsonDialectTest, FailedOutputEndsWithExitCodeOne) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    ProcessOptions toFullDisk;
    toFullDisk.stdoutFile = "/dev/full";
    const ProcessResult result = base.Run({"--dialect=json", "Press3.Prf", "DB=20,"}, toFullDisk);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vondrik: cannot write to standard output: No space left on device\r\n");
}

// The schema check the fixture applies to every document must refuse what
// breaks it.
TEST(JsonDialectTest, SchemaCheckRefusesWhatBreaksTheSchema) {
    const SimulatedPlc plc(kPlc);
    const SensorBase base;
    base.WriteFile("Press3.Prf", Profile(plc.Address()));
    const std::string good = base.Run({"--dialect=json", "Press3.Prf", "DB=20,"}).out;
    ASSERT_EQ(JsonSchemaProblems(good), "");
    Json document = Json::parse(good);
    const auto problemsOf = [](const Json& changed) { return JsonSchemaProblems(changed.dump() + "\n"); };
    Json wrongCode = document;
    wrongCode["state_code"] = 2;
    EXPECT_NE(problemsOf(wrongCode), "");
    Json extraKey = document;
    extraKey["extra"] = 1;
    EXPECT_NE(problemsOf(extraKey), "");
    Json blankLabel = document;
    blankLabel["channels"]["Flag No 0"] = document["channels"]["flag0"];
    EXPECT_NE(problemsOf(blankLabel), "");
    Json noUnitKey = document;
    noUnitKey["channels"]["flag0"].erase("unit");
    EXPECT_NE(problemsOf(noUnitKey), "");
    EXPECT_NE(JsonSchemaProblems(document.dump(2) + "\n"), "");  // more than one line
    EXPECT_NE(JsonSchemaProblems(good.substr(0, good.size() - 1)), "");
}

}  // namespace
}  // namespace vondrik::test
