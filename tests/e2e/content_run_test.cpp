// Content watches (--program --content) as a monitor runs them: the vondrik
// program with the real ostrel library against plcsim over loopback TCP. A
// body changed under a kept header, a DB whose data moves, refused uploads,
// protection level 3, a header-only image, the uploads one at a time, and a
// full pass over 300 blocks of a real program's size mix within the
// round-trip budget. The plugin dialect's first line gives the state and the
// channels' values; the files are read where they are the point.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "sensor_fixture.h"

namespace vondrik::test {
namespace {

using Arguments = std::vector<std::string>;

const std::string kProfileName = "Line3.Prf";
const std::string kBaselineName = "Line3.Program.Baseline";
const std::string kStateName = "Line3.Content.State";

std::string Profile(const std::string& address) {
    return CrLfLines({"IP-Addr....: " + address, "SPS-Rack...: 0", "SPS-Slot...: 2", "SPS-Type...: S7 - 300",
                      "Description: Line 3"});
}

// 20 user blocks: OB 1, FB 1-4, FC 1-10, DB 1-4, SDB 0.
const std::string kProgram =
    "block OB 1 lang=2 mc7=212 sbb=28 add=20 load=332 checksum=0x5935\n"
    "blocks FB 1-4 mc7=300 sbb=40 load=412 author=ACME\n"
    "blocks FC 1-10 mc7=500 sbb=20 add=10 load=602 author=ACME\n"
    "blocks DB 1-4 mc7=100 sbb=28 load=200 author=ACME\n"
    "block SDB 0 flags=0x02 mc7=144 load=216\n"
    "blocks SFC 0-3 author=SIMATIC\n";

std::string Replaced(std::string text, const std::string& line, const std::string& by) {
    const std::size_t at = text.find(line);
    if (at == std::string::npos) throw std::logic_error("no line " + line);
    return text.replace(at, line.size(), by);
}

// The plugin line's parts: state, message, and the values by label.
struct Plugin {
    std::string state;
    std::string message;
    std::map<std::string, long> values;
    std::string whole;
};

Plugin PluginOf(const ProcessResult& result) {
    Plugin plugin;
    plugin.whole = result.out;
    const std::string first = result.out.substr(0, result.out.find('\n'));
    const std::size_t space = first.find(' ', 8);
    plugin.state = first.substr(8, space - 8);
    const std::size_t bar = first.find(" | ");
    plugin.message = first.substr(0, bar);
    std::istringstream perf(bar == std::string::npos ? "" : first.substr(bar + 3));
    std::string item;
    while (perf >> item) {
        const std::size_t equals = item.find('=');
        plugin.values[item.substr(0, equals)] = std::stol(item.substr(equals + 1));
    }
    return plugin;
}

Plugin RunContent(const SensorBase& base, const Arguments& more = {}) {
    Arguments arguments{"--dialect=nagios", "--program", "--content"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(kProfileName);
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    const ProcessResult result = base.Run(arguments, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    return PluginOf(result);
}

struct Sim {
    SimulatedPlc plc;
    SensorBase base;
    explicit Sim(const std::string& config) : plc(config) { base.WriteFile(kProfileName, Profile(plc.Address())); }
};

TEST(ContentRunTest, FirstRunRecordsTheHashesAndTheNextVerifies) {
    Sim s(kProgram);
    const Plugin first = RunContent(s.base);
    EXPECT_EQ(first.state, "OK") << first.whole;
    EXPECT_NE(first.message.find("baseline recorded, 20 blocks - content hashes recorded: 20 blocks"),
              std::string::npos)
        << first.message;
    EXPECT_EQ(first.values.at("content_verified"), 20);
    EXPECT_EQ(first.values.at("content_changed"), 0);
    const std::string baseline = ReadFileBytes(s.base.Dir() / kBaselineName);
    EXPECT_NE(baseline.find("\r\nformat=3\r\n"), std::string::npos);
    std::size_t hashes = 0;
    for (std::size_t at = baseline.find(" content="); at != std::string::npos; at = baseline.find(" content=", at + 1))
        ++hashes;
    EXPECT_EQ(hashes, 20u) << "every user block, no system block";
    const std::string state = ReadFileBytes(s.base.Dir() / kStateName);
    EXPECT_NE(state.find("\r\nformat=1\r\n"), std::string::npos);
    EXPECT_NE(state.find("\r\nend=20\r\n"), std::string::npos);

    const Plugin second = RunContent(s.base);
    EXPECT_EQ(second.state, "OK") << second.whole;
    EXPECT_EQ(second.values.at("content_verified"), 20) << "a budget of 1000 round trips reads this program whole";
    EXPECT_EQ(second.values.at("content_changed"), 0);
    EXPECT_NE(second.message.find("no changes, 20 blocks - content verified: 20 blocks"), std::string::npos);
    // Uploads one at a time, each ended.
    const plcsim::Counters counters = s.plc.CountersAfterConnectionsEnded();
    EXPECT_EQ(counters.uploads_refused_busy, 0);
    EXPECT_EQ(counters.uploads_started, 40);
    EXPECT_EQ(counters.uploads_ended, counters.uploads_started);
    EXPECT_EQ(s.plc.Server().MaxOpenRequests(), 1);
}

// A tool changed FC 7's code and restored its header: the program watch sees
// nothing, the content watch catches it on the run that reads FC 7, and it
// stays an alarm until --accept.
TEST(ContentRunTest, BodyChangedUnderAKeptHeaderStaysAnAlarmUntilAccept) {
    Sim s(kProgram);
    ASSERT_EQ(RunContent(s.base).state, "OK");
    s.plc.Reconfigure(kProgram + "block FC 7 body-seed=1\n");
    // A budget of one block a run: FC 7 waits its turn (OB 1, FB 1-4, FC 1-6
    // come first), then stays read at every run.
    const Arguments oneBlock = {"--content-budget=3"};
    int runs = 0;
    Plugin found;
    do {
        found = RunContent(s.base, oneBlock);
        ++runs;
        if (found.values.at("content_changed") == 0) {
            EXPECT_EQ(found.state, "OK") << found.whole;
            EXPECT_EQ(found.values.at("blocks_changed"), 0);
        }
    } while (found.values.at("content_changed") == 0 && runs < 25);
    EXPECT_EQ(runs, 12) << "OB 1, FB 1-4, FC 1-6, then FC 7";
    EXPECT_EQ(found.state, "CRITICAL") << found.whole;
    EXPECT_EQ(found.values.at("blocks_changed"), 0) << "the header is as accepted";
    EXPECT_NE(found.message.find("content changed: FC 7 (body hash "), std::string::npos) << found.message;
    EXPECT_NE(found.message.find(", header unchanged)"), std::string::npos) << found.message;
    for (int i = 0; i < 2; ++i) {
        const Plugin again = RunContent(s.base, oneBlock);
        EXPECT_EQ(again.state, "CRITICAL") << again.whole;
        EXPECT_EQ(again.values.at("content_changed"), 1);
    }
    const Plugin accepted = RunContent(s.base, {"--accept"});
    EXPECT_EQ(accepted.state, "OK") << accepted.whole;
    const Plugin after = RunContent(s.base);
    EXPECT_EQ(after.state, "OK") << after.whole;
    EXPECT_EQ(after.values.at("content_changed"), 0);
    EXPECT_EQ(after.values.at("content_verified"), 20);
}

// A DB's actual values move with the process: its data part is not hashed.
TEST(ContentRunTest, DbWhoseDataMovesGivesNoAlarm) {
    Sim s(kProgram + "block DB 2 data=moving\n");
    ASSERT_EQ(RunContent(s.base).state, "OK");
    for (int i = 0; i < 3; ++i) {
        const Plugin run = RunContent(s.base);
        EXPECT_EQ(run.state, "OK") << run.whole;
        EXPECT_EQ(run.values.at("content_changed"), 0);
        EXPECT_EQ(run.values.at("content_verified"), 20);
    }
}

TEST(ContentRunTest, RefusedUploadAndProtectionLevel3AreWarnings) {
    {
        Sim s(kProgram);
        ASSERT_EQ(RunContent(s.base).state, "OK");
        s.plc.Reconfigure(kProgram + "block FC 3 upload-error=0xD2A4\n");
        const Plugin run = RunContent(s.base);
        EXPECT_EQ(run.state, "WARNING") << run.whole;
        EXPECT_NE(run.whole.find("content not compared: FC 3 (upload refused, error 0xD2A4)"), std::string::npos)
            << run.whole;
        EXPECT_EQ(run.values.at("content_verified"), 19);
        EXPECT_EQ(run.values.at("content_changed"), 0);
    }
    {
        Sim s(kProgram);
        ASSERT_EQ(RunContent(s.base).state, "OK");
        s.plc.Reconfigure(kProgram + "protection valid=3\n");
        const Plugin run = RunContent(s.base);
        EXPECT_EQ(run.state, "WARNING") << run.whole;
        EXPECT_NE(run.whole.find("content not compared: protection level 3"), std::string::npos) << run.whole;
        EXPECT_EQ(run.values.at("content_verified"), 0);
        EXPECT_EQ(s.plc.CountersAfterConnectionsEnded().uploads_started, 20) << "no upload asked at level 3";
    }
}

// The test profile's trace shows, under each upload's entry, every job and
// every answer with its dump, in order: start upload, the upload parts, end
// upload; a refused start upload its job and the refusal, nothing after.
TEST(ContentRunTest, TraceShowsEveryUploadsJobsAndAnswers) {
    Sim s(kProgram + "block FC 3 upload-error=0xD2A4\n");
    s.base.WriteFile("Profiler.Prf", Profile(s.plc.Address()));
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    const ProcessResult result = s.base.Run({"--dialect=nagios", "--program", "--content", "Profiler.Prf"}, options);
    ASSERT_EQ(PluginOf(result).state, "WARNING") << result.out;
    const std::optional<std::string> trace = StripTraceTimes(ReadFileBytes(s.base.Dir() / "Profiler.Trc"));
    ASSERT_TRUE(trace);
    std::vector<std::string> lines;
    std::istringstream in(*trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));  // CR
    const std::regex named(R"((Start upload|Upload|End upload) (request|answer) \((\d+) bytes\))");
    const std::regex whole(R"(Start upload request, Start upload answer, (Upload request, Upload answer, )+)"
                           R"(End upload request, End upload answer, )");
    const std::string refused = "Start upload request, Start upload answer, ";
    std::map<std::string, std::string> exchanges;  // by block: the names of its jobs and answers
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("SPS Upload ", 0) != 0) continue;
        const std::string block = lines[at].substr(11, lines[at].find(" (") - 11);
        std::string& names = exchanges[block];
        for (++at; at < lines.size() && lines[at].rfind("SPS Upload", 0) != 0; ++at) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[at], match, named)) << block << ": " << lines[at];
            names += match[1].str() + " " + match[2].str() + ", ";
            // Its dump: 16 bytes a line.
            const std::size_t bytes = std::stoul(match[3].str());
            std::size_t dumped = 0;
            for (; at + 1 < lines.size() && lines[at + 1].rfind("DMP ", 0) == 0; ++at) ++dumped;
            EXPECT_EQ(dumped, (bytes + 15) / 16) << block << ": " << lines[at];
            if (block == "FC 3" && match[2] == "answer") {
                EXPECT_EQ(bytes, 12u) << "an Ack with the error in its header";
                EXPECT_EQ(lines[at].substr(0, 9), "DMP 32 02");
                EXPECT_EQ(lines[at].substr(34, 5), "D2 A4");
            }
        }
        ASSERT_LT(at, lines.size()) << block << ": the upload's result line";
        if (block == "FC 3") {
            EXPECT_EQ(lines[at].rfind("SPS Upload --> SPS CPU : Error 0xD2A4 ", 0), 0u) << lines[at];
        } else {
            EXPECT_EQ(lines[at], "SPS Upload: OK");
            EXPECT_EQ(lines[at + 1].rfind("Upload Parts...: ", 0), 0u) << "the lines after it stay";
        }
    }
    ASSERT_EQ(exchanges.size(), 20u) << *trace;
    for (const auto& [block, names] : exchanges) {
        if (block == "FC 3") {
            EXPECT_EQ(names, refused);
        } else {
            EXPECT_TRUE(std::regex_match(names, whole)) << block << ": " << names;
        }
    }
}

