// Which diagnostic entries a web-route health run reports: each new entry
// once across runs, the sensor's own login entries never, another user's
// login always; and the state file that carries it from run to run.
#include <gtest/gtest.h>

#include "checks/web_health_events.h"

namespace vondrik {
namespace {

constexpr WebEventIdentity kLogin{0x13, 0x4003};
constexpr WebEventIdentity kFault{3, 26315};

WebTime At(std::int64_t second, std::uint32_t nanoseconds = 0) { return {1717398000 + second, nanoseconds}; }

WebDiagnosticEntry Entry(WebTime time, WebEventIdentity event, bool incoming = true) {
    WebDiagnosticEntry entry;
    entry.time = time;
    entry.timestamp = WebTimeStamp(time);
    entry.incoming = incoming;
    entry.textlistId = event.textlistId;
    entry.textId = event.textId;
    entry.shortText = "entry";
    return entry;
}

// A controller's buffer across runs, and the state a run leaves.
struct Runs {
    std::vector<WebDiagnosticEntry> buffer;
    std::optional<WebDiagnosticsState> state;

    // One run: with login (the controller writes its entry at loginAt)
    // or without; returns what it reports.
    WebNewEntries Run(std::optional<WebTime> loginAt) {
        std::optional<WebOwnSession> session;
        if (loginAt) {
            buffer.push_back(Entry(*loginAt, kLogin));
            session.emplace();
            session->newestAfterLogin = NewestFirst(buffer).front();
            session->readsEnded = Later(*loginAt, 1);
            session->untilLogoutNanoseconds = 2000000000;
        }
        const std::vector<WebDiagnosticEntry> newestFirst = NewestFirst(buffer);
        const WebDiagnosticsState* last = state ? &*state : nullptr;
        const WebOwnLogins own = OwnLoginsOf(last, session);
        WebNewEntries found = WebEntriesAfter(newestFirst, buffer.size(), last, own);
        std::string problem;
        // Through the file's text, as the next run reads it.
        state =
            ParseWebDiagnosticsState(FormatWebDiagnosticsState(WebStateOf(newestFirst, buffer.size(), own)), problem);
        EXPECT_TRUE(state) << problem;
        return found;
    }

