// A dialect of the test tree's own, outside the table of dialects: it renders
// what the run hands it as tagged lines. Every check's kind of result goes
// through the run's one way of writing a result (WriteCheckResult) into it,
// with nothing in the run changed; and every dialect of the table renders
// every case.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "captured_output.h"
#include "checks/check_result.h"
#include "checks/posture_reading.h"
#include "report/dialects.h"
#include "report/result_document.h"
#include "run/result_writing.h"

namespace vondrik {
namespace {

class TaggedDialect final : public DialectWriter {
public:
    explicit TaggedDialect(DocumentOutput& output) : output_(output) {}

    void StandaloneError(std::string_view text) override { Tag("standalone", text); }
    void RejectedOption(std::string_view text) override { Tag("rejected", text); }
    void FailedTraceStart(std::string_view text) override { Tag("trace failed", text); }
    void Header() override { Tag("header", ""); }
    void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) override {
        std::string text = std::to_string(marks.number) + " " + channel.label + "=" + channel.value;
        if (marks.broken) text += " broken";
        if (marks.warning) text += " warning";
        Tag("channel", text);
    }
    void ConnectionError(std::string_view text, std::string_view tried) override {
        Tag("connection", std::string(text) + " @" + std::string(tried));
    }
    void Finding(std::string_view text) override { Tag("finding", text); }
    void Reason(std::string_view text) override { Tag("reason", text); }
    void ErrorEntry(std::string_view text) override { Tag("error", text); }
    bool FileProblem(std::string_view text, std::string_view reason) override {
        Tag("file", std::string(text) + " / " + std::string(reason));
        return false;
    }
    void ClosingError(std::string_view text) override { Tag("closing error", text); }
    void Message(const ClosingText& message) override { Tag("message", message.text + " | " + message.pluginText); }
    void Footer() override { Tag("footer", ""); }
    int Finish(PluginState state, int) override {
        Tag("finish", PluginStateName(state));
        output_.Flush();
        return 40 + PluginExitCode(state);
    }
    std::optional<int> AfterUncaughtFailure(std::string_view message, PluginState state) override {
        Tag("failure", message);
        return Finish(state, 1);
    }

private:
    void Tag(std::string_view tag, std::string_view text) { output_.Line(std::string(tag) + ": " + std::string(text)); }