// A controller without an upload to spare: the run asks for no further one.
TEST(ContentRunTest, NoFurtherUploadStopsTheRunsReading) {
    Sim s(kProgram);
    ASSERT_EQ(RunContent(s.base).state, "OK");
    const int before = s.plc.CountersAfterConnectionsEnded().uploads_started;
    s.plc.Reconfigure(kProgram + "fault upload s7-error 0x8304\n");
    const Plugin run = RunContent(s.base);
    EXPECT_EQ(run.state, "WARNING") << run.whole;
    EXPECT_NE(run.whole.find("content reading stopped: the controller allows no further upload (error 0x8304)"),
              std::string::npos)
        << run.whole;
    EXPECT_EQ(run.values.at("content_verified"), 0);
    EXPECT_EQ(s.plc.CountersAfterConnectionsEnded().uploads_started, before) << "one start upload, refused";
    std::size_t starts = 0;
    for (const plcsim::RequestRecord& request : s.plc.Server().Requests()) {
        starts += request.kind == plcsim::RequestKind::StartUpload ? 1 : 0;
    }
    EXPECT_EQ(starts, 21u) << "20 at the first run, one refused";
}

// The run that records reads every block its time budget allows; what it
// could not read it says, and those blocks stay unverified until --accept.
TEST(ContentRunTest, RecordingCutShortByTheTimeBudgetSaysHowFarItGot) {
    Sim s(kProgram + "answer-delay 100\n");
    Arguments arguments{"--dialect=nagios", "--program", "--content", "--timeout=8", kProfileName};
    const ProcessResult result = s.base.Run(arguments);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    const std::regex entry(R"(Program: content of ([0-9]+) of 20 blocks read \(the run's time budget ran out\): the )"
                           R"(baseline records the hashes of these; the others count as not verified until )"
                           R"(--program --content --accept reads them \(raise --timeout, e\.g\. --timeout=120\))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.out, match, entry)) << result.out;
    const int read = std::stoi(match[1]);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 20);
    s.plc.Reconfigure(kProgram);
    const Plugin next = RunContent(s.base);
    EXPECT_EQ(next.state, "WARNING") << next.whole;
    EXPECT_NE(
        next.whole.find("content not verified: " + std::to_string(20 - read) + " blocks without an accepted hash"),
        std::string::npos)
        << next.whole;
}

