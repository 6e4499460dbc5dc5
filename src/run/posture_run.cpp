/*
 * Settles whether a run's reading is recorded as the baseline or compared with the stored one,
 * then hands the reading on as channels. A first run and an accepted run both go through Record,
 * so they write the file the same way and differ only in the trace. Failures come back in the
 * outcome's error beside a default reading, so a caller must look at error before it uses the
 * reading.
 */
#include "run/posture_run.h"

#include <cstdio>

#include "common/date_time.h"

namespace vondrik {

namespace {

PostureOutcome Record(const std::string& path, const ControllerPosture& controller, const BlockQuery& block,
                      TraceLog& trace, std::string_view how) {
    PostureOutcome outcome;
    const std::optional<std::string> failure = WriteBaselineFile(path, BaselineOf(controller, block, RecordingTime()));
    // A set value means failure. Returning here keeps baselineRecorded false and the reading
    // unevaluated.
    if (failure) {
        trace.Trace("ZRN Baseline not written: " + *failure);
        outcome.error = "Posture baseline " + path + " not written: " + *failure;
        return outcome;
    }
    trace.Trace("ZRN Baseline recorded" + std::string(how));
    // The null baseline means no comparison: the file now holds this same state, so there is
    // nothing to differ from.
    outcome.reading = EvaluatePosture(controller, block, nullptr);
    outcome.baselineRecorded = true;
    return outcome;
}

}  // namespace

std::string RecordingTime() {
    const DateTime now = DateTime::LocalNow();
    // A four-digit year gives 19 characters plus the terminating null, so 32 bytes leave room to
    // spare.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.Year(), now.Month(), now.Day(), now.Hour(),
                  now.Minute(), now.Second());
    return text;
}

PostureOutcome ApplyBaseline(const std::string& path, bool accept, const ControllerPosture& controller,
                             const BlockQuery& block, TraceLog& trace) {
    trace.Trace("ZRN Baseline: " + path);
    // Accepting returns before the old file is read, so an unreadable baseline cannot block its
    // own replacement.
    if (accept) return Record(path, controller, block, trace, " (accepted)");
    const BaselineFile file = ReadBaselineFile(path);
    switch (file.status) {
        case BaselineFile::Status::Missing: return Record(path, controller, block, trace, "");
        case BaselineFile::Status::Unreadable: {
            trace.Trace("ZRN Baseline unreadable: " + file.problem);
            PostureOutcome outcome;
            outcome.error =
                "Posture baseline " + path + " unreadable: " + file.problem + " (delete it or run with --accept)";
            return outcome;
        }
        case BaselineFile::Status::Read: break;
    }
    PostureOutcome outcome;
    // Relies on Status::Read implying that baseline holds a value; the dereference does not check
    // it.
    outcome.reading = EvaluatePosture(controller, block, &*file.baseline);
    trace.Trace(outcome.reading.changes.empty()
                    ? "ZRN Baseline unchanged (recorded " + EscapedText(file.baseline->recorded) + ")"
                    : "ZRN Baseline changed: " + ChangesText(outcome.reading.changes));
    return outcome;
}

void WritePostureChannels(ResultWriter& writer, const PostureReading& reading) {
    for (const PostureChannel& channel : PostureChannels(reading)) {
        writer.WriteChannel(channel.name, std::to_string(channel.value), channel.unit, channel.limits);
    }
}

}  // namespace vondrik
