// The configuration file: what good files mean, and that every kind of
// mistake is reported with its line number.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "plcsim/config.h"

namespace plcsim_test {
namespace {

using plcsim::Config;
using Bytes = std::vector<uint8_t>;

// Feeds text to ParseConfig through an in-memory stream, so a test needs no file on disk. On a
// mistake the result is an empty optional and error holds the message, which is why tests assert
// on the optional before dereferencing it and print error when that assertion fails.
std::optional<Config> Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return plcsim::ParseConfig(in, error);
}

// Comments and blank lines set nothing, so what remains is the default of each field checked here.
// A changed default in the parser or in the Config structures should show up in this test first;
// other tests set only the keys they are about and lean on these values for the rest.
TEST(ConfigTest, EmptyFileGivesAnS7_300InRack0Slot2) {
    std::string error;
    std::optional<Config> config = Parse("# nothing\n\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_TRUE(config->accept_rack_slot);
    EXPECT_EQ(config->rack, 0);
    EXPECT_EQ(config->slot, 2);
    // These are the numbers behind connection type names: EveryKeyIsRead gets 1 from "pg" and 3
    // from "S7Basic". The vector comparison also fixes the order.
    EXPECT_EQ(config->connection_types, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(config->pdu_size, 240);
    EXPECT_EQ(config->refuse_with, plcsim::RefuseMethod::Close);
    EXPECT_EQ(config->clock.source, plcsim::ClockSetting::Source::Host);
    EXPECT_TRUE(config->blocks.empty());
    EXPECT_TRUE(config->faults.empty());
    // The lists as the real S7-300 answered them: RUN, switch RUN-P, level 1.
    EXPECT_EQ(config->szl.mode, 8);
    EXPECT_EQ(config->szl.mode_switch, 2);
    EXPECT_EQ(config->szl.valid_level, 1);
    EXPECT_EQ(config->szl.order_number, "6ES7 151-8AB01-0AB0");
    EXPECT_TRUE(config->szl.refused.empty());
    // One job at a time, answered at once; the lists answered; an empty
    // diagnostic buffer of 10 entries and the seven LEDs of both real S7-300s.
    EXPECT_EQ(config->jobs.max_jobs, 1);
    EXPECT_FALSE(config->jobs.close_on_excess);
    EXPECT_EQ(config->jobs.answer_delay_ms, 0u);
    EXPECT_FALSE(config->jobs.newest_first);
    EXPECT_EQ(config->lists.counts_error, 0);
    EXPECT_EQ(config->lists.of_type_error, 0);
    EXPECT_EQ(config->first_data_unit, 1);
    EXPECT_EQ(config->szl.sequence, 1);
    EXPECT_TRUE(config->szl.diag_events.empty());
    EXPECT_EQ(config->szl.diag_buffer_size, 10);
    std::vector<int> leds;
    for (const plcsim::Led& led : config->szl.leds) {
        leds.push_back(led.id);
        // A false state means that the file has set none for this LED, which is different from an
        // LED explicitly switched off. JobListAndHealthKeysAreRead relies on the same distinction
        // for RUN, which then follows the CPU mode.
        EXPECT_FALSE(led.state);
    }
    EXPECT_EQ(leds, (std::vector<int>{0x01, 0x04, 0x05, 0x06, 0x0B, 0x0C, 0x15}));
    EXPECT_EQ(config->szl.cycle.max, 3);
}

// One file uses many keys at once, with values chosen mostly different from their neighbours so
// that two swapped fields fail. The doubled backslash before \n in the literals puts a real
// backslash at the end of the line, so the three lines of "block fc 5" are read as one.
TEST(ConfigTest, EveryKeyIsRead) {
    std::string error;
    std::optional<Config> config = Parse(
        "rack 1   # comment\n"
        "slot 0x1F\n"
        "connection-types pg S7Basic 0x10\n"
        "tsap local=10.00 remote=0x2001\n"
        "refuse-with dr 0x81\n"
        "refuse-first 2\n"
        "pdu 480\n"
        "model s7-1500\n"
        "clock 2025-02-31 24:00:60 century=19 weekday=7\n"
        "block fc 5 flags=0x42 lang=4 load=420 security=3 sbb=8 add=40 local=12 mc7=310 \\\n"
        "      author=\"A B\" family=F header=H version=0x12 checksum=0xBEEF unknown2=1 byte8=2 \\\n"
        "      reserved1=3 reserved2=4 code-date=2024-02-29 23:59:59.999 intf-date=\"1984-01-01 00:00:00\"\n"
        "fault blockinfo dribble 3000\n"
        "fault any oversized\n"
        "fault clock empty-fragments\n"
        "fault setup empty-fragments 1500\n",
        error);
    ASSERT_TRUE(config) << error;
    EXPECT_TRUE(config->accept_rack_slot);  // rack/slot named next to the TSAP pair
    EXPECT_EQ(config->rack, 1);
    // Numbers may be decimal or hexadecimal: 0x1F is 31, which is also the highest slot accepted,
    // since the bad cases refuse 32.
    EXPECT_EQ(config->slot, 31);
    // Names and plain numbers can be mixed and case does not matter: "pg" gives 1, "S7Basic" gives
    // 3 and 0x10 is taken as it stands. The given list replaces the default 1, 2, 3 instead of
    // adding to it.
    EXPECT_EQ(config->connection_types, (std::vector<uint8_t>{1, 3, 0x10}));
    ASSERT_EQ(config->tsap_pairs.size(), 1u);
    // The dotted form is two hexadecimal bytes, high byte first: 10.00 becomes 0x10 and 0x00, so
    // 0x1000, not the 0x0A00 that decimal parts would give. The remote value shows the other
    // spelling, a single 16-bit number.
    EXPECT_EQ(config->tsap_pairs[0].local, 0x1000);
    EXPECT_EQ(config->tsap_pairs[0].remote, 0x2001);
    EXPECT_EQ(config->refuse_with, plcsim::RefuseMethod::DisconnectRequest);
    EXPECT_EQ(config->refuse_reason, 0x81);
    EXPECT_EQ(config->refuse_first, 2);
    EXPECT_EQ(config->pdu_size, 480);
    EXPECT_EQ(config->model, plcsim::Model::S7_1500);
    EXPECT_EQ(config->clock.source, plcsim::ClockSetting::Source::Fixed);
    // The clock line keeps impossible values as written: February 31 at 24:00:60 must arrive
    // unchanged, so that the simulator can hold a clock no calendar allows. Block dates and event
    // times are checked against the calendar instead; the bad cases refuse 2023-02-29 and 24:00:00
    // there. Do not share one strict date check between them.
    EXPECT_EQ(config->clock.fixed.day, 31);
    EXPECT_EQ(config->clock.fixed.hour, 24);
    EXPECT_EQ(config->clock.fixed.second, 60);
    EXPECT_EQ(config->clock.century, 19);
    EXPECT_EQ(config->clock.weekday, 7);

    ASSERT_EQ(config->blocks.size(), 1u);
    const plcsim::BlockInfo& b = config->blocks[0];
    // The type name is turned into its sub-block type number, here FC into 0x0C. FindBlock and the
    // block counts further down work with these numbers, not with the names.
    EXPECT_EQ(b.sub_block_type, 0x0C);
    EXPECT_EQ(b.number, 5);
    EXPECT_EQ(b.flags, 0x42);
    EXPECT_EQ(b.language, 4);
    EXPECT_EQ(b.load_size, 420u);
    EXPECT_EQ(b.security, 3u);
    EXPECT_EQ(b.sbb_length, 8);
    EXPECT_EQ(b.add_length, 40);
    EXPECT_EQ(b.local_data, 12);
    EXPECT_EQ(b.mc7_size, 310);
    // The quotes keep the space inside the value; without them "B" would be a separate word on the
    // line. The quotes themselves are not stored.
    EXPECT_EQ(b.author, "A B");
    EXPECT_EQ(b.family, "F");
    EXPECT_EQ(b.header, "H");
    EXPECT_EQ(b.version, 0x12);
    EXPECT_EQ(b.checksum, 0xBEEF);
    EXPECT_EQ(b.unknown2, 1);
    EXPECT_EQ(b.byte8, 2);
    EXPECT_EQ(b.reserved1, 3u);
    EXPECT_EQ(b.reserved2, 4u);
    EXPECT_EQ(b.code_date.millisecond, 999);
    // 2024 is a leap year, so February 29 passes here while the bad cases refuse it for 2023. The
    // time after code-date stands unquoted as a second word and still belongs to the date, which
    // the 999 milliseconds prove; intf-date gives the same form in quotes.
    EXPECT_EQ(b.code_date.day, 29);
    // 1984-01-01 is the earliest block date accepted; the bad cases refuse the day before it.
    EXPECT_EQ(b.interface_date.year, 1984);

    // Faults are stored in the order of their lines, which the indexes below depend on. The size
    // is asserted first so that a missing entry ends the test instead of reading past the end of
    // the vector.
    ASSERT_EQ(config->faults.size(), 4u);
    EXPECT_EQ(config->faults[0].target, plcsim::FaultTarget::BlockInfo);
    EXPECT_EQ(config->faults[0].mode, plcsim::FaultMode::Dribble);
    EXPECT_EQ(config->faults[0].argument, 3000u);
    EXPECT_EQ(config->faults[1].argument, 0xFFFFu);  // oversized defaults to the largest TPKT length
    EXPECT_EQ(config->faults[2].mode, plcsim::FaultMode::EmptyFragments);
    EXPECT_EQ(config->faults[2].argument, 30000u);  // the stream ends by itself after 30 s
    EXPECT_EQ(config->faults[3].target, plcsim::FaultTarget::Setup);
    EXPECT_EQ(config->faults[3].argument, 1500u);
}

// The keys that fill the SzlSetting part of the configuration, first together in one file and then
// each CPU mode name and switch position in a small file of its own.
TEST(ConfigTest, SzlKeysAreRead) {
    std::string error;
    std::optional<Config> config = Parse(
        "cpu-mode stop previous=8\n"
        "mode-switch run-p\n"
        "protection key=3 valid=2\n"
        "checksums hardware=BC04a3d5 program=8401D6C3 ken-rel=0x5600\n"
        "order-number \"6ES7 315-2EH14-0AB0\"\n"
        "szl-error 0x0132 0xD402\n"
        "szl-error 0x0111 0x8104\n"
        "szl-part-size 100\n",
        error);
    ASSERT_TRUE(config) << error;
    const plcsim::SzlSetting& szl = config->szl;
    EXPECT_EQ(szl.mode, 4);
    // A mode can be given by number as well as by name: the line says "stop", which is 4, and
    // previous=8, the number that "run" stands for.
    EXPECT_EQ(szl.previous_mode, 8);
    EXPECT_EQ(szl.mode_switch, 2);
    EXPECT_EQ(szl.key_level, 3);
    EXPECT_EQ(szl.param_level, 0);  // not given: the default
    EXPECT_EQ(szl.valid_level, 2);
    // The checksums are eight hexadecimal digits without 0x, stored pair by pair from left to
    // right: BC04a3d5 becomes BC, 04, A3, D5. Upper and lower case digits may be mixed.
    EXPECT_EQ(szl.hardware_checksums, (std::array<uint8_t, 4>{0xBC, 0x04, 0xA3, 0xD5}));
    EXPECT_EQ(szl.program_checksums, (std::array<uint8_t, 4>{0x84, 0x01, 0xD6, 0xC3}));
    EXPECT_EQ(szl.checksum_validity, 0x5600);
    EXPECT_EQ(szl.order_number, "6ES7 315-2EH14-0AB0");
    // Each pair is the list and the error code that answers it, kept in file order. A second line
    // for the same list is a mistake, not an override, as the bad cases show.
    EXPECT_EQ(szl.refused, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0132, 0xD402}, {0x0111, 0x8104}}));
    EXPECT_EQ(szl.part_size, 100);

