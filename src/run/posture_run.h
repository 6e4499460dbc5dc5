// The steps of a posture run after the block query: the baseline file read,
// recorded or compared, the posture channels written. The run sequence
// decides the order and the run's end.
#pragma once

#include <optional>
#include <string>

#include "plc/block_info.h"
#include "plc/controller_posture.h"
#include "report/result_document.h"
#include "report/trace_log.h"
#include "run/posture_reading.h"

namespace vondrik {

// The reading of a run and what became of the baseline.
struct PostureOutcome {
    PostureReading reading;
    // This run wrote the baseline (the first posture run, or --accept).
    bool baselineRecorded = false;
    // The error entry for a baseline that cannot be read or written; the run
    // then reports no channels.
    std::optional<std::string> error;
};

// Reads the baseline file at path and compares the reading with it; records
// the reading when there is no file yet or accept is set. A file that cannot
// be read or parsed is never replaced without accept. Traces the file's name
// and what became of it: recorded, unchanged, changed, unreadable.
PostureOutcome ApplyBaseline(const std::string& path, bool accept, const ControllerPosture& controller,
                             const BlockQuery& block, TraceLog& trace);

// The posture channels of the reading that have a value, in order, with their
// alarm limits.
void WritePostureChannels(ResultWriter& writer, const PostureReading& reading);

// Local time as the baseline file shows it: "2026-12-15 10:41:53".
std::string RecordingTime();

}  // namespace vondrik
