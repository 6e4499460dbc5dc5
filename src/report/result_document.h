// The result document: everything the monitoring system reads from standard
// output. ResultWriter is the run's one writer: it keeps what every dialect
// shares (the error flag, the channel count, a broken limit, the warning
// mark) and hands each operation to the writer of the run's dialect
// (dialects.h), never asking which one it is.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "checks/channel.h"
#include "checks/finding.h"
#include "report/dialect_writer.h"
#include "report/dialects.h"
#include "report/plugin_line.h"

namespace vondrik {

class ResultWriter {
public:
    // The dialect is fixed for the whole run. Each operation below adds its
    // lines to out's buffer; the ones that begin or end a document or stand
    // alone then flush it (the header before the run talks to the
    // controller, the rest at the end: a full run writes its document in two
    // write calls). A failed write throws UncaughtFailure.
    explicit ResultWriter(OutputDialect dialect, std::FILE* out = stdout);
    // A writer of a dialect outside the table (a test's own); make builds it
    // on this writer's output.
    using WriterMaker = std::unique_ptr<DialectWriter> (*)(DocumentOutput& output);
    ResultWriter(WriterMaker make, std::FILE* out);

    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // One line outside any document, the same in every dialect (the usage
    // and version texts).
    void WriteBareLine(std::string_view text);
    // What the run checks and where, each time it knows more (the last one
    // counts), for dialects whose document names them.
    void WriteSubject(const RunSubject& subject) {
        subject_ = subject;
        dialect_->Subject(subject_);
    }
    // The controller's order number, once the check has read it.
    void WriteOrderNumber(std::string_view orderNumber);
    // A complete error document for an error found before the header.
    void WriteStandaloneError(std::string_view text) { dialect_->StandaloneError(text); }
    // A refused option or -C directory.
    void WriteRejectedOption(std::string_view text) { dialect_->RejectedOption(text); }
    // "* Trace-File failed...".
    void WriteFailedTraceStart(std::string_view text) { dialect_->FailedTraceStart(text); }
    void WriteHeader() { dialect_->Header(); }
    // Counts the channel and notes a broken limit first.
    void WriteChannel(const Channel& channel);
    // A channel without limits or label (the name stands in).
    void WriteChannel(std::string_view name, std::string_view value, std::string_view unit);
    void WriteChannel(std::string_view name, std::string_view value, std::string_view unit,
                      const ChannelLimits& limits);
    // A line of long output after the channels (a change, a new event), and
    // a reason for a state other than OK that no channel's limit gives (a
    // comparison not made), where the dialect shows them.
    void WriteFinding(const Finding& finding) { dialect_->Finding(finding); }
    void WriteReason(std::string_view text) { dialect_->Reason(text); }
    // The next channel written carries the warning mark, where the dialect
    // has one: one is enough to set the sensor's state.
    void WarnInNextChannel() { warnInNextChannel_ = true; }
    // An error inside the open document; sets the error flag.
    void WriteErrorEntry(std::string_view text);
    // The connection failed; sets the error flag. tried: the endpoint tried.
    void WriteConnectionError(std::string_view text, std::string_view tried);
    // A problem with a kept file: text the full form, reason the short one.
    // Sets the error flag where it stands as an error entry of its own.
    void WriteFileProblem(std::string_view text, std::string_view reason);
    // An error that closes the document (no footer follows); sets the error flag.
    void WriteClosingError(std::string_view text);
    // The closing message of a run without errors.
    void WriteMessage(const ClosingText& message);
    void WriteMessage(std::string_view text) { WriteMessage(ClosingText{std::string(text), {}}); }
    void WriteFooter() { dialect_->Footer(); }
    // The run ended in state: the dialect writes what it still owes; returns
    // the exit code.
    int Finish(PluginState state, int documentExitCode) { return dialect_->Finish(state, documentExitCode); }
    // After an uncaught failure: the exit code of a dialect that still says
    // it; none when the process ends with 1.
    std::optional<int> AfterUncaughtFailure(std::string_view message, PluginState state) {
        return dialect_->AfterUncaughtFailure(message, state);
    }

    // True once a channel's value broke one of its limits.
    bool LimitBroken() const { return limitBroken_; }
    // True once a channel's value lay in its warning range.
    bool LimitWarned() const { return limitWarned_; }

    bool ErrorFlag() const { return errorFlag_; }
    void SetErrorFlag() { errorFlag_ = true; }
    int ChannelCount() const { return channelCount_; }

private:
    DocumentOutput output_;
    std::unique_ptr<DialectWriter> dialect_;
    RunSubject subject_;
    bool errorFlag_ = false;
    int channelCount_ = 0;
    bool limitBroken_ = false;
    bool limitWarned_ = false;
    bool warnInNextChannel_ = false;
};

}  // namespace vondrik