TEST(ContentRunTest, HeaderOnlyImageIsNotReadableAndNoAlarm) {
    Sim s(kProgram + "block FB 2 image=header-only\n");
    const Plugin first = RunContent(s.base);
    EXPECT_EQ(first.state, "OK") << first.whole;
    EXPECT_NE(first.message.find("content not readable: FB 2"), std::string::npos) << first.message;
    EXPECT_EQ(ReadFileBytes(s.base.Dir() / kBaselineName).find("FB 2 list-flags=22 language=1 flags=01 checksum=") !=
                  std::string::npos,
              true);
    const Plugin second = RunContent(s.base);
    EXPECT_EQ(second.state, "OK") << second.whole;
    EXPECT_EQ(second.values.at("content_verified"), 19);
    EXPECT_NE(second.message.find("content not readable: FB 2"), std::string::npos) << second.message;
    // Every block header-only: nothing could be compared.
    std::string allWithheld = kProgram;
    for (const char* line : {"block OB 1 ", "blocks FB 1-4 ", "blocks FC 1-10 ", "blocks DB 1-4 ", "block SDB 0 "}) {
        allWithheld = Replaced(allWithheld, line, std::string(line) + "image=header-only ");
    }
    Sim none(allWithheld);
    const Plugin noBody = RunContent(none.base);
    EXPECT_EQ(noBody.state, "WARNING") << noBody.whole;
    EXPECT_NE(noBody.whole.find("no block's content could be read"), std::string::npos) << noBody.whole;
}

