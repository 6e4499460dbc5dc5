// A health run's measurement: which entries are new, the minutes since the
// last restart, the channels with their labels and limits, and the message
// with its cut.
#include "checks/health_reading.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "plc/s7/health_lists.h"
#include "plc/s7/health_records.h"

namespace vondrik {
namespace {

// An entry of the given ID at 2016-02-08 23:08:SS.mmm (second and ms as BCD).
DiagnosticEntry At(std::uint16_t id, const char* secondAndMs, std::uint8_t ob = 0x84) {
    // The literal holds 17 bytes, twelve of fields and five of date, hour and minute, so
    // secondAndMs must add exactly three to make a record of 20. "50 12 32" reads as second 50,
    // millisecond 123 and weekday digit 2.
    const std::vector<std::uint8_t> bytes =
        test::FromHex("00 00 FF 00 00 00 00 00 00 00 00 00 16 02 08 23 08 " + std::string(secondAndMs));
    std::array<std::uint8_t, kDiagnosticRecordSize> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    // The event ID is stored high byte first: 0x3942 becomes 0x39 in byte 0 and 0x42 in byte 1.
    // Both overwrite the zeros copied from the literal, so this must come after the copy.
    raw[0] = static_cast<std::uint8_t>(id >> 8);
    raw[1] = static_cast<std::uint8_t>(id);
    raw[3] = ob;
    return EntryOf(DecodeDiagnosticRecord(raw));
}

// The LEDs of an S7 CPU's records as the binding hands them up.
std::vector<LedState> Leds(const std::vector<LedRecord>& records) {
    std::vector<LedState> leds;
    for (const LedRecord& record : records) leds.push_back(LedOf(record));
    return leds;
}

// Newest first: a module fault, STOP, then the startup before them.
std::vector<DiagnosticEntry> Buffer() {
    // The tests address these entries by index and count new ones from it, so an entry added or
    // moved here shifts their expected numbers. Index 2 is the STARTUP -> RUN entry from which the
    // restart time is reckoned.
    return {At(0x3942, "50 12 32", 0x52), At(0x4304, "40 03 12"), At(0x4302, "10 26 42", 0x68),
            At(0x1381, "10 26 32", 0x64), At(0x4301, "10 16 62", 0x46)};
}

// A controller that answered every list. Tests start from this and take parts away, so its values
// turn up again in the expected channels and messages.
ControllerHealth AllGiven() {
    ControllerHealth health;
    health.mode = CpuModeRecord{8, 0};
    // The asked flag is what separates a list that was requested from one reported as "not read";
    // each list given here sets it next to its value.
    health.modeOutcome.asked = true;
    // SF (0x01) is lit and BUS1F (0x0B) is lit and flashing, which makes two fault LEDs. FRCE
    // (0x06) is present but dark, so the force channel exists with value 0.
    health.leds = Leds({{0, 0x01, true, 0},
                        {0, 0x04, true, 0},
                        {0, 0x05, false, 0},
                        {0, 0x06, false, 0},
                        {0, 0x0B, true, 1},
                        {0, 0x0C, false, 0},
                        {0, 0x15, false, 0}});
    health.ledsOutcome.asked = true;
    // The 2 and the 12 come back as the shortest and longest cycle in the channels; the 3 and the
    // 5 appear in none of them.
    health.cycleTimes = CycleTimesOf(CycleTimeRecord{3, 5, 2, 12});
    health.cycleTimesOutcome.asked = true;
    health.diagnosticBuffer = Buffer();
    health.diagnosticBufferOutcome.asked = true;
    return health;
}

TEST(HealthReading, EntriesAfterTheOneSeen) {
    const std::vector<DiagnosticEntry> buffer = Buffer();
    const struct {
        const char* name;
        // No identity means that the last run saw an empty buffer. That is still a valid
        // comparison, so all five entries count as new and the basis stays Compared.
        std::optional<std::array<std::uint8_t, kEntryIdentitySize>> seen;
        NewEntries::Basis basis;
        std::size_t count;
    } cases[] = {
        {"newest seen", buffer[0].identity, NewEntries::Basis::Compared, 0},
        {"two new", buffer[2].identity, NewEntries::Basis::Compared, 2},
        {"oldest seen", buffer[4].identity, NewEntries::Basis::Compared, 4},
        {"empty buffer seen", std::nullopt, NewEntries::Basis::Compared, 5},
        {"seen entry gone", At(0x4302, "00 00 01").identity, NewEntries::Basis::TurnedOver, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NewEntries found = EntriesAfter(buffer, c.seen);
        EXPECT_EQ(found.basis, c.basis);
        ASSERT_EQ(found.entries.size(), c.count);
        // New entries are the leading ones of the buffer, in the same order, newest first.
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(found.entries[i].identity, buffer[i].identity);
    }
    // An entry was seen before but the buffer is now empty, so the seen one cannot be found: the
    // basis is TurnedOver although there is nothing to list.
    const NewEntries none = EntriesAfter({}, buffer[0].identity);
    EXPECT_EQ(none.basis, NewEntries::Basis::TurnedOver);
    EXPECT_TRUE(none.entries.empty());
}

// Against the run of newest entries the last run saw, and the count its
// buffer held: an entry identical to the newest one seen is new, a buffer
// that has grown holds at least that many new entries, and a run whose
// oldest entries have left the ring still matches.
TEST(HealthReading, EntriesAfterTheRunSeen) {
    const std::vector<DiagnosticEntry> buffer = Buffer();
    using Seen = std::vector<EntryIdentity>;
    // Collects the identities of up to count entries starting at from, stopping at the end of the
    // buffer; bytes(2, 3) gives entries 2, 3 and 4.
    const auto bytes = [&](std::size_t from, std::size_t count) {
        Seen seen;
        for (std::size_t i = from; i < from + count && i < buffer.size(); ++i) seen.push_back(buffer[i].identity);
        return seen;
    };
    std::vector<DiagnosticEntry> repeated = buffer;
    // With the entries numbered 0 to 4 the result is 0, 0, 1, 2, 3. The seen run 0, 1, 2 fails at
    // the front, where the second entry is 0 again, and matches one place further on, which makes
    // one entry new. A single seen identity would already match at the front and give none.
    repeated.insert(repeated.begin(), buffer[0]);  // the newest again, byte for byte
    repeated.pop_back();                           // a full ring: the oldest went
    // Four identical entries match a seen run of three at the very front, which alone would mean
    // nothing new. The earlier count of 3 against 4 now shows that at least one was added.
    const std::vector<DiagnosticEntry> same(4, buffer[1]);
    const struct {
        const char* name;
        const std::vector<DiagnosticEntry>& buffer;
        Seen seen;
        // The number of entries the buffer held at the last run; empty for an older state that
        // kept one identity and no count.
        std::optional<std::size_t> count;
        NewEntries::Basis basis;
        // In the row whose oldest seen entry has left, the run is entry 3, entry 4 and one that is
        // gone. It matches from index 3 up to the end of the buffer, where the rest can no longer
        // be compared, so the three entries before it are new.
        std::size_t found;
    } cases[] = {
        {"nothing new", buffer, bytes(0, 3), 5, NewEntries::Basis::Compared, 0},
        {"two new", buffer, bytes(2, 3), 5, NewEntries::Basis::Compared, 2},
        {"identical newest entry is new", repeated, bytes(0, 3), 5, NewEntries::Basis::Compared, 1},
        {"the old state's one entry cannot tell it", repeated, bytes(0, 1), std::nullopt, NewEntries::Basis::Compared,
         0},
        {"oldest seen left the ring", buffer,
         Seen{buffer[3].identity, buffer[4].identity, At(0x4302, "00 00 09").identity}, 5, NewEntries::Basis::Compared,
         3},
        {"identical entries, grown by one", same, Seen(3, buffer[1].identity), 3, NewEntries::Basis::Compared, 1},
        {"run gone", buffer, Seen{At(0x4302, "00 00 01").identity}, 5, NewEntries::Basis::TurnedOver, 5},
        {"nothing seen", buffer, Seen{}, 0, NewEntries::Basis::Compared, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NewEntries found = EntriesAfter(c.buffer, c.seen, c.count);
        EXPECT_EQ(found.basis, c.basis);
        EXPECT_EQ(found.entries.size(), c.found);
    }
}

TEST(HealthReading, BufferOldestFirst) {
    std::vector<DiagnosticEntry> buffer = Buffer();
    EXPECT_FALSE(RunsOldestFirst(buffer));
    std::reverse(buffer.begin(), buffer.end());
    EXPECT_TRUE(RunsOldestFirst(buffer));
    // One clock correction in a buffer newest first is no reversed buffer.
    std::vector<DiagnosticEntry> corrected = Buffer();
    // The times now run 50.123, 10.264, 40.031, 10.263, 10.166: one step goes forward and three go
    // back, so the buffer as a whole is still newest first.
    std::swap(corrected[1], corrected[2]);
    EXPECT_FALSE(RunsOldestFirst(corrected));
    // An empty buffer has no direction and must not be reported as reversed.
    EXPECT_FALSE(RunsOldestFirst({}));
}

TEST(HealthReading, MinutesSinceTheNewestStartupToRun) {
    const std::vector<DiagnosticEntry> buffer = Buffer();  // STARTUP -> RUN at 2016-02-08 23:08:10.264
    const auto clock = [](int y, int mo, int d, int h, int mi, int s) {
        // The optional is dereferenced unchecked, so the tests must pass parts that form a real
        // date.
        return *DateTime::FromParts(y, mo, d, h, mi, s);
    };
    // The entry lies at 10.264 s and the clock reads 10 s. Counting the milliseconds would put the
    // restart in the future and give no value, so whole seconds are compared.
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2016, 2, 8, 23, 8, 10)), 0);
    // Minutes are rounded down: 59 seconds after the restart is still 0, and the next second makes
    // it 1.
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2016, 2, 8, 23, 9, 9)), 0);
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2016, 2, 8, 23, 9, 10)), 1);
    // From 8 February 23:08:10 it is 21 days to 29 February 23:08:10, and one more hour to the
    // clock time.
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2016, 3, 1, 0, 8, 10)), (21 * 24 + 1) * 60);  // over 29 February
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2026, 12, 15, 10, 41, 53)), 5705973);
    EXPECT_EQ(MinutesSinceRestart(buffer, clock(2016, 2, 8, 23, 8, 9)), std::nullopt);  // before the entry
    EXPECT_EQ(MinutesSinceRestart(buffer, DateTime{}), std::nullopt);                   // clock not read
    // Entries 0 and 1 are the fault and the STOP; without a change to RUN in the buffer there is
    // nothing to count from.
    EXPECT_EQ(MinutesSinceRestart({buffer[0], buffer[1]}, clock(2016, 2, 8, 23, 9, 10)), std::nullopt);
    // The newest of two.
    std::vector<DiagnosticEntry> two = {At(0x4302, "30 00 01", 0x68), buffer[2]};
    // The newer startup at 23:08:30 lies 59 seconds back and gives 0; the older one at 23:08:10
    // would be 79 seconds back and give 1.
    EXPECT_EQ(MinutesSinceRestart(two, clock(2016, 2, 8, 23, 9, 29)), 0);
}

