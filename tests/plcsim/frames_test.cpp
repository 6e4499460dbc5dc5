// The encoders against real S7-300 answers from public captures: every frame
// the simulator builds must equal, byte for byte, what a real CPU sent.
#include <gtest/gtest.h>

#include <sstream>

#include "plcsim/frames.h"
#include "raw_client.h"

namespace plcsim_test {
namespace {

using plcsim::BlockInfo;
using plcsim::ClockSetting;
using plcsim::DateTime;

// One block line of the configuration file, parsed.
BlockInfo ParseBlockLine(const std::string& line) {
    // Goes through the real configuration parser, so the tests below cover the way from text to
    // bytes and a mismatch can come from the parser or the encoder.
    std::istringstream in(line);
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    // ASSERT macros can't be used in a function that returns a value, so the checks go on and the
    // return below has to cope with a failed parse.
    EXPECT_TRUE(config) << error;
    EXPECT_EQ(config ? config->blocks.size() : 0u, 1u);
    // On failure an empty BlockInfo is returned instead of reading a missing element; the test has
    // failed already.
    return config && !config->blocks.empty() ? config->blocks[0] : BlockInfo{};
}

struct RealBlockAnswer {
    const char* what;
    uint16_t pdu_reference;
    const char* block_line;
    // Lower-case hexadecimal digits as ToHex writes them, starting at the S7 header (32) without
    // TPKT and COTP.
    const char* real_s7_pdu;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RealBlockAnswer& c, std::ostream* os) { *os << c.what; }

class BlockInfoAnswerTest : public ::testing::TestWithParam<RealBlockAnswer> {};

TEST_P(BlockInfoAnswerTest, EqualsTheRealAnswer) {
    const RealBlockAnswer& c = GetParam();
    // The reference is passed in because the answer repeats the one of the captured request.
    EXPECT_EQ(ToHex(plcsim::EncodeBlockInfoAnswer(c.pdu_reference, ParseBlockLine(c.block_line))), c.real_s7_pdu);
}

INSTANTIATE_TEST_SUITE_P(
    RealCaptures, BlockInfoAnswerTest,
    ::testing::Values(
        // s7comm_program_blocklist_onlineview.pcap frame 137
        RealBlockAnswer{"DB 1", 0x1200,
                        "block DB 1 flags=0x01 lang=5 load=500 code-date=2014-08-20 11:57:55.424 "
                        "intf-date=2014-08-20 11:57:55.424 sbb=28 add=0 local=0 mc7=400 author=TWI family=TestHMI "
                        "header=DATADB version=0x01 checksum=0xC0DF",
                        "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f4000000"
                        "00029147602bb5029147602bb5001c000000000190545749000000000054657374484d4900444154414442000001"
                        "00c0df0000000000000000"},
        // same capture, frame 134: SFC 0 with its odd bytes 4..5
        RealBlockAnswer{
            "SFC 0", 0x1100,
            "block SFC 0 flags=0x09 lang=1 unknown2=0x4230 load=90 code-date=\"1994-11-02 12:50:46.600\" "
            "intf-date=1994-11-02 12:50:46.600 sbb=12 add=4 mc7=2 author=SIMATIC family=CLK_FUNC "
            "header=SET_CLK version=0x10 checksum=0xC5A0",
            "320700001100000c0052000112081283030000000000ff09004e0100004a423070700109010d00000000005a00000000"
            "02c1aac80f7602c1aac80f76000c00040000000253494d4154494300434c4b5f46554e435345545f434c4b001000c5"
            "a00000000000000000"},
        // step7_s300_download.pcapng frame 6: SDB, space-padded texts, raw reserved bytes
        RealBlockAnswer{"SDB 1", 0x2100,
                        "block SDB 1 flags=0x02 lang=7 load=158 security=0x80000000 code-date=2014-12-03 10:18:39 "
                        "intf-date=1996-09-26 23:00:00.000 add=50 mc7=36 author=\"STEP 7  \" family=\"        \" "
                        "header=\"        \" checksum=0x5BB1 byte8=3 reserved1=0x31524814",
                        "320700002100000c0052000112081283030000000000ff09004e0100004a220070700302070b00010000009e800000"
                        "00023664182c1e04ef6d80122c000000320000002453544550203720202020202020202020202020202020202000"
                        "005bb13152481400000000"},
        // same capture, frame 22: know-how protected FB
        RealBlockAnswer{"FB 49", 0x4700,
                        "block FB 49 lang=1 load=10486 security=3 code-date=2015-10-23 14:52:14.302 "
                        "intf-date=2015-10-23 14:52:11.790 sbb=986 add=806 local=26 mc7=8622 author=SIMATIC "
                        "family=RSEDIAG header=RSE version=0x10 checksum=0x6CBD",
                        "320700004700000c0052000112081283030000000000ff09004e0100004a220070700101010e0031000028f6000000"
                        "030330de5e2d620330d48e2d6203da0326001a21ae53494d41544943005253454449414700525345000000000010"
                        "006cbd0000000000000000"},
        // tia_s300_downloadOb1.pcapng frame 10: OB 1 without texts
        RealBlockAnswer{
            "OB 1", 0x880a,
            "block OB 1 lang=3 load=324 code-date=2015-12-15 23:27:04.820 intf-date=2007-08-03 16:55:08.419 "
            "sbb=28 add=18 local=26 mc7=206 version=0x01 checksum=0x00C0",
            "32070000880a000c0052000112081283030000000000ff09004e0100004a220070700101030800010000014400000000"
            "050838742d9703a1638321a7001c0012001a00ce00000000000000000000000000000000000000000000000001000"
            "0c00000000000000000"},
        // CPU 314C-2 PN/DP, SDB 1000: 14 extra bytes before the trailer,
        // info length 88, their count in the low byte of unknown 2
        RealBlockAnswer{"SDB 1000 longer", 0x3e00,
                        "block SDB 1000 flags=0x02 lang=7 load=402 security=0x80000000 byte8=3 mc7=330 "
                        "code-date=2021-03-25 21:48:41.000 intf-date=1996-09-26 23:00:00.000 author=\"STEP 7 #\" "
                        "family=\"        \" header=\"        \" checksum=0x225A reserved1=0x31464804 "
                        "extra-data=0e0ca7c4100003010202fe000000",
                        "320700003e00000c0060000112081283030000000000ff09005c01000058220e70700302070b03e8000001928000"
                        "000004ae22a8351e04ef6d80122c000000000000014a0e0ca7c4100003010202fe00000053544550203720232020"
                        "20202020202020202020202020200000225a3146480400000000"}),
    [](const ::testing::TestParamInfo<RealBlockAnswer>& info) {
        // GoogleTest allows only letters, digits and underscores here, so "SDB 1 x" would be
        // refused with its spaces. The results must also be unique, which means that new cases
        // need a distinct text in what.
        std::string name = info.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// The same bytes apart from the reference are expected from the s7-error fault in faults_test.cpp,
// so a change to this encoder shows up in both places.
TEST(FramesTest, NotFoundAnswerEqualsTheRealOne) {
    // s7comm_program_blocklist_onlineview.pcap frame 44
    EXPECT_EQ(
        ToHex(plcsim::EncodeUserdataError(0x0400, plcsim::kGroupBlockFunctions, plcsim::kSubfunctionBlockInfo, 0xD209)),
        "320700000400000c000400011208128303000000d2090a000000");
}

TEST(FramesTest, ConnectionConfirmEchoesTheRealRequests) {
    // STEP 7 (TPDU 1024) and another client library (TPDU 512, reference 1),
    // with the S7-300's real answers.
    struct Case {
        // The request starts at its LI byte, without the TPKT header, whereas confirm is the whole
        // frame.
        const char* request;
        const char* confirm;
    } cases[] = {
        {"11e00000000a00c1020100c2020102c0010a", "0300001611d0000a000300c0010ac1020100c2020102"},
        {"11e00000000100c1020100c2020102c00109", "0300001611d00001000300c00109c1020100c2020102"},
        // a TPDU size above 1024 is answered with 1024; LOGO! TSAPs are echoed
        {"11e00000000700c1021000c2022000c0010d", "0300001611d00007000300c0010ac1021000c2022000"},
    };
    for (const Case& c : cases) {
        // The decoded request supplies the client's reference, the TPDU size and both TSAPs. The
        // client's source reference becomes the destination in the confirm, followed by the
        // server's own 0x0003. The size is an exponent of two: 0a is 1024, 09 is 512, and 0d
        // (8192) comes back as 0a. It moves to the front of the parameters, whatever its place in
        // the request.
        std::optional<plcsim::ConnectionRequest> request = plcsim::DecodeConnectionRequest(FromHex(c.request));
        ASSERT_TRUE(request) << c.request;
        EXPECT_EQ(ToHex(plcsim::EncodeConnectionConfirm(*request, 0x0003)), c.confirm);
    }
}

TEST(FramesTest, SetupAckEqualsTheRealOne) {
    // 240 is the PDU size, 00f0 at the end, and the two ones before it are the 0001 fields. The
    // frame length 1b is 27: 7 bytes of framing, a 12-byte header and 8 parameter bytes.
    Bytes frame = plcsim::EncodeDataFrame(plcsim::EncodeSetupAck(0x0200, 1, 1, 240));
    EXPECT_EQ(ToHex(frame), "0300001b02f080320300000200000800000000f0000001000100f0");
}

TEST(FramesTest, DisconnectRequestLayout) {
    // The literal is split in the middle of a byte and only makes sense joined: 0300000b 06 80
    // 000a 0003 88. The arguments appear in the order given, the client's reference first and the
    // reason last.
    EXPECT_EQ(ToHex(plcsim::EncodeDisconnectRequest(0x000A, 0x0003, 0x88)),
              "0300000b06800"
              "00a000388");
}

TEST(FramesTest, ClockAnswerEqualsTheRealOne) {
    // s7comm_reading_setting_plc_time.pcap frame 26: 2014-08-20 11:59:43.912,
    // century byte 0x19 as that CPU sent it, Wednesday computed.
    ClockSetting clock;
    clock.source = ClockSetting::Source::Fixed;
    clock.fixed = DateTime{2014, 8, 20, 11, 59, 43, 912};
    // Replaces the century that the year would give: the bytes start 00 19 14 although the year is
    // 2014.
    clock.century = 19;
    // With a fixed source the host time isn't used, so an empty one will do. The last two bytes
    // hold 912 ms and the weekday: 91, then 2 with 4 for Wednesday, counting from Sunday as 1.
    EXPECT_EQ(ToHex(plcsim::EncodeClockAnswer(0x0700, 1, plcsim::EncodeClockBytes(clock, DateTime{}))),
              "320700000700000c000e000112081287010100000000ff09000a00191408201159439124");
}

TEST(FramesTest, ClockBytesForEachSource) {
    struct Case {
        const char* what;
        ClockSetting clock;
        // Matters only in the first case; the fixed and raw settings ignore it.
        DateTime host;
        const char* bytes;
    };
    // Left at its defaults, which take the time from the host. 2025-03-14 is a Friday, so the last
    // byte of that case is 3 from 123 ms and 6 for the day.
    ClockSetting host;
    ClockSetting invalid;
    invalid.source = ClockSetting::Source::Fixed;
    // The fields are encoded as they are, 31 February and second 60 included; only the weekday
    // needs a real date. Monday gives 2, so the last byte is 52 with the 5 ms.
    invalid.fixed = DateTime{2025, 2, 31, 24, 0, 60, 5};  // rolls over to Monday 3 March for the weekday
    // Copied after the fields are set, so it differs from the case before in the month alone.
    // Without a month no date can be worked out, and the weekday digit is 0.
    ClockSetting no_month = invalid;
    no_month.fixed.month = 0;
    ClockSetting raw;
    raw.source = ClockSetting::Source::Raw;
    // 0x2A isn't a valid BCD byte and 0x13 isn't a valid month, which shows that raw values pass
    // through without checking or a computed weekday.
    raw.raw = {0x00, 0x20, 0x2A, 0x13, 0x00, 0x99, 0x99, 0x99, 0xFF, 0xFF};
    const Case cases[] = {
        {"host, century from the year", host, DateTime{2025, 3, 14, 10, 30, 15, 123}, "00202503141030151236"},
        {"invalid date encoded as written", invalid, DateTime{}, "00202502312400600052"},
        {"month 0 has no weekday", no_month, DateTime{}, "00202500312400600050"},
        {"raw bytes as they stand", raw, DateTime{}, "00202a1300999999ffff"},
    };
    for (const Case& c : cases) {
        auto bytes = plcsim::EncodeClockBytes(c.clock, c.host);
        EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.end())), c.bytes) << c.what;
    }
}

}  // namespace
}  // namespace plcsim_test
