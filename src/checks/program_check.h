// The program watch: every block the controller lists, the information of
// every block of the user program read with several requests open at once,
// compared with the program baseline kept beside the profile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check_context.h"
#include "checks/check_result.h"
#include "checks/kept_file_flow.h"
#include "checks/program_baseline.h"
#include "checks/program_reading.h"
#include "common/trace_log.h"
#include "plc/block_listing.h"

namespace vondrik {

// The requests a program watch asks to have open at once. The controller
// grants what it can (S7-300s 1, S7-400s 2 in the captures seen); the
// library keeps to the grant.
inline constexpr std::int32_t kProgramParallelJobs = 4;

// "<fileStem>.Program.Baseline".
std::string ProgramBaselinePath(const CheckContext& context);

// The blocks of a complete listing and reading, sorted, each once: every
// listed block with its list entry (the first, for a block listed twice),
// each user block with its information or its refusal.
std::vector<ProgramBlock> ProgramBlocksOf(const ProgramListing& listing, const BlockReading& reading);

// The run's blocks against the baseline and what became of the file.
struct ProgramOutcome {
    ProgramComparison comparison;
    // This run wrote the baseline (the first program watch, or --accept).
    bool baselineRecorded = false;
    // A baseline that could not be locked, read or written: nothing compared.
    std::optional<KeptFileTrouble> trouble;
};

// Reads the baseline file at path and compares blocks with it; records
// blocks (for owner) when there is no file yet or accept is set. A file that
// cannot be read or parsed, or that was recorded for another owner, is never
// replaced without accept. The file is locked (within deadline) before it is
// read; a new baseline is staged in files, written once the document is out.
// Traces the file's name and what became of it.
// beforeRecording, when given, is called once the baseline was read and
// compared, before anything is recorded, with the accepted baseline's blocks
// (nullptr when this run records) and the comparison: the content hashes it
// returns are recorded with the blocks.
using BeforeRecording = std::function<std::map<BlockKey, Sha256Digest>(const std::vector<ProgramBlock>* accepted,
                                                                       const ProgramComparison& comparison)>;
ProgramOutcome ApplyProgramBaseline(const std::string& path, std::string_view owner, bool accept,
                                    const std::vector<ProgramBlock>& blocks, KeptFileCommit& files,
                                    const Deadline& deadline, TraceLog& trace,
                                    const BeforeRecording& beforeRecording = nullptr);

// The whole check. A controller that does not list its blocks (a LOGO!,
// never asked; a refusal) is a check that cannot be made; a reading the
// time budget or a lost connection cut short is an error entry saying how
// far it got, with nothing compared or written; so is a reading in which the
// controller refused every user block's information (a warning).
CheckResult RunProgramCheck(const CheckContext& context);

}  // namespace vondrik