// Writes one line per channel so that a whole list compares as one text. After the unit come the
// lower limit, the upper limit, the limit's message and the value range, with "-" for a limit not
// set and nothing after ".." for a range without an upper end.
std::string ChannelsText(const std::vector<CheckChannel>& channels) {
    std::string text;
    for (const CheckChannel& c : channels) {
        text += c.name + "|" + c.label + "|" + c.value + "|" + c.unit;
        // A channel without limits ends after its unit, so losing the limits altogether shows up
        // as a difference from limits that are merely empty.
        if (c.limits) {
            const ChannelLimits& l = *c.limits;
            text += "|" + (l.minError ? std::to_string(*l.minError) : "-") + "|" +
                    (l.maxError ? std::to_string(*l.maxError) : "-") + "|" + l.message + "|" +
                    std::to_string(l.lowest) + ".." + (l.highest ? std::to_string(*l.highest) : "");
        }
        text += "\n";
    }
    return text;
}

TEST(HealthReading, ChannelsLabelsAndLimits) {
    const ControllerHealth health = AllGiven();
    // With entry 2 as the last one seen, the module fault and the STOP are new. The fault carries
    // an error bit and the STOP by PG does not, hence two new events but one new error event
    // below.
    const NewEntries two = EntriesAfter(*health.diagnosticBuffer, (*health.diagnosticBuffer)[2].identity);
    EXPECT_EQ(ChannelsText(HealthChannels(health, &two, 17)),
              "CPU Running|cpu_running|1|Set|1|-|CPU not in RUN|0..1\n"
              "Fault LEDs|fault_leds|2|LEDs|-|0|Fault LEDs lit|0..\n"
              "Force Active|force_active|0|Set|-|0|Values forced (FRCE lit)|0..1\n"
              "Cycle Time Max|cycle_time_max|12|ms|-|-||0..32767\n"
              "Cycle Time Min|cycle_time_min|2|ms|-|-||0..32767\n"
              "New Diagnostic Events|new_diagnostic_events|2|Events|-|-||0..\n"
              "New Error Events|new_error_events|1|Events|-|0|New error events in the diagnostic buffer|0..\n"
              "Minutes Since Restart|minutes_since_restart|17|Minutes|-|-||0..52596000\n");

    // Lists not given leave their channels out; so does a CPU without FRCE
    // the force channel, and a buffer without restart the minutes.
    ControllerHealth partial = AllGiven();
    partial.mode.reset();
    partial.cycleTimes.reset();
    // LED 0x03 is not on but has a blink value of 2, and it is counted as the one fault LED:
    // flashing is enough. The RUN LED does not count, and with no FRCE record (0x06) the force
    // channel is dropped instead of reading 0.
    partial.leds = Leds({{0, 0x04, true, 0}, {0, 0x03, false, 2}});
    EXPECT_EQ(ChannelsText(HealthChannels(partial, &two, std::nullopt)),
              "Fault LEDs|fault_leds|1|LEDs|-|0|Fault LEDs lit|0..\n"
              "New Diagnostic Events|new_diagnostic_events|2|Events|-|-||0..\n"
              "New Error Events|new_error_events|1|Events|-|0|New error events in the diagnostic buffer|0..\n");
    // Two lists are missing here, which is enough for the run to say that it could not compare
    // everything.
    EXPECT_TRUE(HealthComparisonNotMade(partial));
    EXPECT_FALSE(HealthComparisonNotMade(AllGiven()));
    // A stopped CPU.
    ControllerHealth stopped = AllGiven();
    stopped.mode = CpuModeRecord{4, 8};
    EXPECT_EQ(HealthChannels(stopped, nullptr, std::nullopt).front().value, "0");
    // Without new entries both event channels go, and without a restart time the minutes go too,
    // which leaves five of the eight channels.
    EXPECT_EQ(HealthChannels(stopped, nullptr, std::nullopt).size(), 5u);
}