    // Mode names and switch positions.
    for (auto [text, mode] : std::vector<std::pair<std::string, int>>{
             {"run", 8}, {"stop", 4}, {"startup", 5}, {"restart", 7}, {"hold", 10}, {"defect", 13}, {"0x1", 1}}) {
        // Each name goes through a fresh Parse because cpu-mode may stand only once in a file. The
        // last entry, 0x1, has no name in this table and shows that the bare number is accepted
        // too.
        std::optional<Config> named = Parse("cpu-mode " + text + "\n", error);
        ASSERT_TRUE(named) << error;
        EXPECT_EQ(named->szl.mode, mode) << text;
    }
    for (auto [text, position] : std::vector<std::pair<std::string, int>>{
             {"undefined", 0}, {"run", 1}, {"run-p", 2}, {"stop", 3}, {"mres", 4}, {"7", 7}}) {
        // The names map to 0 through 4 in the order listed. The number 7 lies outside that range
        // and is still stored as given, so a test setup can report a position that has no name.
        std::optional<Config> named = Parse("mode-switch " + text + "\n", error);
        ASSERT_TRUE(named) << error;
        EXPECT_EQ(named->szl.mode_switch, position) << text;
    }
}

// Covers the keys for parallel jobs, block-list errors and the health lists. Several lines are in
// a deliberately awkward order or case, such as a led line ahead of the leds line, to show that
// the result does not depend on it.
TEST(ConfigTest, JobListAndHealthKeysAreRead) {
    std::string error;
    std::optional<Config> config = Parse(
        "jobs 2 excess=close\n"
        "answer-delay 5\n"
        "answer-order reverse\n"
        "data-unit-ref 0xE1\n"
        "szl-sequence 3\n"
        "list-error 0xD241 counts\n"
        "list-error 0x8104 of-type\n"
        "list-error 0xD209 of-type SDB 0x0E\n"
        "list-error 0xD20E follow-up\n"
        "list-error 0xD241 follow-up DB sfc\n"
        "model s7-400\n"
        "diag-event 0x1381 prio=27 ob=0x64 datid=0xC772 info1=0x4304 info2=0x08147714 weekday=7 \\\n"
        "           time=2016-02-08 23:08:10.263\n"
        "diag-event 4304 time=\"1990-01-01 00:00:00\"\n"
        "led bus1f flashing\n"
        "leds SF run STOP BUS1F 0x80\n"
        "led 0x80 flashing-slow\n"
        "cycle-time max=150 min=1 last=7 scan=1 al1=0 al2=2 al3=0x10\n",
        error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->jobs.max_jobs, 2);
    EXPECT_TRUE(config->jobs.close_on_excess);
    EXPECT_EQ(config->jobs.answer_delay_ms, 5u);
    EXPECT_TRUE(config->jobs.newest_first);
    EXPECT_EQ(config->first_data_unit, 0xE1);
    EXPECT_EQ(config->szl.sequence, 3);
    EXPECT_EQ(config->lists.counts_error, 0xD241);
    EXPECT_EQ(config->lists.of_type_error, 0x8104);
    // One of-type line may name several types, by name or number, and gives one pair for each: SDB
    // becomes 0x0B and 0x0E stays, both with 0xD209. The line without types went to of_type_error
    // above, so the general error and the errors for single types exist side by side.
    EXPECT_EQ(config->lists.type_errors, (std::vector<std::pair<uint8_t, uint16_t>>{{0x0B, 0xD209}, {0x0E, 0xD209}}));
    EXPECT_EQ(config->lists.follow_up_error, 0xD20E);
    // The follow-up errors split the same way: the line without types sets follow_up_error, and
    // "DB sfc" adds 0x0A and 0x0D here.
    EXPECT_EQ(config->lists.follow_up_errors,
              (std::vector<std::pair<uint8_t, uint16_t>>{{0x0A, 0xD241}, {0x0D, 0xD241}}));

    const plcsim::SzlSetting& szl = config->szl;
    // No line sets the buffer size, so it comes from the model: 21 here against 10 in an empty
    // file. An explicit diag-buffer-size takes precedence, as the small file at the end of this
    // test checks with 100.
    EXPECT_EQ(szl.diag_buffer_size, 21) << "an S7-400's";
    ASSERT_EQ(szl.diag_events.size(), 2u);
    const plcsim::DiagEvent& e = szl.diag_events[0];
    EXPECT_EQ(e.id, 0x1381);
    EXPECT_EQ(e.priority, 27);
    EXPECT_EQ(e.ob, 0x64);
    EXPECT_EQ(e.data_id, 0xC772);
    EXPECT_EQ(e.info1, 0x4304);
    EXPECT_EQ(e.info2, 0x08147714u);
    EXPECT_EQ(e.weekday, 7);
    EXPECT_EQ(e.time.year, 2016);
    EXPECT_EQ(e.time.millisecond, 263);
    EXPECT_EQ(szl.diag_events[1].id, 4304) << "decimal unless 0x";
    // The second event gives only its ID and time. Its priority falls back to 0xFF, and its
    // weekday stays unset, so that "not given" can be told apart from a weekday in the file.
    EXPECT_EQ(szl.diag_events[1].priority, 0xFF);
    EXPECT_FALSE(szl.diag_events[1].weekday);

    ASSERT_EQ(szl.leds.size(), 5u);
    EXPECT_EQ(szl.leds[3].id, 0x0B);
    // The leds line replaces the default list with SF, RUN, STOP, BUS1F and 0x80, so BUS1F is at
    // index 3. Its led line comes earlier in the file, so a state can be matched to the list only
    // once the whole file has been read. Matching on the spot would lose it or depend on the order
    // of lines.
    EXPECT_EQ(szl.leds[3].state, plcsim::LedState::Flashing) << "a led line before the leds line";
    EXPECT_EQ(szl.leds[4].state, plcsim::LedState::FlashingSlow);
    EXPECT_FALSE(szl.leds[1].state) << "RUN follows the CPU mode";
    // The fields were given in another order than the one checked here, so each value must be
    // found by its key and not by its position on the line.
    EXPECT_EQ(szl.cycle.last, 7);
    EXPECT_EQ(szl.cycle.min, 1);
    EXPECT_EQ(szl.cycle.max, 150);
    EXPECT_EQ(szl.cycle.scan_type, 1);
    EXPECT_EQ(szl.cycle.al1, 0);
    EXPECT_EQ(szl.cycle.al2, 2);
    EXPECT_EQ(szl.cycle.al3, 0x10u);

    std::optional<Config> sized = Parse("model s7-400\ndiag-buffer-size 100\n", error);
    ASSERT_TRUE(sized) << error;
    EXPECT_EQ(sized->szl.diag_buffer_size, 100);
}

