#include "report/result_document.h"

#include "common/checked_output.h"
#include "common/integer_conversion.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr int kStatisticChannelLimit = 10;
constexpr std::string_view kStandardOutput = "standard output";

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
// What stands in an inserted text for a byte that would break the document.
constexpr char kReplacement = '?';

// XML 1.0 admits no character below 0x20 but TAB, CR and LF, and a value is
// one line: these are the characters no XML document of ours may carry. DEL
// is allowed there and stays.
bool IsForbiddenInXml(char c) { return c != '\t' && static_cast<unsigned char>(c) < 0x20; }

std::string UnitOrHash(std::string_view unit) { return unit.empty() ? "#" : std::string(unit); }

}  // namespace

std::string ChannelKey(std::string_view name) {
    std::string key(name);
    for (const char unsafe : std::string_view(" /\\[]*():")) {
        const std::string character(1, unsafe);
        for (int position = Find(character, key); position > 0; position = Find(character, key)) {
            key = Sub(key, 1, position - 1) + "_" + Sub(key, position + 1, kMaxTextLength);
        }
    }
    return key;
}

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

std::string LineSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        if (c == '\0' || c == '\r' || c == '\n') c = kReplacement;
    }
    return safe;
}

ResultWriter::ResultWriter(OutputDialect dialect, std::FILE* out) : dialect_(dialect), out_(out) {}

void ResultWriter::Line(std::string_view text) {
    WriteChecked(out_, text, kStandardOutput);
    WriteChecked(out_, kLineEnd, kStandardOutput);
}

void ResultWriter::Flush() { FlushChecked(out_, kStandardOutput); }

std::string ResultWriter::Inserted(std::string_view text) const {
    return dialect_ == OutputDialect::Xml ? XmlEscaped(AsUtf8(text)) : LineSafe(text);
}

void ResultWriter::XmlErrorLines(std::string_view text) {
    Line("<Error>1</Error>");
    Line("<Text>" + Inserted(Trim(text)) + "</Text>");
    Line("");
}

// The header goes out on its own, before the run talks to the controller: a
// standard output that cannot be written to ends the run there, with nothing
// sent. The error entries, channels and message wait in the stream's buffer
// and go out with the footer or the closing error: the rest of the document
// in one write call (a document larger than the buffer in buffer-sized
// writes on the way, each checked like every other).

void ResultWriter::WriteBareLine(std::string_view text) {
    Line(text);
    Flush();
}

void ResultWriter::WriteStandaloneError(std::string_view text) {
    if (dialect_ == OutputDialect::Nagios) {
        plugin_.SetText(text);
        return;
    }
    if (dialect_ == OutputDialect::Xml) {
        Line("<Prtg>");
        Line("");
        XmlErrorLines(text);
        Line("</Prtg>");
    } else {
        Line(Inserted(text));
    }
    Flush();
}

void ResultWriter::WriteHeader() {
    if (dialect_ != OutputDialect::Xml) return;
    Line("");
    Line("<Prtg>");
    Flush();
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value, std::string_view unit) {
    WriteChannel(Channel{std::string(name), {}, std::string(value), std::string(unit), std::nullopt, {}});
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value, std::string_view unit,
                                const ChannelLimits& limits) {
    WriteChannel(Channel{std::string(name), {}, std::string(value), std::string(unit), limits, {}});
}

void ResultWriter::WriteChannel(const Channel& channel) {
    ++channelCount_;
    const std::optional<long> number = NumberOf<long>(channel.value);
    const bool broken = channel.limits && number && channel.limits->BrokenBy(*number);
    if (broken) limitBroken_ = true;
    switch (dialect_) {
        case OutputDialect::Xml: XmlChannel(channel); break;
        case OutputDialect::Statistic: {
            if (channelCount_ > kStatisticChannelLimit) return;
            const std::string shownName = Inserted(channel.name);
            Line("Message." + ChannelKey(shownName) + ": " + shownName + " (" + UnitOrHash(Inserted(channel.unit)) +
                 ")");
            Line("Statistic." + ChannelKey(shownName) + ": " + Inserted(channel.value));
            Line("");
            break;
        }
        case OutputDialect::Context: {
            const std::string shownName = Inserted(channel.name);
            Line("ConText." + ChannelKey(shownName) + " " + Inserted(channel.value) + ", <" + shownName + " (" +
                 UnitOrHash(Inserted(channel.unit)) + ")>");
            break;
        }
        case OutputDialect::Nagios: PluginChannel(channel, broken); return;
    }
}

