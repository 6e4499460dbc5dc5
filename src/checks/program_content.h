// The content watch as a part of a program watch run: the content state
// locked and read, the bodies read between the baseline's reading and its
// recording (so that a recorded baseline carries their hashes), the state
// staged, and the channels, message parts and reasons the run adds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checks/check_context.h"
#include "checks/check_result.h"
#include "checks/content_watch.h"
#include "checks/kept_file_flow.h"
#include "checks/program_check.h"

namespace vondrik {

// "<fileStem>.Content.State".
std::string ContentStatePath(const CheckContext& context);

struct ContentStep {
    std::optional<ContentOutcome> outcome;
    bool recording = false;
    std::optional<KeptFileTrouble> stateTrouble;
};

// The hook ApplyProgramBaseline calls before it records; fills step.
BeforeRecording ContentBeforeRecording(const CheckContext& context, const std::vector<ProgramBlock>& blocks,
                                       ContentStep& step);

// Adds the four channels after the others, the message's content parts,
// the findings, the reasons and errors to result.
void AddContentResult(const ContentStep& step, std::string_view kindSeparator, CheckResult& result);

}  // namespace vondrik
