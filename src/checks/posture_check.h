// The posture check: the selected block with its security field, then (not
// for a LOGO!) the controller's mode, protection and checksums, compared with
// the posture baseline kept beside the profile.
#pragma once

#include <optional>
#include <string>

#include "checks/check_context.h"
#include "checks/check_result.h"
#include "checks/kept_file_flow.h"
#include "checks/posture_reading.h"
#include "common/trace_log.h"
#include "plc/controller_posture.h"

namespace vondrik {

// The reading of a run and what became of the baseline.
struct PostureOutcome {
    PostureReading reading;
    // This run wrote the baseline (the first posture run, or --accept).
    bool baselineRecorded = false;
    // A baseline that could not be locked, read or written: the reading
    // stands uncompared.
    std::optional<KeptFileTrouble> trouble;
};

// Reads the baseline file at path and compares the reading with it; records
// the reading (for owner) when there is no file yet or accept is set. A file
// that cannot be read or parsed, or that was recorded for another owner, is
// never replaced without accept. The file is locked (within deadline) before
// it is read; a new baseline is staged in files, written once the document
// is out. Traces the file's name and what became of
// it: recorded, unchanged, changed, unreadable.
PostureOutcome ApplyBaseline(const std::string& path, std::string_view owner, bool accept,
                             const ControllerPosture& controller, const BlockInformation& block, KeptFileCommit& files,
                             const Deadline& deadline, TraceLog& trace);

// The posture baseline of the selected block: fileStem + ".DB20.Baseline".
std::string PostureBaselinePath(const CheckContext& context);

// The whole check. A refused block query is reported as in a flag run; a
// baseline that cannot be read or written is an error entry.
CheckResult RunPostureCheck(const CheckContext& context);

}  // namespace vondrik