void ResultWriter::XmlChannel(const Channel& channel) {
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
    if (!channel.valueLookup.empty()) line("<ValueLookup>", Inserted(channel.valueLookup), "</ValueLookup>");
    if (channel.limits && channel.limits->Any()) {
        const ChannelLimits& limits = *channel.limits;
        line("<LimitMode>1</LimitMode>");
        if (limits.minError) line("<LimitMinError>", std::to_string(*limits.minError), "</LimitMinError>");
        if (limits.maxError) line("<LimitMaxError>", std::to_string(*limits.maxError), "</LimitMaxError>");
        if (!limits.message.empty()) line("<LimitErrorMsg>", Inserted(limits.message), "</LimitErrorMsg>");
    }
    if (warnInNextChannel_) {
        warnInNextChannel_ = false;
        line("<Warning>1</Warning>");
    }
    line("<Value>", Inserted(channel.value), "</Value></Result>");
    WriteChecked(out_, lines, kStandardOutput);
}

void ResultWriter::PluginChannel(const Channel& channel, bool broken) {
    PerfdataItem item;
    item.label = channel.label.empty() ? channel.name : channel.label;
    item.value = channel.value;
    item.min = channel.limits ? std::to_string(channel.limits->lowest) : std::string(kChannelMin);
    item.max = channel.limits ? std::to_string(channel.limits->highest) : std::string(kChannelMax);
    if (channel.limits) item.critical = ThresholdRange(channel.limits->minError, channel.limits->maxError);
    std::string line = channel.name + ": " + channel.value;
    if (ShowsUnitInLongOutput(channel.unit)) line += " " + channel.unit;
    if (broken) {
        line += " (" + channel.limits->message + ")";
        plugin_.AddReason(channel.limits->reason.empty() ? channel.limits->message : channel.limits->reason);
    }
    plugin_.AddChannel(std::move(item), std::move(line));
}

void ResultWriter::WriteFinding(std::string_view text) {
    if (dialect_ == OutputDialect::Nagios) plugin_.AddFinding(text);
}

void ResultWriter::WriteReason(std::string_view text) {
    if (dialect_ == OutputDialect::Nagios) plugin_.AddReason(text);
}

void ResultWriter::WriteErrorEntry(std::string_view text) {
    errorFlag_ = true;
    if (dialect_ == OutputDialect::Nagios) {
        plugin_.SetText(text);
    } else if (dialect_ == OutputDialect::Xml) {
        XmlErrorLines(text);
    } else {
        Line("# Error: " + Inserted(Trim(text)));
    }
}

void ResultWriter::WriteClosingError(std::string_view text) {
    errorFlag_ = true;
    if (dialect_ == OutputDialect::Nagios) {
        plugin_.SetText(text);
    } else if (dialect_ == OutputDialect::Xml) {
        XmlErrorLines(text);
        Line("</Prtg>");
    } else {
        Line("# Error: " + Inserted(Trim(text)));
    }
    Flush();
}

void ResultWriter::WriteMessage(std::string_view text) {
    if (dialect_ == OutputDialect::Nagios) {
        plugin_.SetText(text);
    } else if (dialect_ == OutputDialect::Xml) {
        Line("");
        Line("<Text>" + Inserted(Trim(text)) + "</Text>");
    } else {
        Line("# " + Inserted(Trim(text)));
    }
}

void ResultWriter::WriteFooter() {
    if (dialect_ == OutputDialect::Nagios) return;
    if (dialect_ == OutputDialect::Xml) {
        Line("");
        Line("</Prtg>");
    }
    Line("");
    Flush();
}

void ResultWriter::WritePluginLine(PluginState state) {
    if (dialect_ != OutputDialect::Nagios) return;
    pluginLineStarted_ = true;
    // Plugins end their lines with a line feed alone.
    WriteChecked(out_, plugin_.Text(state), "standard output");
    FlushChecked(out_, "standard output");
}

}  // namespace vondrik