// The two parts a monitor runs as services of their own: the lasting states
// with the restart time and no events; the events alone.
TEST(HealthReading, PartsLeaveTheOtherPartsChannelsOut) {
    const ControllerHealth health = AllGiven();
    const NewEntries two = EntriesAfter(*health.diagnosticBuffer, (*health.diagnosticBuffer)[2].identity);
    EXPECT_EQ(ChannelsText(HealthChannels(health, nullptr, 17, HealthParts::State)),
              "CPU Running|cpu_running|1|Set|1|-|CPU not in RUN|0..1\n"
              "Fault LEDs|fault_leds|2|LEDs|-|0|Fault LEDs lit|0..\n"
              "Force Active|force_active|0|Set|-|0|Values forced (FRCE lit)|0..1\n"
              "Cycle Time Max|cycle_time_max|12|ms|-|-||0..32767\n"
              "Cycle Time Min|cycle_time_min|2|ms|-|-||0..32767\n"
              "Minutes Since Restart|minutes_since_restart|17|Minutes|-|-||0..52596000\n");
    // The restart time of 17 is passed in here as well, yet it belongs to the state part and must
    // not appear.
    EXPECT_EQ(ChannelsText(HealthChannels(health, &two, 17, HealthParts::Events)),
              "New Diagnostic Events|new_diagnostic_events|2|Events|-|-||0..\n"
              "New Error Events|new_error_events|1|Events|-|0|New error events in the diagnostic buffer|0..\n");
    // The two new events are handed over on purpose: the state part has to keep them out of its
    // message.
    EXPECT_EQ(HealthMessage("Press 3", health, &two, HealthParts::State),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing)");
    const NewEntries none = EntriesAfter(*health.diagnosticBuffer, (*health.diagnosticBuffer)[0].identity);
    // The events part names neither the mode nor the LEDs, although both are given.
    EXPECT_EQ(HealthMessage("Press 3", health, &none, HealthParts::Events), "(SPS) Press 3 - no new events");

    // The events part needs nothing but the buffer; the lasting part misses
    // what it reads.
    ControllerHealth bufferOnly;
    // The outcomes keep their defaults, so to this run the mode, LEDs and cycle times were never
    // asked for. That matters to the state part and not to the events part.
    bufferOnly.diagnosticBuffer = health.diagnosticBuffer;
    EXPECT_FALSE(HealthComparisonNotMade(bufferOnly, HealthParts::Events));
    EXPECT_TRUE(HealthNotChecked(bufferOnly, HealthParts::Events).empty());
    EXPECT_TRUE(HealthComparisonNotMade(bufferOnly, HealthParts::State));
    EXPECT_FALSE(NothingGiven(bufferOnly, HealthParts::Events));
    ControllerHealth stateOnly = health;
    stateOnly.diagnosticBuffer.reset();
    // Clearing the outcome as well makes the buffer one that was not asked for, which is why the
    // text says "not read" and gives no error.
    stateOnly.diagnosticBufferOutcome = {};
    EXPECT_TRUE(NothingGiven(stateOnly, HealthParts::Events));
    EXPECT_EQ(MissingListsText(stateOnly, HealthParts::Events), "diagnostic buffer (not read)");
    // The state part reads the buffer too, for the restart time, so a missing buffer is reported
    // there although no event channel is wanted.
    EXPECT_EQ(HealthNotChecked(stateOnly, HealthParts::State),
              std::vector<std::string>{"diagnostic buffer not checked"});
}

