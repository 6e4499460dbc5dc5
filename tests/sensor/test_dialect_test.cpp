// A dialect of the test tree's own, outside the table of dialects: it renders
// what the run hands it as tagged lines. Every check of the run's table runs
// (its own function over a scripted controller, as the run calls it) and its
// result goes through the run's one way of writing a result
// (WriteCheckResult) into it, with nothing in the run changed; and every
// dialect of the table renders every case.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "checks/check_result.h"
#include "report/dialects.h"
#include "report/result_document.h"
#include "run/check_table.h"
#include "run/result_writing.h"
#include "scratch_dir.h"
#include "scripted_controller.h"

namespace vondrik {
namespace {

class TaggedDialect final : public DialectWriter {
public:
    explicit TaggedDialect(DocumentOutput& output) : output_(output) {}

    void StandaloneError(std::string_view text) override { Tag("standalone", text); }
    void RejectedOption(std::string_view text) override { Tag("rejected", text); }
    void FailedTraceStart(std::string_view text) override { Tag("trace failed", text); }
    void Subject(const RunSubject& subject) override { Tag("subject", subject.check); }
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
    void Finding(const vondrik::Finding& finding) override { Tag("finding", finding.text); }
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

// The controller's answers for a check's first run (stage 0) and for the
// runs after it (stage 1): a block, a posture, a program and a health
// reading that change between them, so that the later run finds what a
// check can find (changes, new events, broken limits).
void Script(test::ScriptedController& controller, CheckKind check, int stage) {
    switch (check) {
        case CheckKind::Flags:
        case CheckKind::Posture: {
            controller.block.info.flags = stage == 0 ? 0x01 : 0x21;
            controller.block.info.checksum = stage == 0 ? 0x1A2B : 0x3C4D;
            controller.posture.mode = CpuModeRecord{static_cast<std::uint8_t>(stage == 0 ? kCpuModeRun : 4), 0};
            controller.posture.modeOutcome.asked = true;
            ProtectionRecord protection;
            protection.validLevel = 1;
            protection.modeSwitch = 2;
            protection.programChecksums = {0x84, 0x01, 0xD6, static_cast<std::uint8_t>(stage == 0 ? 0xB2 : 0xC3)};
            controller.posture.protection = protection;
            controller.posture.protectionOutcome.asked = true;
            controller.posture.orderNumber = "6ES7 315-2EH14-0AB0";
            controller.posture.identificationOutcome.asked = true;
            return;
        }
        case CheckKind::Program: {
            ProgramListing& listing = controller.listing;
            listing.lists[0] = {{1, 0x22, 1}};
            listing.lists[2] = {{12, 0x22, 1}};
            if (stage == 1) listing.lists[3] = {{99, 0x22, 5}};
            listing.counts = {1, 0, 1, stage == 1 ? 1 : 0, 0, 0, 0};
            controller.reading = BlockReading{};
            for (const auto& [type, number] : {std::pair<std::size_t, std::uint16_t>{0, 1}, {2, 12}, {3, 99}}) {
                if (listing.lists[type].empty()) continue;
                BlockInformationRead read;
                read.typeIndex = type;
                read.number = number;
                read.info.checksum = number == 12 && stage == 1 ? 0x3C4D : 0x1A2B;
                controller.reading.reads.push_back(read);
            }
            controller.reading.finished = controller.reading.reads.size();
            return;
        }
        case CheckKind::Health:
        case CheckKind::HealthState:
        case CheckKind::HealthEvents: {
            ControllerHealth& health = controller.health;
            health.mode = CpuModeRecord{kCpuModeRun, 0};
            health.modeOutcome.asked = true;
            health.leds = std::vector<LedState>{{"SF", LedRole::Fault, stage == 1, false}};
            health.ledsOutcome.asked = true;
            // The cycle times not given: a comparison not made.
            health.cycleTimesOutcome = {true, std::nullopt, "error 0xD402"};
            health.diagnosticBuffer.emplace();
            for (int entry = stage == 1 ? 1 : 0; entry >= 0; --entry) {
                DiagnosticEntry item;
                item.identity.fill(static_cast<std::uint8_t>(entry + 1));
                item.time = EventTime{2026, 12, 15, 10, 41, 50 + entry, 0, 0};
                item.eventCode = "16#394" + std::to_string(entry);
                item.meaning = entry == 1 ? "module fault" : "STARTUP -> RUN";
                item.error = entry == 1;
                health.diagnosticBuffer->push_back(item);
            }
            health.diagnosticBufferOutcome.asked = true;
            return;
        }
    }
}

// One result of each check of the table, made by the check itself as a run
// makes it: the check's function from the table, over a controller that
// answers as scripted, after a first run that recorded its files.
struct CheckCase {
    std::string check;
    CheckResult result;
    std::string tagged;  // what the tagged dialect writes, lines joined by "\n"
};

// The later run; with laterOwner, recorded for another profile than the
// first (whose files it then must not use).
CheckResult SecondRun(const CheckEntry& entry, std::string_view laterOwner = "Press3.Prf") {
    const test::ScratchDir directory;
    test::ScriptedController controller;
    CheckResult result;
    for (const int stage : {0, 1}) {
        Script(controller, entry.kind, stage);
        test::ScriptedRun run(controller, directory);
        if (stage == 1) run.context.owner = std::string(laterOwner);
        if (entry.takesBlock) {
            run.context.block = SelectedBlock{"DB", 20};
            run.context.headline = "(SPS) Press 3 - Block-Info: DB=20 / Recipe data";
        }
        result = entry.run(run.context);
    }
    return result;
}

// What the tagged dialect writes for each check's later run. The program
// watch's read time is the time its reads took: written as N.
std::string TaggedOf(CheckKind check) {
    switch (check) {
        case CheckKind::Flags:
            return "channel: 1 flag0=0\nchannel: 2 flag1=0\nchannel: 3 flag2=1\nchannel: 4 flag3=0\n"
                   "channel: 5 flag4_non_retain=0\nchannel: 6 flag5=0\nchannel: 7 flag6_standard_block=0\n"
                   "channel: 8 flag7_linked=1\nmessage: (SPS) Press 3 - Block-Info: DB=20 / Recipe data | \n";
        case CheckKind::Posture:
            return "channel: 1 cpu_running=0 broken\nchannel: 2 mode_switch=2\nchannel: 3 protection_level=1\n"
                   "channel: 4 program_changed=1 broken\nchannel: 5 hardware_changed=0\n"
                   "channel: 6 block_changed=1 broken\nchannel: 7 block_know_how_protected=0\n"
                   "channel: 8 block_checksum=15437\nchannel: 9 protection_lowered=0\n"
                   "finding: program checksum 8401D6B2 -> 8401D6C3\nfinding: block checksum 1A2B -> 3C4D\n"
                   "message: (SPS) Press 3 - Block-Info: DB=20 / Recipe data - 6ES7 315-2EH14-0AB0 - STOP "
                   "(internal), switch RUN-P, protection level 1 - changed: program checksum 8401D6B2 -> 8401D6C3, "
                   "block checksum 1A2B -> "
                   "3C4D | \n";
        case CheckKind::Program:
            return "channel: 1 blocks=3\nchannel: 2 blocks_changed=1 broken\nchannel: 3 blocks_added=1 broken\n"
                   "channel: 4 blocks_removed=0\nchannel: 5 system_blocks_changed=0\n"
                   "channel: 6 know_how_protected_blocks=0\nchannel: 7 read_time=N\n"
                   "finding: changed: FC 12 (checksum 1A2B -> 3C4D)\nfinding: added: DB 99\n"
                   "message: (SPS) Press 3 - changed: FC 12 (checksum 1A2B -> 3C4D); added: DB 99 | (SPS) Press 3 "
                   "- changed: FC 12 (checksum 1A2B -> 3C4D) - added: DB 99\n";
        case CheckKind::Health:
            return "channel: 1 cpu_running=1 warning\nchannel: 2 fault_leds=1 broken\n"
                   "channel: 3 new_diagnostic_events=1\nchannel: 4 new_error_events=1 broken\n"
                   "reason: cycle time not checked\nfinding: 2026-12-15 10:41:51.000 module fault (16#3941)\n"
                   "message: (SPS) Press 3 - RUN, LEDs lit: SF - not given by the controller: cycle time (error "
                   "0xD402) - 1 new event: 2026-12-15 10:41:51.000 module fault (16#3941) | \n";
        case CheckKind::HealthState:
            return "channel: 1 cpu_running=1 warning\nchannel: 2 fault_leds=1 broken\n"
                   "reason: cycle time not checked\n"
                   "message: (SPS) Press 3 - RUN, LEDs lit: SF - not given by the controller: cycle time (error "
                   "0xD402) | \n";
        case CheckKind::HealthEvents:
            return "channel: 1 new_diagnostic_events=1\nchannel: 2 new_error_events=1 broken\n"
                   "finding: 2026-12-15 10:41:51.000 module fault (16#3941)\n"
                   "message: (SPS) Press 3 - 1 new event: 2026-12-15 10:41:51.000 module fault (16#3941) | \n";
    }
    return "";
}

// A program watch whose controller refuses to list its blocks: an error.
CheckResult RefusedListing() {
    const test::ScratchDir directory;
    test::ScriptedController controller;
    controller.listing.failure =
        ControllerFailure{ControllerFailureKind::RefusedByController, "SPS refused", "error 0xD241", 1};
    test::ScriptedRun run(controller, directory);
    return CheckOf(CheckKind::Program).run(run.context);
}

std::vector<CheckCase> CheckCases() {
    std::vector<CheckCase> cases;
    for (const CheckEntry& entry : Checks()) {
        const std::string name = entry.option.empty() ? "flags" : std::string(entry.option);
        cases.push_back({name, SecondRun(entry), TaggedOf(entry.kind)});
    }
    // A kept file the run must not use: recorded for another profile.
    cases.push_back({"--posture, baseline of another profile", SecondRun(CheckOf(CheckKind::Posture), "Other.Prf"),
                     "file: Posture baseline DIR/Press3.DB20.Baseline was recorded for Press3.Prf, not for Other.Prf "
                     "(two profiles or controllers share this file: give one profile another name, or delete it or "
                     "run with --accept) / posture baseline of another profile\n"
                     "channel: 1 cpu_running=0 broken\nchannel: 2 mode_switch=2\nchannel: 3 protection_level=1\n"
                     "channel: 4 block_know_how_protected=0\nchannel: 5 block_checksum=15437\n"
                     "message: (SPS) Press 3 - Block-Info: DB=20 / Recipe data - 6ES7 315-2EH14-0AB0 - STOP "
                     "(internal), switch RUN-P, protection level 1 - baseline not compared | \n"});
    cases.push_back({"--program, listing refused", RefusedListing(),
                     "error: Program: the controller does not list its blocks (error 0xD241)\n"});
    return cases;
}

// The text without CR, the read time as N and the run's directory as DIR.
std::string Comparable(std::string text) {
    std::erase(text, '\r');
    text = std::regex_replace(text, std::regex("read_time=[0-9]+"), "read_time=N");
    return std::regex_replace(text, std::regex("[^ ]*[/\\\\]Press3\\."), "DIR/Press3.");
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
        EXPECT_EQ(Comparable(output.Text()), "header: \n" + c.tagged + "footer: \nfinish: CRITICAL\n");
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
    EXPECT_EQ(Comparable(output.Text()),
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
    EXPECT_EQ(DialectNameList(), "xml, statistic, context, nagios or json");
    EXPECT_FALSE(DialectNamed("yaml").has_value());
}

}  // namespace
}  // namespace vondrik
