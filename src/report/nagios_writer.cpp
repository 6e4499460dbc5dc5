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
    void Finding(std::string_view text) override { plugin_.AddFinding(text); }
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
    item.value = channel.value;
    item.min = channel.limits ? std::to_string(channel.limits->lowest) : std::string(kChannelMin);
    item.max = channel.limits ? std::to_string(channel.limits->highest) : std::string(kChannelMax);
    if (channel.limits) item.critical = ThresholdRange(channel.limits->minError, channel.limits->maxError);
    std::string line = channel.name + ": " + channel.value;
    if (ShowsUnitInLongOutput(channel.unit)) line += " " + channel.unit;
    if (marks.broken) {
        line += " (" + channel.limits->message + ")";
        plugin_.AddReason(channel.limits->reason.empty() ? channel.limits->message : channel.limits->reason);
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