    static WebTime Later(WebTime time, std::int64_t seconds) { return {time.seconds + seconds, time.nanoseconds}; }
};

TEST(WebHealthEvents, EachNewEntryIsReportedOnceWithoutLogin) {
    Runs runs;
    runs.buffer = {Entry(At(0), kFault), Entry(At(10), kFault, false)};
    EXPECT_EQ(runs.Run(std::nullopt).basis, WebNewEntries::Basis::StateRecorded);
    EXPECT_TRUE(runs.Run(std::nullopt).entries.empty());
    runs.buffer.push_back(Entry(At(20), kFault));
    // Two entries in one nanosecond: the second, seen later, is new too.
    runs.buffer.push_back(Entry(At(30, 5), kFault));
    WebNewEntries found = runs.Run(std::nullopt);
    ASSERT_EQ(found.entries.size(), 2u);
    EXPECT_EQ(found.entries[0].time, At(30, 5));  // newest first
    runs.buffer.push_back(Entry(At(30, 5), kFault, false));
    found = runs.Run(std::nullopt);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_FALSE(found.entries[0].incoming);
    EXPECT_TRUE(runs.Run(std::nullopt).entries.empty());
}

TEST(WebHealthEvents, OwnLoginsAreLeftOutAndOtherUsersLoginsStay) {
    Runs runs;
    runs.buffer = {Entry(At(0), kFault)};
    // The first run with login learns the login event from its own entry.
    EXPECT_EQ(runs.Run(At(100)).basis, WebNewEntries::Basis::StateRecorded);
    ASSERT_TRUE(runs.state->loginEvent);
    EXPECT_EQ(*runs.state->loginEvent, kLogin);
    for (int run = 1; run <= 5; ++run) {
        const WebNewEntries found = runs.Run(At(100 + 60 * run));
        EXPECT_TRUE(found.entries.empty()) << "run " << run;
        EXPECT_EQ(found.ownEntries.size(), 1u);
    }
    // Someone else logs in between two runs: the same event, outside every
    // own session, is reported.
    runs.buffer.push_back(Entry(At(420), kLogin));
    runs.buffer.push_back(Entry(At(421), kFault));
    const WebNewEntries found = runs.Run(At(460));
    ASSERT_EQ(found.entries.size(), 2u);
    EXPECT_EQ(found.entries[0].time, At(421));
    EXPECT_EQ(found.entries[1].time, At(420));
    EXPECT_EQ(found.ownEntries.size(), 1u);
    // And a run without login reports nothing more.
    EXPECT_TRUE(runs.Run(std::nullopt).entries.empty());
}

TEST(WebHealthEvents, AnEntryOfAnotherEventInsideTheOwnSessionIsReported) {
    Runs runs;
    runs.buffer = {Entry(At(0), kFault)};
    runs.Run(At(100));
    // A fault arises during the sensor's own session, just after its login.
    runs.buffer.push_back(Entry(At(160), kLogin));
    runs.buffer.push_back(Entry(At(160, 500), kFault));
    std::optional<WebOwnSession> session;
    session.emplace();
    session->newestAfterLogin = NewestFirst(runs.buffer).front();  // the fault, not the login
    session->readsEnded = At(161);
    const WebOwnLogins own = OwnLoginsOf(&*runs.state, session);
    EXPECT_NE(own.note.find("not the login event"), std::string::npos);
    const WebNewEntries found = WebEntriesAfter(NewestFirst(runs.buffer), runs.buffer.size(), &*runs.state, own);
    // No session was added for this run: its login entry is not recognised
    // as its own, so it is reported with the fault; nothing is made up.
    EXPECT_EQ(found.entries.size(), 2u);
    EXPECT_TRUE(found.ownEntries.empty());
}

TEST(WebHealthEvents, ALostOrClearedBufferIsSaid) {
    Runs runs;
    runs.buffer = {Entry(At(0), kFault), Entry(At(1), kFault)};
    runs.Run(std::nullopt);
    // Two new entries pushed both old ones out of a buffer of two.
    runs.buffer = {Entry(At(5), kFault), Entry(At(6), kFault)};
    WebNewEntries found = runs.Run(std::nullopt);
    EXPECT_EQ(found.basis, WebNewEntries::Basis::TurnedOver);
    EXPECT_EQ(found.entries.size(), 2u);
    // A memory reset: one entry, older than what was seen.
    runs.buffer = {Entry(At(2), kFault)};
    found = runs.Run(std::nullopt);
    EXPECT_EQ(found.basis, WebNewEntries::Basis::Cleared);
    EXPECT_TRUE(found.entries.empty());
}

TEST(WebHealthState, TheFileReadsBackAndRefusesWhatIsNoState) {
    WebDiagnosticsState state;
    state.recorded = "2026-12-15 10:41:53";
    state.recordedFor = "Press3.Prf (https)";
    state.newestTime = At(1, 55000000);
    state.newestEntries = {"2:16403:incoming", "3:26315:outgoing"};
    state.entryCount = 57;
    state.loginEvent = kLogin;
    state.ownSessions = {{At(100), At(103, 1)}, {At(160), At(163)}};
    std::string problem;
    const std::optional<WebDiagnosticsState> back = ParseWebDiagnosticsState(FormatWebDiagnosticsState(state), problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(*back, state);
    for (const char* bad : {
             "recorded=x\r\nnewest-time=yesterday\r\nnewest-entries=\r\nentry-count=1\r\n",
             "recorded=x\r\nnewest-time=\r\nnewest-entries=2:1:sideways\r\nentry-count=1\r\n",
             "recorded=x\r\nnewest-time=\r\nnewest-entries=\r\nentry-count=-1\r\n",
             "recorded=x\r\nnewest-time=\r\nnewest-entries=\r\nentry-count=1\r\nown-sessions=2024-06-03T07:00:01Z/"
             "2024-06-03T07:00:00Z\r\n",
             "recorded=x\r\nnewest-time=\r\nnewest-entries=\r\n",
         }) {
        EXPECT_FALSE(ParseWebDiagnosticsState(bad, problem)) << bad;
    }
}

}  // namespace
}  // namespace vondrik
