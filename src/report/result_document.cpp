/*
 * Passes a run's operations on to the dialect's writer and keeps the state that no dialect should
 * have to track. Channels are counted and judged against their limits here, so the dialect
 * receives finished marks. The error and limit flags only ever go from false to true, and every
 * write goes through the checked output functions.
 */
#include "report/result_document.h"

#include "common/checked_output.h"
#include "common/integer_conversion.h"

namespace vondrik {

namespace {

constexpr std::string_view kStandardOutput = "standard output";

}  // namespace

void DocumentOutput::Line(std::string_view text) {
    WriteChecked(out_, text, kStandardOutput);
    WriteChecked(out_, kLineEnd, kStandardOutput);
}

void DocumentOutput::Text(std::string_view text) { WriteChecked(out_, text, kStandardOutput); }

void DocumentOutput::Flush() { FlushChecked(out_, kStandardOutput); }

// The dialect's writer is built on output_, so output_ must stay declared before dialect_: members
// are initialised in the order of declaration.
ResultWriter::ResultWriter(OutputDialect dialect, std::FILE* out)
    : output_(out), dialect_(DialectOf(dialect).make(output_)) {}

ResultWriter::ResultWriter(WriterMaker make, std::FILE* out) : output_(out), dialect_(make(output_)) {}

void ResultWriter::WriteBareLine(std::string_view text) {
    output_.Line(text);
    output_.Flush();
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value, std::string_view unit) {
    WriteChannel(Channel{std::string(name), {}, std::string(value), std::string(unit), std::nullopt});
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value, std::string_view unit,
                                const ChannelLimits& limits) {
    WriteChannel(Channel{std::string(name), {}, std::string(value), std::string(unit), limits});
}

void ResultWriter::WriteChannel(const Channel& channel) {
    // Counted before the marks are set, so the first channel has number 1.
    ++channelCount_;
    const std::optional<long> number = NumberOf<long>(channel.value);
    ChannelMarks marks;
    // A value that yields no number is neither broken nor warned, whatever its limits.
    marks.broken = channel.limits && number && channel.limits->BrokenBy(*number);
    // Broken wins over warned, so a value in both ranges sets one mark only.
    marks.warned = !marks.broken && channel.limits && number && channel.limits->WarnedBy(*number);
    marks.warning = warnInNextChannel_;
    marks.number = channelCount_;
    if (marks.broken) limitBroken_ = true;
    if (marks.warned) limitWarned_ = true;
    // The request covers one channel; without this reset every later channel would carry the mark
    // too.
    warnInNextChannel_ = false;
    dialect_->Channel(channel, marks);
}

void ResultWriter::WriteOrderNumber(std::string_view orderNumber) {
    // Without a controller in the subject there is nothing to attach the number to, so the call
    // does nothing. Otherwise the whole subject is handed over again, not just the number.
    if (!subject_.controller) return;
    subject_.controller->orderNumber = std::string(orderNumber);
    dialect_->Subject(subject_);
}

void ResultWriter::WriteErrorEntry(std::string_view text) {
    errorFlag_ = true;
    dialect_->ErrorEntry(text);
}

void ResultWriter::WriteConnectionError(std::string_view text, std::string_view tried) {
    errorFlag_ = true;
    dialect_->ConnectionError(text, tried);
}

void ResultWriter::WriteFileProblem(std::string_view text, std::string_view reason) {
    // The dialect must be called in every case, since it does the writing; its answer says whether
    // the problem counts as an error entry.
    if (dialect_->FileProblem(text, reason)) errorFlag_ = true;
}

void ResultWriter::WriteClosingError(std::string_view text) {
    errorFlag_ = true;
    dialect_->ClosingError(text);
}

void ResultWriter::WriteMessage(const ClosingText& message) { dialect_->Message(message); }

}  // namespace vondrik