TEST(HealthReading, Messages) {
    const ControllerHealth health = AllGiven();
    const std::vector<DiagnosticEntry>& buffer = *health.diagnosticBuffer;
    // Left as constructed, this stands for a run with nothing to compare against; the message then
    // says that the state was recorded and makes no claim about new events.
    NewEntries recorded;
    EXPECT_EQ(HealthMessage("Press 3", health, &recorded),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing) - state recorded");
    const NewEntries none = EntriesAfter(buffer, buffer[0].identity);
    EXPECT_EQ(HealthMessage("Press 3", health, &none),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing) - no new events");
    const NewEntries two = EntriesAfter(buffer, buffer[2].identity);
    EXPECT_EQ(HealthMessage("Press 3", health, &two),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing) - 2 new events: 2016-02-08 23:08:50.123 module "
              "fault (16#3942), 2016-02-08 23:08:40.031 STOP: PG command or SFB 20 (16#4304)");
    const NewEntries one = EntriesAfter(buffer, buffer[1].identity);
    EXPECT_EQ(HealthMessage("Press 3", health, &one),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing) - 1 new event: 2016-02-08 23:08:50.123 module "
              "fault (16#3942)");
    // The buffer holds one entry and the seen one is gone, so that entry counts as new, and the
    // message must also warn that others may have been lost.
    const NewEntries turned = EntriesAfter({buffer[0]}, buffer[4].identity);
    EXPECT_EQ(HealthMessage("Press 3", health, &turned),
              "(SPS) Press 3 - RUN, LEDs lit: SF, BUS1F (flashing) - buffer turned over since the last run: events "
              "may have been lost; 1 new event: 2016-02-08 23:08:50.123 module fault (16#3942)");

    ControllerHealth missing = AllGiven();
    missing.leds.reset();
    // Both LED lists were refused, so the message gives both problems, the second marked with its
    // list number 0x0019.
    missing.ledsOutcome = LedsOutcomeOf({true, std::nullopt, "error 0xD402"}, {true, std::nullopt, "error 0xD402"});
    missing.cycleTimes.reset();
    missing.cycleTimesOutcome = {};
    missing.diagnosticBuffer.reset();
    missing.diagnosticBufferOutcome = {true, std::nullopt, "answer not understood"};
    // A null pointer stands for no comparison at all. The event part then vanishes from the
    // message, and the buffer is named among the missing lists instead.
    EXPECT_EQ(HealthMessage("Press 3", missing, nullptr),
              "(SPS) Press 3 - RUN - not given by the controller: LEDs (error 0xD402; 0x0019: error 0xD402), cycle "
              "time (not read), diagnostic buffer (answer not understood)");
    ControllerHealth quiet = AllGiven();
    // The RUN LED is lit but is no fault, so the message has no LED part.
    quiet.leds = Leds({{0, 0x04, true, 0}, {0, 0x05, false, 0}});
    quiet.mode = CpuModeRecord{4, 8};
    // An empty description is not skipped: its place stays between two spaces.
    EXPECT_EQ(HealthMessage("", quiet, &recorded), "(SPS)  - STOP (internal) - state recorded");
}

