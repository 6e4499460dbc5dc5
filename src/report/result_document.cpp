#include "report/result_document.h"

#include "common/checked_output.h"
#include "common/integer_conversion.h"
#include "common/text.h"

namespace vondrik {

namespace {

constexpr int kStatisticChannelLimit = 10;
constexpr std::string_view kStandardOutput = "standard output";

// Every channel of a run is a 0/1 flag.
constexpr std::string_view kChannelMin = "0";
constexpr std::string_view kChannelMax = "1";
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
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += IsForbiddenInXml(c) ? kReplacement : c;
        }
    }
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
    return dialect_ == OutputDialect::Xml ? XmlEscaped(text) : LineSafe(text);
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
        pluginText_ = text;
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
    ++channelCount_;
    const std::string shownName = Inserted(name);
    const std::string shownValue = Inserted(value);
    const std::string shownUnit = Inserted(unit);
    switch (dialect_) {
        case OutputDialect::Xml:
            Line("");
            Line("<Result><Channel>" + shownName + "</Channel>");
            if (!unit.empty()) {
                Line("<Unit>Custom</Unit>");
                Line("<CustomUnit>" + shownUnit + "</CustomUnit>");
            }
            Line("<Value>" + shownValue + "</Value></Result>");
            break;
        case OutputDialect::Statistic:
            if (channelCount_ > kStatisticChannelLimit) return;
            Line("Message." + ChannelKey(shownName) + ": " + shownName + " (" + UnitOrHash(shownUnit) + ")");
            Line("Statistic." + ChannelKey(shownName) + ": " + shownValue);
            Line("");
            break;
        case OutputDialect::Context:
            Line("ConText." + ChannelKey(shownName) + " " + shownValue + ", <" + shownName + " (" +
                 UnitOrHash(shownUnit) + ")>");
            break;
        case OutputDialect::Nagios:
            perfdata_.push_back(
                {std::string(name), std::string(value), std::string(kChannelMin), std::string(kChannelMax)});
            break;
    }
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value, std::string_view unit,
                                const ChannelLimits& limits) {
    const std::optional<long> number = NumberOf<long>(value);
    if (number && limits.BrokenBy(*number)) limitBroken_ = true;
    if (dialect_ == OutputDialect::Nagios) {
        ++channelCount_;
        perfdata_.push_back(
            {std::string(name), std::string(value), std::to_string(limits.lowest), std::to_string(limits.highest)});
        return;
    }
    if (dialect_ != OutputDialect::Xml || !limits.Any()) {
        WriteChannel(name, value, unit);
        return;
    }
    ++channelCount_;
    Line("");
    Line("<Result><Channel>" + Inserted(name) + "</Channel>");
    if (!unit.empty()) {
        Line("<Unit>Custom</Unit>");
        Line("<CustomUnit>" + Inserted(unit) + "</CustomUnit>");
    }
    Line("<LimitMode>1</LimitMode>");
    if (limits.minError) Line("<LimitMinError>" + std::to_string(*limits.minError) + "</LimitMinError>");
    if (limits.maxError) Line("<LimitMaxError>" + std::to_string(*limits.maxError) + "</LimitMaxError>");
    if (!limits.message.empty()) Line("<LimitErrorMsg>" + Inserted(limits.message) + "</LimitErrorMsg>");
    Line("<Value>" + Inserted(value) + "</Value></Result>");
}

void ResultWriter::WriteErrorEntry(std::string_view text) {
    errorFlag_ = true;
    if (dialect_ == OutputDialect::Nagios) {
        pluginText_ = text;
    } else if (dialect_ == OutputDialect::Xml) {
        XmlErrorLines(text);
    } else {
        Line("# Error: " + Inserted(Trim(text)));
    }
}

void ResultWriter::WriteClosingError(std::string_view text) {
    errorFlag_ = true;
    if (dialect_ == OutputDialect::Nagios) {
        pluginText_ = text;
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
        pluginText_ = text;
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
    // Plugins end their line with a line feed alone.
    WriteChecked(out_, PluginLine(state, pluginText_, perfdata_) + "\n", "standard output");
    FlushChecked(out_, "standard output");
}

}  // namespace vondrik
