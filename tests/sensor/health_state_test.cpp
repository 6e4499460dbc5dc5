// The diagnostics state file: its exact text, the way back, and texts that
// are no state.
#include "checks/health_state.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace vondrik {
namespace {

// Turns hex text into an identity of fixed size. The array starts zeroed, so a shorter text would
// leave zeros at its end. The text may give at most kEntryIdentitySize bytes, because the copy
// runs to the end of the input; the entries used here give 20 bytes each.
std::array<std::uint8_t, kEntryIdentitySize> Entry(const char* hex) {
    const std::vector<std::uint8_t> bytes = test::FromHex(hex);
    std::array<std::uint8_t, kEntryIdentitySize> entry{};
    std::copy(bytes.begin(), bytes.end(), entry.begin());
    return entry;
}

// What the comment line says of RealState's newest entry.
constexpr std::string_view kNewestText = "2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)";

DiagnosticsState RealState() {
    DiagnosticsState state;
    state.recorded = "2026-12-15 10:41:53";
    state.recordedFor = "Press3.Prf";
    state.newestEntry = Entry("43 02 FF 68 C7 00 00 00 08 14 77 14 16 02 08 23 08 10 26 42");
    return state;
}

// The whole text is compared, which fixes the order of the keys, the CRLF line ends and the
// upper-case hex without spaces.
TEST(HealthState, TextAndWayBack) {
    const std::string text = FormatDiagnosticsState(RealState(), kNewestText);
    EXPECT_EQ(text,
              "format=2\r\n"
              "# Diagnostics state of vondrik --health: the newest diagnostic-buffer entry the last run saw.\r\n"
              "# Each run reports the entries newer than it and records the newest; delete this file to start "
              "again.\r\n"
              "# newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)\r\n"
              "recorded=2026-12-15 10:41:53\r\n"
              "recorded-for=Press3.Prf\r\n"
              "newest-entry=4302FF68C7000000081477141602082308102642\r\n");
    std::string problem;
    // The readable entry text is passed to the formatter separately and is no part of the state,
    // so the parser must skip the "#" lines for the result to equal RealState().
    EXPECT_EQ(ParseDiagnosticsState(text, problem), RealState());

    DiagnosticsState empty;
    empty.recorded = "2026-12-15 10:41:53";
    const std::string emptyText = FormatDiagnosticsState(empty, "");
    // "newest-entry=" follows "recorded=" directly, so an unset recordedFor gives no line at all,
    // while the newest entry keeps its key with an empty value: the parser demands that key.
    EXPECT_NE(emptyText.find("# newest entry: none (the buffer was empty)\r\nrecorded=2026-12-15 10:41:53\r\n"
                             "newest-entry=\r\n"),
              std::string::npos);
    EXPECT_EQ(ParseDiagnosticsState(emptyText, problem), empty);
    // LF line ends and lower-case hex read the same.
    EXPECT_EQ(ParseDiagnosticsState("recorded=x\nnewest-entry=4302ff68c7000000081477141602082308102642\n", problem)
                  ->newestEntry,
              RealState().newestEntry);
}

// The entries after the newest and the buffer's count: written when known,
// read back, and a file without them (written before they existed) reads.
TEST(HealthState, OlderEntriesAndCount) {
    DiagnosticsState state = RealState();
    state.olderEntries = {Entry("13 81 1B 64 C7 72 43 04 08 14 77 14 16 02 08 23 08 10 26 32"),
                          Entry("43 01 FF 46 C7 72 43 04 08 14 77 14 16 02 08 23 08 10 16 62")};
    // The state holds one newest and two older entries, yet its count is 21. It must still read
    // back, so the count is not checked against the entries listed.
    state.entryCount = 21;
    const std::string text = FormatDiagnosticsState(state, kNewestText);
    EXPECT_TRUE(
        text.ends_with("newest-entry=4302FF68C7000000081477141602082308102642\r\n"
                       "older-entries=13811B64C7724304081477141602082308102632 "
                       "4301FF46C7724304081477141602082308101662\r\n"
                       "entry-count=21\r\n"))
        << text;
    std::string problem;
    EXPECT_EQ(ParseDiagnosticsState(text, problem), state) << problem;
    // "4302" is 2 bytes where an entry has 20; the second line has a full entry but ends in a
    // space; the third is 328 hex digits in one run with no space between entries. 65536 is one
    // more than 16 bits hold.
    const struct {
        std::string line;
        const char* problem;
    } damaged[] = {
        {"older-entries=4302", "line 3: invalid older-entries"},
        {"older-entries=4301FF46C7724304081477141602082308101662 ", "line 3: invalid older-entries"},
        {"older-entries=" + std::string(8 * 41, 'A'), "line 3: invalid older-entries"},
        {"entry-count=x", "line 3: invalid entry-count"},
        {"entry-count=65536", "line 3: invalid entry-count"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(ParseDiagnosticsState("recorded=x\r\nnewest-entry=\r\n" + c.line + "\r\n", problem));
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(HealthState, TextsThatAreNoState) {
    // A missing key is reported without a line number, as no single line is at fault. The invalid
    // entries are 2 bytes, 21 bytes (42 digits), and 40 characters of which one is a "G". A second
    // "recorded-for" is refused although the key itself may be left out.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"recorded=x\r\n", "no newest-entry"},
        {"newest-entry=\r\n", "no recorded"},
        {"recorded=x\r\nnewest-entry\r\n", "line 2 has no \"=\""},
        {"recorded=x\r\nnewest-entry=4302\r\n", "line 2: invalid newest-entry"},
        {"recorded=x\r\nnewest-entry=4302FF68C700000008147714160208230810264200\r\n", "line 2: invalid newest-entry"},
        {"recorded=x\r\nnewest-entry=4302FF68C70000000814771416020823081026G2\r\n", "line 2: invalid newest-entry"},
        {"recorded=x\r\nrecorded=y\r\nnewest-entry=\r\n", "line 2: \"recorded\" given twice"},
        {"recorded=x\r\nrecorded-for=a\r\nrecorded-for=b\r\nnewest-entry=\r\n", "line 3: \"recorded-for\" given twice"},
        {"recorded=x\r\nnewest-entry=\r\nnewest-entry=\r\n", "line 3: \"newest-entry\" given twice"},
        {"recorded=x\r\nnewest-entry=\r\nprogram-checksums=8401D6B2\r\n", "line 3: unknown key"},
        {"recorded=\\q\r\nnewest-entry=\r\n", "line 1: invalid recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // New for each case, so a text left by an earlier case cannot satisfy the comparison.
        std::string problem;
        EXPECT_FALSE(ParseDiagnosticsState(c.text, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace vondrik