// 2000 characters at most, with the tail "... and N more" inside them.
TEST(HealthReading, LongEventListsAreCutWithTheirCount) {
    ControllerHealth health = AllGiven();
    std::vector<DiagnosticEntry> many(200, At(0x3942, "50 12 32", 0x52));
    // An entry text here is 46 characters long, so each further entry costs 48 with its ", ".
    const std::size_t entryLength = EntryText(many[0]).size();
    NewEntries newEntries;
    // The entries are filled in by hand, so the basis has to be set as well; a default one would
    // yield the "state recorded" text.
    newEntries.basis = NewEntries::Basis::Compared;
    newEntries.entries = many;
    // Each step moves the entries by one character. An entry with its separator takes 48, so 120
    // lengths put the cut at every possible place within an entry.
    for (std::size_t descriptionLength = 0; descriptionLength < 120; ++descriptionLength) {
        const std::string message = HealthMessage(std::string(descriptionLength, 'd'), health, &newEntries);
        SCOPED_TRACE(descriptionLength);
        EXPECT_LE(message.size(), kMaxHealthMessageLength);
        // No room for one more entry.
        EXPECT_GT(message.size() + entryLength + 2, kMaxHealthMessageLength - std::string(", ... and 200 more").size());
        const std::size_t tail = message.rfind(", ... and ");
        ASSERT_NE(tail, std::string::npos);
        // Each entry holds one '#', in its "16#3942", and no other part of the message has one, so
        // counting them gives the number of entries shown.
        const std::size_t shown = std::count(message.begin(), message.end(), '#');
        EXPECT_EQ(message.substr(tail), ", ... and " + std::to_string(200 - shown) + " more");
    }
    // Exactly fitting: no tail.
    const std::string before = "(SPS) " + std::string(1, 'd') + " - RUN, LEDs lit: SF, BUS1F (flashing) - ";
    // " new events: " and the entries joined by ", ": 40 fit, 41 do not.
    for (std::size_t count : {std::size_t{30}, std::size_t{40}, std::size_t{41}}) {
        newEntries.entries.assign(count, many[0]);
        // The 13 is the length of " new events: ". For 40 entries this makes 48 + 2 + 13 + 1840 +
        // 78 = 1981 characters, within the 2000; for 41 it makes 2029.
        const std::size_t full =
            before.size() + std::to_string(count).size() + 13 + count * entryLength + (count - 1) * 2;
        const std::string message = HealthMessage("d", health, &newEntries);
        EXPECT_EQ(full <= kMaxHealthMessageLength, count <= 40);
        if (full <= kMaxHealthMessageLength) {
            EXPECT_EQ(message.size(), full);
            EXPECT_EQ(message.find("... and"), std::string::npos);
        } else {
            EXPECT_NE(message.find("... and"), std::string::npos);
        }
    }
    // A description longer than the whole message is cut as any text.
    const std::string huge = HealthMessage(std::string(3000, 'd'), health, &newEntries);
    EXPECT_EQ(huge.size(), kMaxHealthMessageLength);
    EXPECT_EQ(huge.substr(huge.size() - 3), "...");
}

}  // namespace
}  // namespace vondrik

