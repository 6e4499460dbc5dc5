#include "checks/web_health_events.h"

#include <algorithm>

namespace vondrik {

namespace {

WebTime Later(const WebTime& time, std::int64_t nanoseconds) {
    constexpr std::int64_t kSecond = 1000000000;
    const std::int64_t total = std::int64_t{time.nanoseconds} + std::max<std::int64_t>(nanoseconds, 0);
    return {time.seconds + total / kSecond, static_cast<std::uint32_t>(total % kSecond)};
}

}  // namespace

std::vector<WebDiagnosticEntry> NewestFirst(std::vector<WebDiagnosticEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WebDiagnosticEntry& a, const WebDiagnosticEntry& b) { return a.time > b.time; });
    return entries;
}

WebOwnLogins OwnLoginsOf(const WebDiagnosticsState* last, const std::optional<WebOwnSession>& session) {
    WebOwnLogins own;
    if (last) {
        own.loginEvent = last->loginEvent;
        own.sessions = last->ownSessions;
    }
    if (!session) return own;
    if (!session->newestAfterLogin) {
        own.note = "no entry after the login: nothing learned, this session's entries not left out";
        return own;
    }
    const WebDiagnosticEntry& candidate = *session->newestAfterLogin;
    const WebEventIdentity identity = IdentityOf(candidate);
    const std::string shown = WebEventText(identity.textlistId, identity.textId);
    // A login's entry is a coming event written during this run: newer than
    // anything the last run saw.
    const bool newNow = !last || !last->entriesRecorded || !last->newestTime || candidate.time > *last->newestTime;
    if (!candidate.incoming || !newNow) {
        own.note = "the newest entry after the login (" + shown +
                   ") is no new incoming entry: this session's entries not left out";
        return own;
    }
    if (!own.loginEvent) {
        own.loginEvent = identity;
        own.note = "login event learned: " + shown;
    } else if (*own.loginEvent != identity) {
        own.note = "the newest entry after the login is " + shown + ", not the login event " +
                   WebEventText(own.loginEvent->textlistId, own.loginEvent->textId) +
                   ": this session's entries not left out";
        return own;
    }
    const WebTime readsEnded =
        session->readsEnded && *session->readsEnded > candidate.time ? *session->readsEnded : candidate.time;
    own.sessions.push_back({candidate.time, Later(readsEnded, session->untilLogoutNanoseconds)});
    if (own.note.empty()) own.note = "own session from " + WebTimeText(candidate.time);
    return own;
}

bool IsOwnEntry(const WebDiagnosticEntry& entry, const WebOwnLogins& own) {
    if (!own.loginEvent || IdentityOf(entry) != *own.loginEvent || !entry.incoming) return false;
    return std::any_of(own.sessions.begin(), own.sessions.end(),
                       [&entry](const WebOwnSpan& span) { return span.start <= entry.time && entry.time <= span.end; });
}

WebNewEntries WebEntriesAfter(const std::vector<WebDiagnosticEntry>& newestFirst, std::uint64_t countCurrent,
                              const WebDiagnosticsState* last, const WebOwnLogins& own) {
    WebNewEntries result;
    if (!last || !last->entriesRecorded) return result;
    result.basis = WebNewEntries::Basis::Compared;
    std::vector<WebDiagnosticEntry> fresh;
    for (const WebDiagnosticEntry& entry : newestFirst) {
        const bool isNew =
            !last->newestTime || entry.time > *last->newestTime ||
            (entry.time == *last->newestTime && std::find(last->newestEntries.begin(), last->newestEntries.end(),
                                                          WebEntryKey(entry)) == last->newestEntries.end());
        if (isNew) fresh.push_back(entry);
    }
    if (last->newestTime) {
        const bool older = !newestFirst.empty() && newestFirst.front().time < *last->newestTime;
        if (countCurrent < last->entryCount || older) {
            result.basis = WebNewEntries::Basis::Cleared;
        } else if (!newestFirst.empty() && newestFirst.back().time > *last->newestTime &&
                   countCurrent < last->entryCount + newestFirst.size()) {
            // Every entry is newer than what the last run saw, and the
            // buffer did not grow by all of them: some fell out unseen.
            result.basis = WebNewEntries::Basis::TurnedOver;
        }
    }
    for (WebDiagnosticEntry& entry : fresh) {
        (IsOwnEntry(entry, own) ? result.ownEntries : result.entries).push_back(std::move(entry));
    }
    return result;
}

WebDiagnosticsState WebStateOf(const std::vector<WebDiagnosticEntry>& newestFirst, std::uint64_t countCurrent,
                               const WebOwnLogins& own) {
    WebDiagnosticsState state;
    state.entryCount = countCurrent;
    if (!newestFirst.empty()) {
        state.newestTime = newestFirst.front().time;
        for (const WebDiagnosticEntry& entry : newestFirst) {
            if (entry.time != *state.newestTime) break;
            const std::string key = WebEntryKey(entry);
            if (std::find(state.newestEntries.begin(), state.newestEntries.end(), key) == state.newestEntries.end() &&
                state.newestEntries.size() < 64) {
                state.newestEntries.push_back(key);
            }
        }
    }
    state.loginEvent = own.loginEvent;
    for (const WebOwnSpan& span : own.sessions) {
        // A session that ended before the oldest entry the buffer holds can
        // leave nothing out any more.
        if (!newestFirst.empty() && span.end < newestFirst.back().time) continue;
        state.ownSessions.push_back(span);
    }
    if (state.ownSessions.size() > kRecordedOwnSessions) {
        state.ownSessions.erase(state.ownSessions.begin(),
                                state.ownSessions.end() - static_cast<std::ptrdiff_t>(kRecordedOwnSessions));
    }
    return state;
}

}  // namespace vondrik