// An older baseline without hashes reads as before: the program watch's
// alarms unchanged, every block counted as not verified until --accept.
TEST(ContentRunTest, BaselineWithoutHashesWarnsUntilAccept) {
    Sim s(kProgram);
    ASSERT_EQ(s.base.Run({"--program", kProfileName}).exitCode, 0);
    EXPECT_NE(ReadFileBytes(s.base.Dir() / kBaselineName).find("\r\nformat=2\r\n"), std::string::npos);
    const Plugin run = RunContent(s.base);
    EXPECT_EQ(run.state, "WARNING") << run.whole;
    EXPECT_NE(run.whole.find("20 blocks without an accepted hash (run --program --content --accept)"),
              std::string::npos)
        << run.whole;
    EXPECT_EQ(s.plc.CountersAfterConnectionsEnded().uploads_started, 0);
    ASSERT_EQ(RunContent(s.base, {"--accept"}).state, "OK");
    EXPECT_EQ(RunContent(s.base).state, "OK");
}

TEST(ContentRunTest, EveryDialectShowsTheChannels) {
    Sim s(kProgram);
    ASSERT_EQ(RunContent(s.base).state, "OK");
    const struct {
        const char* option;
        std::vector<std::string> shown;
    } dialects[] = {
        {"--dialect=xml",
         {"<Channel>Content Changed</Channel>", "<LimitErrorMsg>Block content changed since baseline</LimitErrorMsg>",
          "<Channel>Content Verified</Channel>", "<Channel>Oldest Verification</Channel>",
          "<Channel>Content Read Time</Channel>"}},
        // The statistic dialect writes ten channels at most, as it always has:
        // the eleventh, Content Read Time, is counted but not written.
        {"--dialect=statistic",
         {"Message.Content_Changed: Content Changed (Blocks)", "Statistic.Content_Verified: 20",
          "Message.Oldest_Verification: Oldest Verification (min)\r\nStatistic.Oldest_Verification: 0\r\n\r\n# "}},
        {"--dialect=context",
         {"ConText.Content_Changed 0, <Content Changed (Blocks)>", "ConText.Content_Verified 20, ",
          "ConText.Oldest_Verification 0, <Oldest Verification (min)>", "ConText.Content_Read_Time "}},
        {"--dialect=nagios",
         {" content_changed=0;;0;0;", " content_verified=20;;;0;", " oldest_verification=0;;;0;",
          " content_read_time="}},
    };
    for (const auto& dialect : dialects) {
        const ProcessResult result = s.base.Run({dialect.option, "--program", "--content", kProfileName});
        EXPECT_EQ(result.exitCode, 0) << dialect.option;
        for (const std::string& text : dialect.shown) {
            EXPECT_NE(result.out.find(text), std::string::npos) << dialect.option << ": " << text << "\n" << result.out;
        }
        // After the program watch's seven; the program's message in the
        // documents' own form.
        EXPECT_LT(result.out.find("Read Time"), result.out.find("Content Changed")) << dialect.option;
        const bool plugin = std::string(dialect.option) == "--dialect=nagios";
        EXPECT_NE(result.out.find(plugin ? "no changes, 20 blocks - content verified: 20 blocks"
                                         : "no changes, 20 blocks; content verified: 20 blocks"),
                  std::string::npos)
            << result.out;
    }
}

