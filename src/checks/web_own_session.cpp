#include "checks/web_own_session.h"

#include "checks/health_check.h"
#include "checks/kept_file_flow.h"
#include "checks/web_health_events.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kStateKind{"Diagnostics state", "Diagnostics state", "diagnostics state", "",
                                  "the next health run may report this run's login"};

}  // namespace

void RecordOwnSession(const CheckContext& context, const std::optional<WebOwnSession>& session, CheckResult& result) {
    if (!session) return;
    const std::string path = DiagnosticsStatePath(context);
    KeptFileOpening<WebDiagnosticsState> opening =
        OpenKeptFile<WebDiagnosticsState>(kStateKind, path, context.owner, false, context.keptFiles, context.deadline,
                                          context.trace, ReadWebDiagnosticsStateFile);
    if (opening.trouble) {
        result.fileProblems.push_back({opening.trouble->text, opening.trouble->reason});
        return;
    }
    WebDiagnosticsState state;
    if (opening.recorded) {
        state = *opening.recorded;
    } else {
        state.entriesRecorded = false;
        state.recordedFor = context.owner;
    }
    const WebOwnLogins own = OwnLoginsOf(opening.recorded ? &*opening.recorded : nullptr, session);
    if (!own.note.empty()) context.trace.Trace("WEB Own login: " + own.note);
    state.loginEvent = own.loginEvent;
    state.ownSessions = own.sessions;
    if (state.ownSessions.size() > kRecordedOwnSessions) {
        state.ownSessions.erase(state.ownSessions.begin(),
                                state.ownSessions.end() - static_cast<std::ptrdiff_t>(kRecordedOwnSessions));
    }
    if (opening.recorded && state == *opening.recorded) return;
    state.recorded = RecordingTime();
    if (std::optional<KeptFileTrouble> trouble = RecordKeptFile(kStateKind, path, FormatWebDiagnosticsState(state),
                                                                context.keptFiles, context.trace, std::nullopt)) {
        result.fileProblems.push_back({trouble->text, trouble->reason});
    }
}

}  // namespace vondrik