    DocumentOutput& output_;
};

std::unique_ptr<DialectWriter> MakeTaggedDialect(DocumentOutput& output) {
    return std::make_unique<TaggedDialect>(output);
}

ChannelLimits AboveZero(std::string message, std::string reason) {
    ChannelLimits limits;
    limits.maxError = 0;
    limits.message = std::move(message);
    limits.reason = std::move(reason);
    return limits;
}

// One result of each check's kind, with every part a result can hold.
struct CheckCase {
    std::string check;
    CheckResult result;
    std::string tagged;  // what the tagged dialect writes, lines joined by "\n"
};

std::vector<CheckCase> CheckCases() {
    std::vector<CheckCase> cases;
    {
        CheckResult flags;
        flags.channels.push_back({"Flag No 0: (No Info)", "", "1", "Set", std::nullopt});
        flags.channels.push_back({"Flag No 1: (No Info)", "", "0", "Set", std::nullopt});
        flags.message = "(SPS) Press 3 - Block-Info: DB=20,";
        cases.push_back(
            {"flags", flags, "channel: 1 =1\nchannel: 2 =0\nmessage: (SPS) Press 3 - Block-Info: DB=20, | \n"});
    }
    {
        PostureReading reading;
        reading.cpuRunning = 0;
        reading.programChanged = 1;
        CheckResult posture;
        for (const PostureChannel& channel : PostureChannels(reading)) {
            posture.channels.push_back({std::string(channel.name), std::string(channel.label),
                                        std::to_string(channel.value), std::string(channel.unit), channel.limits,
                                        channel.valueNames});
        }
        posture.findings.push_back("program checksum: 8401D6B2 -> 8401D6C3");
        posture.fileProblems.push_back({"Baseline P.Posture.DB20 not written: read-only", "baseline not written"});
        posture.message = "posture message";
        posture.pluginMessage = "posture plugin message";
        cases.push_back({"posture", posture,
                         "file: Baseline P.Posture.DB20 not written: read-only / baseline not written\n"
                         "channel: 1 cpu_running=0 broken\nchannel: 2 program_changed=1 broken\n"
                         "channel: 3 block_changed=0\nchannel: 4 block_know_how_protected=0\n"
                         "channel: 5 block_checksum=0\n"
                         "finding: program checksum: 8401D6B2 -> 8401D6C3\n"
                         "message: posture message | posture plugin message\n"});
    }
    {
        CheckResult program;
        program.channels.push_back({"Program Changed", "program_changed", "0", "", AboveZero("changed", "changed")});
        program.comparisonNotMade = true;
        program.notChecked.push_back("program not compared");
        program.errors.push_back({CheckErrorKind::Controller, "information refused for 84 of 84 blocks (0xD209)"});
        cases.push_back({"program", program,
                         "error: information refused for 84 of 84 blocks (0xD209)\n"
                         "channel: 1 program_changed=0 warning\nreason: program not compared\n"});
    }
    {
        CheckResult health;
        health.channels.push_back({"CPU Running", "cpu_running", "1", "Set", std::nullopt});
        health.channels.push_back({"New Events", "new_events", "2", "Events", AboveZero("new events", "new events")});
        health.comparisonNotMade = true;
        health.findings.push_back("event 1");
        health.findings.push_back("event 2");
        health.message = "health message";
        cases.push_back({"health", health,
                         "channel: 1 cpu_running=1 warning\nchannel: 2 new_events=2 broken\n"
                         "reason: comparison not made\nfinding: event 1\nfinding: event 2\n"
                         "message: health message | \n"});
    }
    return cases;
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(TestDialect, RendersEveryCheckThroughTheRunsOwnWriting) {
    for (const CheckCase& c : CheckCases()) {
        SCOPED_TRACE(c.check);
        const test::CapturedOutput output;
        ResultWriter writer(MakeTaggedDialect, output.File());
        writer.WriteHeader();
        WriteCheckResult(writer, c.result);
        writer.WriteFooter();
        const int exitCode = writer.Finish(PluginState::Critical, 0);
        EXPECT_EQ(exitCode, 42);
        EXPECT_EQ(WithoutCarriageReturns(output.Text()), "header: \n" + c.tagged + "footer: \nfinish: CRITICAL\n");
    }
}

TEST(TestDialect, RendersTheRunsOwnEnds) {
    const test::CapturedOutput output;
    ResultWriter writer(MakeTaggedDialect, output.File());
    writer.WriteRejectedOption("Unknown option \"-x\"");
    writer.WriteFailedTraceStart("* Trace-File failed...");
    writer.WriteStandaloneError("Error 1006: Profile P.Prf missing...");
    writer.WriteConnectionError("Unit Connection: SPS refused", "127.0.0.1:102");
    writer.WriteClosingError("Error 1007: Wrong Block-Type XX...");
    EXPECT_EQ(writer.AfterUncaughtFailure("unknown failure", PluginState::Unknown), 43);
    EXPECT_EQ(WithoutCarriageReturns(output.Text()),
              "rejected: Unknown option \"-x\"\ntrace failed: * Trace-File failed...\n"
              "standalone: Error 1006: Profile P.Prf missing...\n"
              "connection: Unit Connection: SPS refused @127.0.0.1:102\n"
              "closing error: Error 1007: Wrong Block-Type XX...\nfailure: unknown failure\nfinish: UNKNOWN\n");
    EXPECT_TRUE(writer.ErrorFlag());
}

// Every dialect of the table: named once, found by its name, and able to
// write every check's result and a run's end.
TEST(DialectTable, EveryDialectOnceAndEachRendersEveryCheck) {
    std::set<std::string_view> names;
    for (const DialectEntry& entry : Dialects()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_TRUE(names.insert(entry.name).second);
        EXPECT_EQ(DialectNamed(entry.name), entry.dialect);
        EXPECT_EQ(&DialectOf(entry.dialect), &entry);
        EXPECT_FALSE(entry.summary.empty());
        for (const CheckCase& c : CheckCases()) {
            SCOPED_TRACE(c.check);
            const test::CapturedOutput output;
            ResultWriter writer(entry.dialect, output.File());
            writer.WriteHeader();
            WriteCheckResult(writer, c.result);
            writer.WriteFooter();
            writer.Finish(PluginState::Warning, 0);
            EXPECT_FALSE(output.Text().empty());
        }
    }
    EXPECT_EQ(Dialects().front().dialect, OutputDialect::Xml);
    EXPECT_EQ(DialectNameList(), "xml, statistic, context or nagios");
    EXPECT_FALSE(DialectNamed("json").has_value());
}

}  // namespace
}  // namespace vondrik
