// Everything a kept file can hold, through each of its readers: the same
// bytes as a posture baseline, a program baseline, a content state and a
// diagnostics state.
// A reader gives a record or names its problem; a record it gives writes
// back to a text that reads as the same record; and a diagnostics state's
// entries, matched against themselves as a buffer, hold no new entry.
#include <string>
#include <string_view>
#include <vector>

#include "checks/content_state.h"
#include "checks/health_reading.h"
#include "checks/health_state.h"
#include "checks/posture_baseline.h"
#include "checks/program_baseline.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "plc/s7/health_lists.h"
#include "plc/s7/health_records.h"

namespace vondrik::fuzz {

int KeptFiles(Input input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::string problem;
    if (const std::optional<PostureBaseline> posture = ParseBaseline(text, problem)) {
        std::string again;
        FUZZ_CHECK(ParseBaseline(FormatBaseline(*posture), again) == posture);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    problem.clear();
    if (const std::optional<ProgramBaseline> program = ParseProgramBaseline(text, problem)) {
        std::string again;
        const std::string written = FormatProgramBaseline(*program);
        FUZZ_CHECK(ParseProgramBaseline(written, again) == program);
        FUZZ_CHECK(!ProgramBaselineTextProblem(written));
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    problem.clear();
    if (const std::optional<ContentState> content = ParseContentState(text, problem)) {
        std::string again;
        FUZZ_CHECK(ParseContentState(FormatContentState(*content), again) == content);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    problem.clear();
    if (const std::optional<DiagnosticsState> state = ParseDiagnosticsState(text, problem)) {
        std::string again;
        FUZZ_CHECK(ParseDiagnosticsState(FormatDiagnosticsState(*state, "a newest entry"), again) == state);
        std::vector<EntryIdentity> seen;
        std::vector<DiagnosticEntry> buffer;
        if (state->newestEntry) {
            seen.push_back(*state->newestEntry);
            seen.insert(seen.end(), state->olderEntries.begin(), state->olderEntries.end());
        }
        for (const EntryIdentity& bytes : seen) buffer.push_back(EntryOf(DecodeDiagnosticRecord(bytes)));
        const NewEntries none = EntriesAfter(buffer, seen, buffer.size());
        FUZZ_CHECK(none.basis == NewEntries::Basis::Compared && none.entries.empty());
        (void)RunsOldestFirst(buffer);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    return 0;
}

}  // namespace vondrik::fuzz