TEST(ContentRunTest, OptionsAreChecked) {
    SensorBase base;
    const struct {
        Arguments arguments;
        std::string text;
    } cases[] = {
        {{"--content", "X.Prf"}, "Option --content needs --program (use --program --content)"},
        {{"--posture", "--content", "X.Prf", "DB=1,"}, "Option --content needs --program"},
        {{"--program", "--content-budget=5", "X.Prf"}, "Option --content-budget needs --content"},
        {{"--program", "--content", "--content-budget=0", "X.Prf"}, "Invalid content budget \"0\""},
        {{"--program", "--content", "--content-budget=x", "X.Prf"}, "Invalid content budget \"x\""},
    };
    for (const auto& c : cases) {
        Arguments arguments = {"--dialect=nagios"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = base.Run(arguments);
        EXPECT_NE(result.out.find(c.text), std::string::npos) << result.out;
        EXPECT_EQ(result.exitCode, 3) << result.out;
    }
}

// 300 blocks of the sizes of a real program (17 user blocks of the public
// captures, 102 to 10 486 bytes, in turn) at PDU 240: about 3 250 round
// trips, so a pass at the default budget of 1 000 takes four runs.
std::string RealSizeMix() {
    const int sizes[] = {102, 102, 126, 140, 144, 166, 186, 216, 332, 334, 398, 500, 1094, 3004, 5364, 8960, 10486};
    std::string config;
    for (int i = 0; i < 300; ++i) {
        const int size = sizes[i % std::size(sizes)];
        config += "block FC " + std::to_string(i + 1) + " mc7=" + std::to_string(size - 72 - 20) +
                  " sbb=20 load=" + std::to_string(size) + "\n";
    }
    return config;
}

TEST(ContentRunTest, FullPassOver300BlocksOfTheRealSizeMixTakesFourRuns) {
    Sim s(RealSizeMix());
    const Plugin first = RunContent(s.base);
    ASSERT_EQ(first.state, "OK") << first.whole;
    EXPECT_EQ(first.values.at("content_verified"), 300);
    long verified = 0;
    int runs = 0;
    while (verified < 300 && runs < 10) {
        const Plugin run = RunContent(s.base);
        EXPECT_EQ(run.state, "OK") << run.whole;
        verified += run.values.at("content_verified");
        ++runs;
    }
    EXPECT_GE(verified, 300) << "every block in the pass";
    EXPECT_EQ(runs, 4);
}

}  // namespace
}  // namespace vondrik::test
