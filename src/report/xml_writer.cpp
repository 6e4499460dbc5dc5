#include "report/xml_writer.h"

#include "common/checked_output.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

// What stands in an inserted text for a byte that would break the document.
constexpr char kReplacement = '?';

// XML 1.0 admits no character below 0x20 but TAB, CR and LF, and a value is
// one line: these are the characters no XML document of ours may carry. DEL
// is allowed there and stays.
bool IsForbiddenInXml(char c) { return c != '\t' && static_cast<unsigned char>(c) < 0x20; }

std::string Inserted(std::string_view text) { return XmlEscaped(AsUtf8(text)); }

void ErrorLines(DocumentOutput& output, std::string_view text) {
    output.Line("<Error>1</Error>");
    output.Line("<Text>" + Inserted(Trim(text)) + "</Text>");
    output.Line("");
}

class XmlWriter final : public DialectWriter {
public:
    explicit XmlWriter(DocumentOutput& output) : output_(output) {}

    void StandaloneError(std::string_view text) override { WriteXmlErrorDocument(output_, text); }
    void RejectedOption(std::string_view text) override { WriteXmlErrorDocument(output_, text); }
    void FailedTraceStart(std::string_view text) override {
        output_.Line(text);
        output_.Flush();
    }
    void Subject(const RunSubject&) override {}
    void Header() override {
        output_.Line("");
        output_.Line("<Prtg>");
        output_.Flush();
    }
    void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) override;
    void ConnectionError(std::string_view text, std::string_view) override { ErrorLines(output_, text); }
    void Finding(const vondrik::Finding&) override {}
    void Reason(std::string_view) override {}
    void ErrorEntry(std::string_view text) override { ErrorLines(output_, text); }
    bool FileProblem(std::string_view text, std::string_view) override {
        ErrorLines(output_, text);
        return true;
    }
    void ClosingError(std::string_view text) override {
        ErrorLines(output_, text);
        output_.Line("</Prtg>");
        output_.Flush();
    }
    void Message(const ClosingText& message) override {
        output_.Line("");
        output_.Line("<Text>" + Inserted(Trim(message.text)) + "</Text>");
    }
    void Footer() override {
        output_.Line("");
        output_.Line("</Prtg>");
        output_.Line("");
        output_.Flush();
    }
    int Finish(PluginState, int documentExitCode) override { return documentExitCode; }
    std::optional<int> AfterUncaughtFailure(std::string_view, PluginState) override { return std::nullopt; }

private:
    DocumentOutput& output_;
};

// PRTG's limits alarm outside a range; a range that alarms inside ("@")
// has no such form and is refused on the command line for this dialect.
template <typename LineFunction>
void LimitLines(const ChannelLimits& limits, const LineFunction& line) {
    const std::optional<long> minError = limits.StatedMinError();
    const std::optional<long> maxError = limits.StatedMaxError();
    const bool warns = limits.warning && !limits.warning->inside;
    if (!minError && !maxError && !warns) return;
    line("<LimitMode>1</LimitMode>");
    if (minError) line("<LimitMinError>", std::to_string(*minError), "</LimitMinError>");
    if (maxError) line("<LimitMaxError>", std::to_string(*maxError), "</LimitMaxError>");
    if (warns && limits.warning->low)
        line("<LimitMinWarning>", std::to_string(*limits.warning->low), "</LimitMinWarning>");
    if (warns && limits.warning->high) {
        line("<LimitMaxWarning>", std::to_string(*limits.warning->high), "</LimitMaxWarning>");
    }
    if ((minError || maxError) && !limits.message.empty()) {
        line("<LimitErrorMsg>", Inserted(limits.message), "</LimitErrorMsg>");
    }
    if (warns && !limits.warningMessage.empty()) {
        line("<LimitWarningMsg>", Inserted(limits.warningMessage), "</LimitWarningMsg>");
    }
}

void XmlWriter::Channel(const vondrik::Channel& channel, const ChannelMarks& marks) {
    // The channel's lines gathered in one text and handed to the stream at
    // once: a document has many channels.
    std::string lines;
    lines.reserve(256);
    const auto line = [&lines](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        lines.append(a).append(b).append(c).append(kLineEnd);
    };
    line("");
    line("<Result><Channel>", Inserted(channel.name), "</Channel>");
    if (!channel.unit.empty()) {
        line("<Unit>Custom</Unit>");
        line("<CustomUnit>", Inserted(channel.unit), "</CustomUnit>");
    }
    const std::string_view lookup = PrtgValueLookup(channel.valueNames);
    // PRTG takes a channel's states either from its value lookup or from its
    // limits, never from both: a channel with a lookup states no limits (the
    // lookup says which values are errors).
    if (!lookup.empty()) {
        line("<ValueLookup>", Inserted(lookup), "</ValueLookup>");
    } else if (channel.limits && channel.limits->Any()) {
        LimitLines(*channel.limits, line);
    }
    if (marks.warning) line("<Warning>1</Warning>");
    line("<Value>", Inserted(channel.value), "</Value></Result>");
    output_.Text(lines);
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // The characters that stay as they are go over in runs, not one by one.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '&' && c != '<' && c != '>' && !IsForbiddenInXml(c)) continue;
        escaped.append(text.substr(kept, at - kept));
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += kReplacement;
        }
        kept = at + 1;
    }
    escaped.append(text.substr(kept));
    return escaped;
}

// The lookups shipped for PRTG.
std::string_view PrtgValueLookup(ValueNames names) {
    switch (names) {
        case ValueNames::None: break;
        case ValueNames::CpuRunning: return "vondrik.cpu.running";
        case ValueNames::ModeSwitch: return "vondrik.mode.switch";
        case ValueNames::ProtectionLevel: return "vondrik.protection.level";
    }
    return {};
}

void WriteXmlErrorDocument(DocumentOutput& output, std::string_view text) {
    output.Line("<Prtg>");
    output.Line("");
    ErrorLines(output, text);
    output.Line("</Prtg>");
    output.Flush();
}

std::unique_ptr<DialectWriter> MakeXmlWriter(DocumentOutput& output) { return std::make_unique<XmlWriter>(output); }

}  // namespace vondrik