namespace vondrik {
namespace {

// The LEDs are refused by the controller only when every list asked for
// them was: 0x0074, and 0x0019 when it was asked after it.
TEST(HealthReading, LedsRefusedOnlyWhenEveryLedListWas) {
    // A refusal is an answer from the controller, a lost connection is none. The kind of the
    // failure decides the result below, not the problem text.
    const ControllerFailure refused{ControllerFailureKind::RefusedByController, "SPS refused", "error 0xD402", 1};
    const ControllerFailure lost{ControllerFailureKind::NotConnected, "SPS lost", "connection lost", 2};
    const ListOutcome notAsked;
    const ListOutcome refusedList{true, refused, "error 0xD402"};
    const ListOutcome lostList{true, lost, "connection lost"};
    const ListOutcome notUnderstood{true, std::nullopt, "answer not understood"};
    const struct {
        const char* what;
        ListOutcome leds;
        // The outcome for 0x0019, the list asked for after 0x0074; a default outcome means that it
        // was not asked and adds nothing to the problem.
        ListOutcome older;
        bool refusedByController;
        const char* problem;
    } cases[] = {
        {"0x0074 refused, 0x0019 not asked", refusedList, notAsked, true, "error 0xD402"},
        {"both refused", refusedList, refusedList, true, "error 0xD402; 0x0019: error 0xD402"},
        {"0x0019 lost", refusedList, lostList, false, "error 0xD402; 0x0019: connection lost"},
        {"0x0074 not understood", notUnderstood, refusedList, false, "answer not understood; 0x0019: error 0xD402"},
        {"0x0074 lost", lostList, notAsked, false, "connection lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ListOutcome outcome = LedsOutcomeOf(c.leds, c.older);
        // One list that was lost or not understood is enough to make this false, in whichever
        // place it stands, since the controller then never refused the LEDs as a whole.
        EXPECT_EQ(RefusedByController(outcome), c.refusedByController);
        EXPECT_EQ(outcome.problem, c.problem);
    }
}

}  // namespace
}  // namespace vondrik