// A range makes one block per number, in order, with the keys of "block";
// the checksum and sizes it does not set differ per block; a later block
// line edits one of them in its place.
TEST(ConfigTest, BlockRanges) {
    std::string error;
    std::optional<Config> config = Parse(
        "block OB 1\n"
        "blocks FC 1-300 lang=2 mc7=200 load=300 author=ACME\n"
        "block FC 12 checksum=0x1234 list-flags=0x23\n"
        "blocks SFC 0-70\n"
        "blocks DB 7\n"
        "blocks SDB 0-1 lang=0x11\n",
        error);
    ASSERT_TRUE(config) << error;
    const std::vector<plcsim::BlockInfo>& blocks = config->blocks;
    // One OB, 300 FCs, SFC 0 to 70 which is 71 blocks, one DB and two SDBs make 375. The line
    // "block FC 12" adds nothing because it edits a block of the range. The blocks therefore lie
    // at index 0, 1 to 300, 301 to 371, 372, and 373 to 374, and the checks below use these
    // positions.
    ASSERT_EQ(blocks.size(), 1u + 300 + 71 + 1 + 2);
    std::set<uint16_t> checksums;
    for (size_t i = 1; i <= 300; ++i) {
        const plcsim::BlockInfo& fc = blocks[i];
        EXPECT_EQ(fc.sub_block_type, 0x0C);
        // OB 1 takes index 0, so the index of an FC equals its number. This holds only while the
        // range starts at 1 and exactly one block precedes it.
        EXPECT_EQ(fc.number, i);
        EXPECT_EQ(fc.language, 2);
        EXPECT_EQ(fc.mc7_size, 200);
        EXPECT_EQ(fc.load_size, 300u);
        EXPECT_EQ(fc.author, "ACME");
        // A set drops duplicates, so 300 entries after the loop mean 300 different checksums. FC
        // 12 counts with its edited value 0x1234, which no computed checksum of the range may
        // equal.
        checksums.insert(fc.checksum);
    }
    EXPECT_EQ(checksums.size(), 300u) << "no two blocks of the range share a checksum";
    EXPECT_EQ(blocks[12].number, 12) << "the edited block in its place";
    EXPECT_EQ(blocks[12].checksum, 0x1234);
    EXPECT_EQ(blocks[12].list_flags, 0x23);
    EXPECT_EQ(blocks[12].author, "ACME") << "what the edit does not give stays";
    // FC 11, the neighbour of the edited block, still has the default list flags; the 0x23 given
    // for FC 12 must not spread to the rest of the range.
    EXPECT_EQ(blocks[11].list_flags, 0x22);
    EXPECT_EQ(blocks[11].checksum, plcsim::FindBlock(*config, 0x0C, 11)->checksum);

    const plcsim::BlockInfo& sfc = blocks[301];
    EXPECT_EQ(sfc.number, 0);
    EXPECT_EQ(sfc.list_flags, 0x42);
    EXPECT_EQ(sfc.language, 1);
    EXPECT_EQ(sfc.mc7_size, 2);
    EXPECT_EQ(sfc.load_size, 90u);
    EXPECT_NE(blocks[301].checksum, blocks[302].checksum);
    // The index 1 + 300 + 71 is 372, which is DB 7, compared here with SFC 0.
    EXPECT_NE(blocks[301].checksum, blocks[1 + 300 + 71].checksum) << "another type, another checksum";
    const plcsim::BlockInfo& db = blocks[372];
    EXPECT_EQ(db.number, 7);
    EXPECT_EQ(db.language, 5);
    EXPECT_EQ(db.mc7_size % 2, 0);
    // The load size not given in the file is derived from the MC7 size by adding 88. The SFC above
    // fits the same sum: 2 + 88 is 90.
    EXPECT_EQ(db.load_size, db.mc7_size + 88u);
    EXPECT_EQ(blocks[374].language, 0x11);

    // A whole type's 65536 numbers: every checksum differs; one block more is too many.
    std::optional<Config> whole = Parse("blocks SFB 0-65535\n", error);
    ASSERT_TRUE(whole) << error;
    std::set<uint16_t> all;
    for (const plcsim::BlockInfo& block : whole->blocks) all.insert(block.checksum);
    // A uint16_t has exactly 65536 values, so a set of that size means each value, 0 included, is
    // used once. The checksum must thus be a one-to-one mapping of the block number within a type;
    // an ordinary hash with a single collision would fail.
    EXPECT_EQ(all.size(), 65536u);
    // The limit counts the blocks of all types together: the OB is the only one of its type and is
    // still refused as number 65537.
    EXPECT_FALSE(Parse("blocks SFB 0-65535\nblock OB 1\n", error));
    EXPECT_NE(error.find("line 2: more than 65536 blocks"), std::string::npos) << error;
}

