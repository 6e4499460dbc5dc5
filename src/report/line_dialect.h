// What the two line dialects (statistic, context) share: every operation but
// the channel's own lines. They have no header, no limits and no warning
// mark; an error is a "# Error: " line and the message a "# " line.
#pragma once

#include <string>
#include <string_view>

#include "report/dialect_writer.h"

namespace vondrik {

// The channel name made safe for the line dialects: every " ", "/", "\", "[",
// "]", "*", "(", ")" and ":" becomes "_". Each replacement keeps the text
// before the character and at most 99 characters after it.
std::string ChannelKey(std::string_view name);

// text with NUL, CR and LF written as "?", so that a text inserted into a line
// of the line dialects cannot end that line or start another one.
std::string LineSafe(std::string_view text);

// The unit as the line dialects show it: "#" for none.
std::string UnitOrHash(std::string_view unit);

class LineDialectWriter : public DialectWriter {
public:
    explicit LineDialectWriter(DocumentOutput& output) : output_(output) {}

    void StandaloneError(std::string_view text) override;
    // As for an unknown option: the Xml error document, in every dialect
    // that is no plugin line.
    void RejectedOption(std::string_view text) override;
    void FailedTraceStart(std::string_view text) override;
    void Subject(const RunSubject&) override {}
    void Header() override {}
    void ConnectionError(std::string_view text, std::string_view) override { ErrorEntry(text); }
    void Finding(const vondrik::Finding&) override {}
    void Reason(std::string_view) override {}
    void ErrorEntry(std::string_view text) override;
    bool FileProblem(std::string_view text, std::string_view) override {
        ErrorEntry(text);
        return true;
    }
    void ClosingError(std::string_view text) override;
    void Message(const ClosingText& message) override;
    void Footer() override;
    int Finish(PluginState, int documentExitCode) override { return documentExitCode; }
    std::optional<int> AfterUncaughtFailure(std::string_view, PluginState) override { return std::nullopt; }

protected:
    DocumentOutput& output_;
};

}  // namespace vondrik
