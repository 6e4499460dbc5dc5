#include "report/nagios_writer.h"

#include <vector>

namespace vondrik {

namespace {

// Every channel of a run is a 0/1 flag.
constexpr std::string_view kChannelMin = "0";
constexpr std::string_view kChannelMax = "1";
// The units that name what a value counts rather than measure it: the long
// output's line leaves them out ("Mode Switch: 2", not "2 Position").
constexpr std::string_view kCountingUnits[] = {"Set", "Position", "Level", "LEDs", "Events"};
// The channels' units that are units of measurement in the performance data
// (the guidelines' UOM), so that a monitor can normalise them; every other
// unit names what a value counts, which the performance data states without
// a unit.
constexpr std::string_view kPerfdataUnits[] = {"ms"};

std::string_view PerfdataUnit(std::string_view unit) {
    for (const std::string_view measured : kPerfdataUnits) {
        if (unit == measured) return measured;
    }
    return {};
}

// The critical range: the admin's, or the one of the channel's fixed limits.
std::string CriticalRange(const ChannelLimits& limits) {
    if (limits.critical) return limits.critical->Text();
    return ThresholdRange(limits.minError, limits.maxError);
}

bool ShowsUnitInLongOutput(std::string_view unit) {
    if (unit.empty()) return false;
    for (const std::string_view counting : kCountingUnits) {
        if (unit == counting) return false;
    }
    return true;
}

class NagiosWriter final : public DialectWriter {
public:
    explicit NagiosWriter(DocumentOutput& output) : output_(output) {}

    // The last text given (message or error) is the plugin line's text.
    void StandaloneError(std::string_view text) override { plugin_.SetText(text); }
    void RejectedOption(std::string_view text) override { plugin_.SetText(text); }
    void FailedTraceStart(std::string_view text) override { plugin_.SetText(text); }
    void Subject(const RunSubject&) override {}
    void Header() override {}
    void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) override;
    // The monitor's admin reads no trace, only this line: it names what the
    // run tried.
    void ConnectionError(std::string_view text, std::string_view tried) override {
        plugin_.SetText(std::string(text) + " (tried " + std::string(tried) + ")");
    }
    void Finding(const vondrik::Finding& finding) override { plugin_.AddFinding(finding.text); }
    void Reason(std::string_view text) override { plugin_.AddReason(text); }
    void ErrorEntry(std::string_view text) override { plugin_.SetText(text); }
    // A reason of its own, named after every other reason, and its text
    // follows the message, so that the first line names both what the
    // reading found and what became of the file.
    bool FileProblem(std::string_view text, std::string_view reason) override {
        fileProblems_.push_back({std::string(text), std::string(reason)});
        return false;
    }
    void ClosingError(std::string_view text) override { plugin_.SetText(text); }
    void Message(const ClosingText& message) override {
        std::string text = message.pluginText.empty() ? message.text : message.pluginText;
        for (const FileProblemText& problem : fileProblems_) text += " - " + problem.text;
        plugin_.SetText(text);
    }
    void Footer() override {}
    int Finish(PluginState state, int) override;
    std::optional<int> AfterUncaughtFailure(std::string_view message, PluginState state) override {
        // A failure while writing the line itself: it is not tried again.
        if (lineStarted_) return std::nullopt;
        plugin_.SetText(message);
        return Finish(state, 1);
    }

private:
    struct FileProblemText {
        std::string text;
        std::string reason;
    };

    DocumentOutput& output_;
    PluginOutput plugin_;
    std::vector<FileProblemText> fileProblems_;
    bool lineStarted_ = false;
};

void NagiosWriter::Channel(const vondrik::Channel& channel, const ChannelMarks& marks) {
    PerfdataItem item;
    item.label = channel.label.empty() ? channel.name : channel.label;
    item.value = channel.value + std::string(PerfdataUnit(channel.unit));
    item.min = channel.limits ? std::to_string(channel.limits->lowest) : std::string(kChannelMin);
    if (!channel.limits) {
        item.max = kChannelMax;
    } else if (channel.limits->highest) {
        item.max = std::to_string(*channel.limits->highest);
    }
    if (channel.limits) {
        item.critical = CriticalRange(*channel.limits);
        if (channel.limits->warning) item.warning = channel.limits->warning->Text();
    }
    std::string line = channel.name + ": " + channel.value;
    if (ShowsUnitInLongOutput(channel.unit)) line += " " + channel.unit;
    if (marks.broken) {
        line += " (" + channel.limits->message + ")";
        plugin_.AddReason(channel.limits->reason.empty() ? channel.limits->message : channel.limits->reason);
    } else if (marks.warned) {
        line += " (" + channel.limits->warningMessage + ")";
        plugin_.AddReason(channel.limits->warningReason.empty() ? channel.limits->warningMessage
                                                                : channel.limits->warningReason);
    }
    plugin_.AddChannel(std::move(item), std::move(line));
}

int NagiosWriter::Finish(PluginState state, int) {
    for (const FileProblemText& problem : fileProblems_) plugin_.AddReason(problem.reason);
    fileProblems_.clear();
    lineStarted_ = true;
    // Plugins end their lines with a line feed alone.
    output_.Text(plugin_.Text(state));
    output_.Flush();
    return PluginExitCode(state);
}

}  // namespace

std::unique_ptr<DialectWriter> MakeNagiosWriter(DocumentOutput& output) {
    return std::make_unique<NagiosWriter>(output);
}

}  // namespace vondrik