// Without a rack or slot line, a TSAP pair replaces the rack and slot addressing. In
// EveryKeyIsRead both are named and both are accepted. The pair is written remote first here, so
// the order of its two fields does not matter.
TEST(ConfigTest, TsapPairAloneRefusesRackSlot) {
    std::string error;
    std::optional<Config> config = Parse("tsap remote=20.00 local=10.00\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_FALSE(config->accept_rack_slot);
}

// The language of a block that gives none depends on its type: 5 for a DB, 7 for an SDB, 1 for an
// OB. The last line gives the type as a number, 0x0F, which CountsOf lists as SFB.
TEST(ConfigTest, BlockDefaultsFollowTheType) {
    std::string error;
    std::optional<Config> config = Parse("block DB 1\nblock SDB 0\nblock OB 1\nblock 0x0F 7\n", error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->blocks.size(), 4u);
    EXPECT_EQ(config->blocks[0].language, 5);
    EXPECT_EQ(config->blocks[1].language, 7);
    EXPECT_EQ(config->blocks[2].language, 1);
    EXPECT_EQ(config->blocks[3].sub_block_type, 0x0F);
    EXPECT_NE(plcsim::FindBlock(*config, 0x0B, 0), nullptr);
    // The lookup needs both type and number to match. SDB 0 exists but SDB 1 does not, although DB
    // 1 and OB 1 share that number.
    EXPECT_EQ(plcsim::FindBlock(*config, 0x0B, 1), nullptr);
}

// "any" reaches only the requests that the mode applies to, so the connect request gets no fault
// from wrong-pduref. A fault for a named request wins over "any" even though it stands later in
// the file: clock is silent while setup keeps the wrong reference.
TEST(ConfigTest, AnyFaultSkipsConnectForS7OnlyModes) {
    std::string error;
    std::optional<Config> config = Parse("fault any wrong-pduref\nfault clock silent\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Connect), nullptr);
    ASSERT_NE(plcsim::FindFault(*config, plcsim::FaultTarget::Setup), nullptr);
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Setup)->mode, plcsim::FaultMode::WrongPduRef);
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Clock)->mode, plcsim::FaultMode::Silent);
}

