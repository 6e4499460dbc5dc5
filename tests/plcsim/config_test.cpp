// The configuration file: what good files mean, and that every kind of
// mistake is reported with its line number.
#include <gtest/gtest.h>

#include <sstream>

#include "plcsim/config.h"

namespace plcsim_test {
namespace {

using plcsim::Config;
using Bytes = std::vector<uint8_t>;

std::optional<Config> Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return plcsim::ParseConfig(in, error);
}

TEST(ConfigTest, EmptyFileGivesAnS7_300InRack0Slot2) {
    std::string error;
    std::optional<Config> config = Parse("# nothing\n\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_TRUE(config->accept_rack_slot);
    EXPECT_EQ(config->rack, 0);
    EXPECT_EQ(config->slot, 2);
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
}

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
    EXPECT_EQ(config->slot, 31);
    EXPECT_EQ(config->connection_types, (std::vector<uint8_t>{1, 3, 0x10}));
    ASSERT_EQ(config->tsap_pairs.size(), 1u);
    EXPECT_EQ(config->tsap_pairs[0].local, 0x1000);
    EXPECT_EQ(config->tsap_pairs[0].remote, 0x2001);
    EXPECT_EQ(config->refuse_with, plcsim::RefuseMethod::DisconnectRequest);
    EXPECT_EQ(config->refuse_reason, 0x81);
    EXPECT_EQ(config->refuse_first, 2);
    EXPECT_EQ(config->pdu_size, 480);
    EXPECT_EQ(config->model, plcsim::Model::S7_1500);
    EXPECT_EQ(config->clock.source, plcsim::ClockSetting::Source::Fixed);
    EXPECT_EQ(config->clock.fixed.day, 31);
    EXPECT_EQ(config->clock.fixed.hour, 24);
    EXPECT_EQ(config->clock.fixed.second, 60);
    EXPECT_EQ(config->clock.century, 19);
    EXPECT_EQ(config->clock.weekday, 7);

    ASSERT_EQ(config->blocks.size(), 1u);
    const plcsim::BlockInfo& b = config->blocks[0];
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
    EXPECT_EQ(b.code_date.day, 29);
    EXPECT_EQ(b.interface_date.year, 1984);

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
    EXPECT_EQ(szl.previous_mode, 8);
    EXPECT_EQ(szl.mode_switch, 2);
    EXPECT_EQ(szl.key_level, 3);
    EXPECT_EQ(szl.param_level, 0);  // not given: the default
    EXPECT_EQ(szl.valid_level, 2);
    EXPECT_EQ(szl.hardware_checksums, (std::array<uint8_t, 4>{0xBC, 0x04, 0xA3, 0xD5}));
    EXPECT_EQ(szl.program_checksums, (std::array<uint8_t, 4>{0x84, 0x01, 0xD6, 0xC3}));
    EXPECT_EQ(szl.checksum_validity, 0x5600);
    EXPECT_EQ(szl.order_number, "6ES7 315-2EH14-0AB0");
    EXPECT_EQ(szl.refused, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0132, 0xD402}, {0x0111, 0x8104}}));
    EXPECT_EQ(szl.part_size, 100);

    // Mode names and switch positions.
    for (auto [text, mode] : std::vector<std::pair<std::string, int>>{
             {"run", 8}, {"stop", 4}, {"startup", 5}, {"restart", 7}, {"hold", 10}, {"defect", 13}, {"0x1", 1}}) {
        std::optional<Config> named = Parse("cpu-mode " + text + "\n", error);
        ASSERT_TRUE(named) << error;
        EXPECT_EQ(named->szl.mode, mode) << text;
    }
    for (auto [text, position] : std::vector<std::pair<std::string, int>>{
             {"undefined", 0}, {"run", 1}, {"run-p", 2}, {"stop", 3}, {"mres", 4}, {"7", 7}}) {
        std::optional<Config> named = Parse("mode-switch " + text + "\n", error);
        ASSERT_TRUE(named) << error;
        EXPECT_EQ(named->szl.mode_switch, position) << text;
    }
}

TEST(ConfigTest, TsapPairAloneRefusesRackSlot) {
    std::string error;
    std::optional<Config> config = Parse("tsap remote=20.00 local=10.00\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_FALSE(config->accept_rack_slot);
}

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
    EXPECT_EQ(plcsim::FindBlock(*config, 0x0B, 1), nullptr);
}

TEST(ConfigTest, AnyFaultSkipsConnectForS7OnlyModes) {
    std::string error;
    std::optional<Config> config = Parse("fault any wrong-pduref\nfault clock silent\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Connect), nullptr);
    ASSERT_NE(plcsim::FindFault(*config, plcsim::FaultTarget::Setup), nullptr);
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Setup)->mode, plcsim::FaultMode::WrongPduRef);
    EXPECT_EQ(plcsim::FindFault(*config, plcsim::FaultTarget::Clock)->mode, plcsim::FaultMode::Silent);
}

struct BadCase {
    const char* text;
    const char* message;  // expected error, line number included
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.text; }

class BadConfigTest : public ::testing::TestWithParam<BadCase> {};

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
        BadCase{"fault clock empty-fragments 600001\n", "line 1: fault value out of range"}));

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
    EXPECT_EQ(config->blocks[0].extra, Bytes(14, 0xEE));
    EXPECT_EQ(config->blocks[0].unknown2, 0x220E);
    EXPECT_EQ(config->blocks[1].extra, (Bytes{0x0E, 0x0C, 0xA7}));
    EXPECT_EQ(config->blocks[1].unknown2, 0x2203);
    EXPECT_EQ(config->blocks[2].unknown2, 0x4230);
    EXPECT_TRUE(config->blocks[3].extra.empty());
    EXPECT_EQ(config->blocks[3].unknown2, 0x2200);
}

TEST(ConfigTest, ExampleFilesLoad) {
    for (const char* name : {"plcsim.conf", "plcsim-logo.conf"}) {
        std::string error;
        std::optional<Config> config = plcsim::LoadConfigFile(std::string(PLCSIM_EXAMPLES_DIR) + "/" + name, error);
        EXPECT_TRUE(config) << name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(plcsim::LoadConfigFile("/nonexistent/plcsim.conf", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace plcsim_test
