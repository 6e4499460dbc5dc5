// The result document: everything the monitoring system reads from standard
// output, in one of four dialects. The writer also keeps the run's error
// flag and counts the channels.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/plugin_line.h"

namespace vondrik {

enum class OutputDialect {
    Xml,        // the EXE/XML result format of the PRTG network monitor
    Statistic,  // "Message." and "Statistic." line pairs
    Context,    // "ConText." lines
    Nagios,     // one Nagios plugin line at the run's end, the state as exit code
};

// The channel name made safe for the line dialects: every " ", "/", "\", "[",
// "]", "*", "(", ")" and ":" becomes "_". Each replacement keeps the text
// before the character and at most 99 characters after it.
std::string ChannelKey(std::string_view name);

// text with "&", "<" and ">" written as entities, so that a description such
// as "Tank A&B" cannot break the XML document, and every control character
// below 0x20 other than TAB written as "?": no XML 1.0 document may hold them,
// and CR or LF cannot stand in a one-line value. Bytes from 0x80 on stay as
// they are: the writer makes its texts UTF-8 (AsUtf8) before.
std::string XmlEscaped(std::string_view text);

// text with NUL, CR and LF written as "?", so that a text inserted into a line
// of the line dialects cannot end that line or start another one.
std::string LineSafe(std::string_view text);
// The alarm limits of a channel, so that a monitor turns the channel red
// without any setup of its own: an error when the value lies below minError
// or above maxError. No limit set: the channel never alarms.
struct ChannelLimits {
    std::optional<long> minError;
    std::optional<long> maxError;
    // The monitor's text for a broken limit, such as "Program changed since baseline".
    std::string message;
    // The same, short, as the plugin line's first line names it among the
    // reasons for its state: "program changed".
    std::string reason;
    // The range the channel's values lie in, for monitors that want it stated
    // (the Nagios dialect's performance data): 0 to 1 for a 0/1 channel.
    long lowest = 0;
    long highest = 1;

    bool Any() const { return minError.has_value() || maxError.has_value(); }
    bool BrokenBy(long value) const { return (minError && value < *minError) || (maxError && value > *maxError); }
};

// One channel as a document shows it.
struct Channel {
    std::string name;
    // The performance-data label of the plugin line: lower snake case, no
    // blanks or punctuation ("cpu_running"); monitors store it as the metric
    // name, so it never changes. Empty: the name stands in.
    std::string label;
    std::string value;
    std::string unit;  // empty: no unit
    // The alarm limits the document states; none: the channel has none (a
    // 0/1 flag in the plugin line's range).
    std::optional<ChannelLimits> limits;
    // The id of a PRTG value lookup that names the channel's values
    // ("vondrik.mode.switch"); Xml only, empty: none.
    std::string valueLookup;
};

class ResultWriter {
public:
    // The dialect is fixed for the whole run. Each operation below adds its
    // lines to out's buffer; the ones that begin or end a document or stand
    // alone (WriteBareLine, WriteStandaloneError, WriteHeader,
    // WriteClosingError, WriteFooter, WritePluginLine) then flush it. A full
    // run so writes its document in two write calls: the header before the
    // run talks to the controller, the rest at the end. A failed write throws
    // UncaughtFailure. The Nagios dialect writes nothing until
    // WritePluginLine: it keeps the channels and the last text (message or
    // error) for that one line.
    explicit ResultWriter(OutputDialect dialect, std::FILE* out = stdout);

    OutputDialect Dialect() const { return dialect_; }
    std::FILE* Out() const { return out_; }

    // One line outside any document, the same in every dialect (the failed
    // trace start, the usage and version texts).
    void WriteBareLine(std::string_view text);
    // A complete error document for an error found before the header.
    void WriteStandaloneError(std::string_view text);
    void WriteHeader();
    // Counts the channel first; Statistic writes only the first ten of a run.
    // A channel with alarm limits: in Xml the limit elements (LimitMode,
    // LimitMinError, LimitMaxError, LimitErrorMsg) stand before the value;
    // the line dialects have no limits. The Nagios dialect gives the channel
    // its label, range and critical threshold, a long-output line, and a
    // broken limit's reason.
    void WriteChannel(const Channel& channel);
    // A channel without limits or label (the name stands in).
    void WriteChannel(std::string_view name, std::string_view value, std::string_view unit);
    void WriteChannel(std::string_view name, std::string_view value, std::string_view unit,
                      const ChannelLimits& limits);
    // What the Nagios dialect shows besides: a line of long output after the
    // channels (a change, a new event), and a reason for a state other than
    // OK that no channel's limit gives (a comparison not made). Nothing in
    // the other dialects.
    void WriteFinding(std::string_view text);
    void WriteReason(std::string_view text);
    // The next channel written carries PRTG's warning mark (Xml only: the
    // line dialects have none, and the plugin line says it by its state):
    // one is enough to set the sensor's state.
    void WarnInNextChannel() { warnInNextChannel_ = true; }
    // An error inside the open document; sets the error flag.
    void WriteErrorEntry(std::string_view text);
    // An error that closes the document (no footer follows); sets the error flag.
    void WriteClosingError(std::string_view text);
    // The closing message of a run without errors.
    void WriteMessage(std::string_view text);
    void WriteFooter();
    // The Nagios dialect's one line with the state the run ended in; nothing in
    // the other dialects, whose document is complete without it.
    void WritePluginLine(PluginState state);
    // True once WritePluginLine has begun writing: a failure after that must
    // not try the line again.
    bool PluginLineStarted() const { return pluginLineStarted_; }

    // True once a channel's value broke one of its limits.
    bool LimitBroken() const { return limitBroken_; }

    bool ErrorFlag() const { return errorFlag_; }
    void SetErrorFlag() { errorFlag_ = true; }
    int ChannelCount() const { return channelCount_; }

private:
    // Adds one line to out's buffer; Flush sends the buffer on.
    void Line(std::string_view text);
    void Flush();
    // The text as it goes into a document of this dialect: XmlEscaped in Xml,
    // LineSafe in the line dialects.
    std::string Inserted(std::string_view text) const;
    void XmlErrorLines(std::string_view text);
    void XmlChannel(const Channel& channel);
    void PluginChannel(const Channel& channel, bool broken);

    OutputDialect dialect_;
    std::FILE* out_;
    bool errorFlag_ = false;
    int channelCount_ = 0;
    // Nagios: what the plugin output will carry.
    PluginOutput plugin_;
    bool pluginLineStarted_ = false;
    bool limitBroken_ = false;
    bool warnInNextChannel_ = false;
};

}  // namespace vondrik