// A fault of one list applies to that list only, and wins over one of every
// list.
TEST(ConfigTest, FaultOfOneList) {
    std::string error;
    std::optional<Config> config = Parse("fault szl=0x0132 silent\nfault szl dribble 5\n", error);
    ASSERT_TRUE(config) << error;
    using plcsim::FaultTarget;
    ASSERT_NE(plcsim::FindFault(*config, FaultTarget::Szl, 0x0132), nullptr);
    // The list's own fault is found for 0x0132. List 0x0424 has none and falls back to the general
    // szl fault, and so does the lookup below that names no list.
    EXPECT_EQ(plcsim::FindFault(*config, FaultTarget::Szl, 0x0132)->mode, plcsim::FaultMode::Silent);
    EXPECT_EQ(plcsim::FindFault(*config, FaultTarget::Szl, 0x0424)->mode, plcsim::FaultMode::Dribble);
    EXPECT_EQ(plcsim::FindFault(*config, FaultTarget::Szl)->mode, plcsim::FaultMode::Dribble);

    config = Parse("fault szl=0x0132 silent\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(plcsim::FindFault(*config, FaultTarget::Szl, 0x0424), nullptr);
    // Duplicates are judged per list: the general and the specific fault above may stand together,
    // but two faults for the same list are refused, even with different modes.
    EXPECT_FALSE(Parse("fault szl=0x0132 silent\nfault szl=0x0132 truncated\n", error));
    EXPECT_NE(error.find("already given"), std::string::npos) << error;
}

// Both members point to string literals, which live as long as the program, so the cases can be
// copied freely by the test framework.
struct BadCase {
    const char* text;
    const char* message;  // expected error, line number included
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.text; }

// An empty fixture that only gives the test its BadCase parameter.
class BadConfigTest : public ::testing::TestWithParam<BadCase> {};

// Searches for the expected message inside the reported one, so a case may give just the start,
// such as "refuse-with is". The line number is part of the text and is checked with it.
TEST_P(BadConfigTest, IsRejectedWithItsLine) {
    std::string error;
    EXPECT_FALSE(Parse(GetParam().text, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "got: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadConfigTest,
    ::testing::Values(
        BadCase{"rack 0\nspeed 3\n", "line 2: unknown key 'speed'"}, BadCase{"rack 8\n", "line 1: rack out of range"},
        BadCase{"slot 32\n", "line 1: slot out of range"}, BadCase{"slot two\n", "line 1: invalid slot 'two'"},
        BadCase{"rack 0\nrack 1\n", "line 2: 'rack' given twice"}, BadCase{"rack\n", "line 1: 'rack' takes 1 value(s)"},
        BadCase{"connection-types PG XY\n", "line 1: invalid connection type 'XY'"},
        BadCase{"tsap local=10.00\n", "line 1: 'tsap' takes 2 value(s)"},
        BadCase{"tsap local=1G.00 remote=20.00\n", "line 1: invalid TSAP"},
        BadCase{"tsap local=0x10000 remote=1\n", "line 1: TSAP out of range"},
        BadCase{"refuse-with reset\n", "line 1: refuse-with is"}, BadCase{"pdu 16\n", "line 1: PDU size below 32"},
        BadCase{"model s7-200\n", "line 1: unknown model 's7-200'"},
        BadCase{"clock 2025-3-14 10:30:15\n", "line 1: invalid date"},
        BadCase{"clock 2025-03-14 10:30\n", "line 1: invalid time"},
        BadCase{"clock raw 0019\n", "line 1: 'clock raw' takes 20 hexadecimal digits"},
        BadCase{"clock 2025-03-14 10:30:15 zone=1\n", "line 1: unknown clock field 'zone'"},
        BadCase{"block XB 1\n", "line 1: unknown block type 'XB'"},
        BadCase{"block DB 65536\n", "line 1: block number out of range"},
        BadCase{"block DB\n", "line 1: 'block' needs a type and a number"},
        BadCase{"block DB 1\nblock db 1\n", "line 2: block defined twice"},
        BadCase{"block DB 1 colour=red\n", "line 1: unknown block field 'colour'"},
        BadCase{"block DB 1 flags=0x100\n", "line 1: flags out of range"},
        BadCase{"block DB 1 flags\n", "line 1: expected key=value, got 'flags'"},
        BadCase{"block DB 1 author=TOOLONGNAME\n", "line 1: author longer than 8 characters"},
        BadCase{"block DB 1 code-date=2023-02-29\n", "line 1: not a valid date and time"},
        BadCase{"block DB 1 code-date=1983-12-31\n", "line 1: date outside 1984-01-01"},
        BadCase{"block DB 1 mc7=1 mc7=2\n", "line 1: block field 'mc7' given twice"},
        BadCase{"block DB 1 author=\"ACME\n", "line 1: unterminated quote"},
        BadCase{"\n\nblock DB 1 \\\n  lang=5 \\\n  bogus=1\n", "line 3: unknown block field 'bogus'"},
        BadCase{"fault connect s7-error 0xD209\n", "line 1: fault mode 's7-error' does not apply to connect"},
        BadCase{"fault blockinfo s7-error\n", "line 1: fault mode 's7-error' needs a value"},
        BadCase{"fault clock silent 5\n", "line 1: fault mode 'silent' takes no value"},
        BadCase{"fault read silent\n", "line 1: unknown fault request 'read'"},
        BadCase{"fault setup explode\n", "line 1: unknown fault mode 'explode'"},
        BadCase{"fault setup garbage-after 0\n", "line 1: fault value below 1"},
        BadCase{"fault setup silent\nfault setup truncated\n", "line 2: a fault for 'setup' is already given"},
        BadCase{"cpu-mode sleeping\n", "line 1: unknown CPU mode 'sleeping'"},
        BadCase{"cpu-mode 16\n", "line 1: CPU mode out of range"},
        BadCase{"cpu-mode run before=stop\n", "line 1: unknown cpu-mode field 'before'"},
        BadCase{"mode-switch sideways\n", "line 1: unknown mode switch position 'sideways'"},
        BadCase{"protection key=1 level=2\n", "line 1: unknown protection field 'level'"},
        BadCase{"protection key=1 key=2\n", "line 1: protection field 'key' given twice"},
        BadCase{"checksums program=8401D6B\n", "line 1: checksums take 8 hexadecimal digits"},
        BadCase{"checksums software=8401D6B2\n", "line 1: unknown checksums field 'software'"},
        BadCase{"order-number \"6ES7 315-2EH14-0AB0 XY\"\n", "line 1: order number longer than 20 characters"},
        BadCase{"szl-error 0x0132\n", "line 1: 'szl-error' takes 2 value(s)"},
        BadCase{"szl-error 0x0132 0\n", "line 1: szl-error needs a non-zero error code"},
        BadCase{"szl-error 0x0132 0xD402\nszl-error 0x0132 0x8104\n",
                "line 2: szl-error for list '0x0132' given twice"},
        BadCase{"szl-part-size 7\n", "line 1: part size below 8"},
        BadCase{"cpu-mode run\ncpu-mode stop\n", "line 2: 'cpu-mode' given twice"},
        BadCase{"block SDB 1 extra=1025\n", "line 1: extra byte count out of range"},
        BadCase{"block SDB 1 extra-data=0e0\n", "line 1: extra-data takes pairs of hexadecimal digits"},
        BadCase{"block SDB 1 extra-data=zz\n", "line 1: extra-data takes pairs of hexadecimal digits"},
        BadCase{"block SDB 1 extra=2 extra-data=0e0c\n", "line 1: give either extra or extra-data"},
        BadCase{"fault clock empty-fragments 600001\n", "line 1: fault value out of range"},
        BadCase{"fault list explode\n", "line 1: unknown fault mode 'explode'"},
        // Block ranges.
        BadCase{"blocks FC 1-300\nblocks FC 300-301\n", "line 2: FC 300 is already defined"},
        BadCase{"block FC 5\nblocks FC 1-10\n", "line 2: FC 5 is already defined"},
        BadCase{"blocks FC 1-10\nblock FC 5\nblock FC 5\n", "line 3: block defined twice"},
        BadCase{"blocks FC 10-1\n", "line 1: block range '10-1' runs backwards"},
        BadCase{"blocks FC 1-70000\n", "line 1: block number out of range"},
        BadCase{"blocks FC 1-\n", "line 1: invalid block number ''"},
        BadCase{"blocks FC\n", "line 1: 'blocks' needs a type and a range FIRST-LAST"},
        BadCase{"blocks XB 1-3\n", "line 1: unknown block type 'XB'"},
        BadCase{"blocks FC 1-3 colour=red\n", "line 1: unknown block field 'colour'"},
        BadCase{"block FC 1 list-flags=0x100\n", "line 1: list flags out of range"},
        // Parallel jobs.
        BadCase{"jobs 0\n", "line 1: jobs below 1"},
        BadCase{"jobs 2 excess=wait\n", "line 1: excess is 'drop' or 'close', got 'wait'"},
        BadCase{"jobs 2 spare=1\n", "line 1: unknown jobs field 'spare' (excess)"},
        BadCase{"jobs 2\njobs 3\n", "line 2: 'jobs' given twice"},
        BadCase{"answer-delay 600001\n", "line 1: answer delay out of range"},
        BadCase{"answer-order random\n", "line 1: answer-order is 'arrival' or 'reverse', got 'random'"},
        BadCase{"data-unit-ref 0\n", "line 1: data-unit-ref below 1"},
        // Block-list refusals.
        BadCase{"list-error\n", "line 1: 'list-error' takes a code"},
        BadCase{"list-error 0\n", "line 1: list-error needs a non-zero error code"},
        BadCase{"list-error 0x8104 all\n",
                "line 1: list-error: expected 'counts', 'of-type' or 'follow-up', got 'all'"},
        BadCase{"list-error 0x8104 counts FC\n", "line 1: 'list-error CODE counts' takes no types"},
        BadCase{"list-error 0x8104\nlist-error 0xD241 counts\n", "line 2: list-error for the counts given twice"},
        BadCase{"list-error 0xD209 of-type SDB\nlist-error 0xD241 of-type sdb\n",
                "line 2: list-error for SDB given twice"},
        BadCase{"list-error 0xD209 of-type XB\n", "line 1: unknown block type 'XB'"},
        BadCase{"list-error 0xD241 follow-up\nlist-error 0xD20E follow-up\n",
                "line 2: list-error for every type follow-up given twice"},
        BadCase{"list-error 0xD241 follow-up DB\nlist-error 0xD20E follow-up db\n",
                "line 2: list-error for DB follow-up given twice"},
        BadCase{"list-error 0xD241 follow-up XB\n", "line 1: unknown block type 'XB'"},
        // Health lists.
        BadCase{"diag-event\n", "line 1: 'diag-event' needs an event ID"},
        BadCase{"diag-event 0x4304\n", "line 1: diag-event needs time=YYYY-MM-DD HH:MM:SS[.mmm]"},
        BadCase{"diag-event time=2025-01-01\n", "line 1: invalid event ID 'time=2025-01-01'"},
        BadCase{"diag-event 0x4304 time=1989-12-31 23:59:59\n", "line 1: event year outside 1990..2089"},
        BadCase{"diag-event 0x4304 time=2025-02-29 10:00:00\n", "line 1: not a valid date and time"},
        BadCase{"diag-event 0x4304 time=2025-02-28 24:00:00\n", "line 1: not a valid date and time"},
        BadCase{"diag-event 0x4304 prio=256 time=2025-02-28\n", "line 1: priority out of range"},
        BadCase{"diag-event 0x4304 colour=1 time=2025-02-28\n", "line 1: unknown diag-event field 'colour'"},
        BadCase{"diag-event 0x4304 ob=1 ob=2 time=2025-02-28\n", "line 1: diag-event field 'ob' given twice"},
        BadCase{"diag-buffer-size 0\n", "line 1: diag-buffer-size below 1"},
        BadCase{"diag-buffer-size 3201\n", "line 1: buffer size out of range"},
        BadCase{"leds SF XYZ\n", "line 1: unknown LED 'XYZ'"}, BadCase{"leds SF sf\n", "line 1: LED SF listed twice"},
        BadCase{"leds\n", "line 1: 'leds' takes 1 to 255 value(s)"},
        BadCase{"led SF blinking\n", "line 1: unknown LED state 'blinking'"},
        BadCase{"led SF on\nled sf off\n", "line 2: led SF given twice"},
        BadCase{"led 0 on\n", "line 1: LED ID 0 names no LED"},
        BadCase{"rack 0\nled INTF on\nleds SF RUN\n", "line 2: led INTF: the CPU has no such LED"},
        BadCase{"cycle-time max=40000\n", "line 1: max cycle time out of range"},
        BadCase{"cycle-time avg=3\n", "line 1: unknown cycle-time field 'avg'"},
        BadCase{"szl-sequence 256\n", "line 1: sequence number out of range"}));

// Extra block-information bytes: a count filled with one byte value, or the
// bytes themselves; unknown 2 carries their count unless the file sets it.
TEST(ConfigTest, ExtraBlockInformationBytes) {
    std::string error;
    std::optional<Config> config = Parse(
        "block SDB 1 extra=14\n"
        "block SDB 2 extra-data=0e0CA7\n"
        "block SDB 3 extra=3 unknown2=0x4230\n"
        "block SDB 4\n",
        error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->blocks.size(), 4u);
    // The parentheses matter: Bytes(14, 0xEE) is fourteen bytes of 0xEE, while braces would make a
    // vector of the two bytes 14 and 0xEE.
    EXPECT_EQ(config->blocks[0].extra, Bytes(14, 0xEE));
    // The default of unknown 2 is 0x2200 with the number of extra bytes in the low byte: 14 is
    // 0x0E, so 0x220E. The three bytes of the next block give 0x2203, and a block without extra
    // bytes keeps 0x2200.
    EXPECT_EQ(config->blocks[0].unknown2, 0x220E);
    EXPECT_EQ(config->blocks[1].extra, (Bytes{0x0E, 0x0C, 0xA7}));
    EXPECT_EQ(config->blocks[1].unknown2, 0x2203);
    // A value in the file wins unchanged; the count of 3 is not added to 0x4230.
    EXPECT_EQ(config->blocks[2].unknown2, 0x4230);
    EXPECT_TRUE(config->blocks[3].extra.empty());
    EXPECT_EQ(config->blocks[3].unknown2, 0x2200);
}

// "OB 1, FB 0, ...": the number of blocks of each type a block list counts.
std::string CountsOf(const std::vector<plcsim::BlockInfo>& blocks) {
    const std::pair<uint8_t, const char*> kTypes[] = {{0x08, "OB"},  {0x0E, "FB"},  {0x0C, "FC"}, {0x0A, "DB"},
                                                      {0x0B, "SDB"}, {0x0D, "SFC"}, {0x0F, "SFB"}};
    std::string text;
    for (const auto& [type, name] : kTypes) {
        // The capture is written type = type because a structured binding cannot be captured by
        // its plain name before C++20.
        const auto count = std::count_if(blocks.begin(), blocks.end(), [type = type](const plcsim::BlockInfo& b) {
            return b.sub_block_type == type;
        });
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(count);
    }
    return text;
}

// Loads the example files from the directory that PLCSIM_EXAMPLES_DIR names, so a change to the
// syntax or to a limit that breaks an example fails here.
TEST(ConfigTest, ExampleFilesLoad) {
    for (const char* name :
         {"plcsim.conf", "plcsim-logo.conf", "plcsim-program.conf", "plcsim-health.conf", "plcsim-s7-400.conf"}) {
        std::string error;
        std::optional<Config> config = plcsim::LoadConfigFile(std::string(PLCSIM_EXAMPLES_DIR) + "/" + name, error);
        // EXPECT and not ASSERT, so that one broken example does not hide the errors of the files
        // after it.
        EXPECT_TRUE(config) << name << ": " << error;
    }
    // The program example: a few hundred user blocks next to the real CPU's system blocks.
    std::string error;
    std::optional<Config> program =
        plcsim::LoadConfigFile(std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim-program.conf", error);
    ASSERT_TRUE(program) << error;
    // These numbers are tied to the example file and must be changed together with it. OB, FB, FC
    // and DB make 330 blocks; SDB, SFC and SFB add 100.
    EXPECT_EQ(CountsOf(program->blocks), "OB 9, FB 41, FC 200, DB 80, SDB 8, SFC 77, SFB 15");
    std::optional<Config> s7_400 =
        plcsim::LoadConfigFile(std::string(PLCSIM_EXAMPLES_DIR) + "/plcsim-s7-400.conf", error);
    ASSERT_TRUE(s7_400) << error;
    // The example holds as many events as its diagnostic buffer has entries, so the buffer is
    // exactly full.
    EXPECT_EQ(s7_400->szl.diag_events.size(), 21u);
    EXPECT_EQ(s7_400->szl.diag_buffer_size, 21);
    // A file that cannot be opened is reported like a mistake in the text: an empty optional and a
    // message in error.
    EXPECT_FALSE(plcsim::LoadConfigFile("/nonexistent/plcsim.conf", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace plcsim_test
