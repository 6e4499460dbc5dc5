// The interface every output dialect implements. A dialect renders what the
// run and the check hand it, in the order they hand it; ResultWriter (the
// run's one writer) keeps what is common to all of them (the error flag, the
// channel count, the warning mark) and never asks which dialect it drives.
// Each operation is pure virtual: a dialect that leaves one out cannot be
// made (its entry in the table of dialects fails to compile).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "checks/channel.h"
#include "checks/finding.h"
#include "report/plugin_line.h"

namespace vondrik {

// Standard output as a document dialect writes it: lines ended by CR LF,
// gathered in the stream's buffer and sent on by Flush. A failed write
// throws UncaughtFailure.
class DocumentOutput {
public:
    explicit DocumentOutput(std::FILE* out) : out_(out) {}

    void Line(std::string_view text);
    // Exactly the text, no line end added.
    void Text(std::string_view text);
    void Flush();
    std::FILE* File() const { return out_; }

private:
    std::FILE* out_;
};

// How the run hands a channel on: what ResultWriter found about it.
struct ChannelMarks {
    // The channel's value breaks its alarm limits.
    bool broken = false;
    // The channel's value lies in the admin's warning range (and breaks no
    // alarm limit).
    bool warned = false;
    // The channel carries the document's warning mark (a comparison not made).
    bool warning = false;
    // The channel's number in the run, from 1.
    int number = 0;
};

// The closing message of a run without errors, and how the plugin line says
// it when it must read otherwise there (empty: text).
struct ClosingText {
    std::string text;
    std::string pluginText;
};

// The controller a run reaches, as the profile and the options name it.
struct ControllerIdentity {
    std::string address;
    // The controller type as the profile gives it ("S7 - 300", "LOGO").
    std::string type;
    // Rack and slot; none for a controller reached by TSAPs (a LOGO!).
    std::optional<std::int32_t> rack;
    std::optional<std::int32_t> slot;
    std::string description;
    // The order number the controller gave, where the check read it.
    std::optional<std::string> orderNumber;
};

// What a run checks and where, as far as the run knows it yet.
struct RunSubject {
    // "flags", "posture", "program" or "health".
    std::string check;
    // None until the run has read the profile's connection settings.
    std::optional<ControllerIdentity> controller;
};

class DialectWriter {
public:
    virtual ~DialectWriter() = default;

    // What the run checks and where, each time the run knows more of it
    // (the last one counts), for dialects whose document names them.
    virtual void Subject(const RunSubject& subject) = 0;

    // A complete error document for an error found before the header.
    virtual void StandaloneError(std::string_view text) = 0;
    // An option the run refuses, or a -C directory it cannot use: an error
    // found before any document, as the dialect answers it.
    virtual void RejectedOption(std::string_view text) = 0;
    // The trace file could not be started: the text outside any document, or
    // as the dialect's one line carries it.
    virtual void FailedTraceStart(std::string_view text) = 0;
    virtual void Header() = 0;
    virtual void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) = 0;
    // The connection failed: text is the error entry, tried the endpoint the
    // run tried (for dialects whose reader sees no trace).
    virtual void ConnectionError(std::string_view text, std::string_view tried) = 0;
    // A change or a new event: its line, and the same as data; a reason for
    // a state other than OK that no channel's limit gives.
    virtual void Finding(const vondrik::Finding& finding) = 0;
    virtual void Reason(std::string_view text) = 0;
    // An error inside the open document.
    virtual void ErrorEntry(std::string_view text) = 0;
    // A problem with a kept file in a run whose reading stands: text is the
    // full form, reason the short one. Returns true when it stands as an
    // error entry of its own (the closing message then gives way, as to
    // every error entry).
    virtual bool FileProblem(std::string_view text, std::string_view reason) = 0;
    // An error that closes the document (no footer follows).
    virtual void ClosingError(std::string_view text) = 0;
    virtual void Message(const ClosingText& message) = 0;
    virtual void Footer() = 0;
    // The run is over, in state: the dialect writes what it still owes and
    // says the exit code (documentExitCode for dialects whose document
    // carries the state).
    virtual int Finish(PluginState state, int documentExitCode) = 0;
    // After an uncaught failure (message) in a run that would end in state:
    // the exit code of a dialect that still says it, once it has said it;
    // none when the process ends with 1. May throw UncaughtFailure.
    virtual std::optional<int> AfterUncaughtFailure(std::string_view message, PluginState state) = 0;
};

}  // namespace vondrik
