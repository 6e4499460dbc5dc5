// The health lists against the simulator: diagnostic buffer, LEDs and OB 1
// cycle times as two real S7-300s answered them, an S7-400-sized buffer in
// two parts, the newest entries of a ring, LEDs that follow the CPU mode, and
// refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "raw_client.h"

namespace plcsim_test {
namespace {

// Returns the text of an example configuration. A file that can't be opened and an empty one both
// leave the string empty, so the one check covers both. It is an EXPECT because the function
// returns a value; the caller carries on with an empty string after the failure is recorded.
std::string ReadExample(const std::string& name) {
    std::ifstream file(std::string(PLCSIM_EXAMPLES_DIR) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The IM151-8 CPU of s7comm_reading_plc_status.pcap: a power failure and
// restarts in its buffer, SF lit and BUS1F flashing.
constexpr char kPlcStatusCpu[] =
    "szl-sequence 2\n"
    "clock 2014-08-20 12:05:34.648\n"
    "led SF on\n"
    "led BUS1F flashing\n"
    "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 info2=0x0B107710 time=2014-08-20 11:53:59.202\n"
    "diag-event 0x1382 prio=27 ob=0x64 datid=0xC772 info1=0x494E info2=0x0B107710 time=2014-08-20 11:53:59.201\n"
    "diag-event 0x4301 prio=255 ob=0x46 datid=0xC772 info1=0x494E info2=0x08107710 time=2014-08-20 11:53:59.116\n"
    "diag-event 0x4300 prio=255 ob=0xF3 time=2014-08-20 11:53:43.498\n"
    "diag-event 0x494E prio=255 ob=0x8F datid=0xC000 time=2014-08-14 22:55:35.688\n"
    "diag-event 0x4302 prio=255 ob=0x68 datid=0xC700 info2=0x0B107710 time=2014-08-14 22:31:55.986\n"
    "diag-event 0x1382 prio=27 ob=0x64 datid=0xC772 info1=0x494E info2=0x0B107710 time=2014-08-14 22:31:55.985\n"
    "diag-event 0x4301 prio=255 ob=0x46 datid=0xC772 info1=0x494E info2=0x08107710 time=2014-08-14 22:31:55.901\n"
    "diag-event 0x4300 prio=255 ob=0xF3 time=2014-08-14 22:31:40.304\n"
    "diag-event 0x494E prio=255 ob=0x8F datid=0xC000 time=2014-07-10 22:17:07.681\n";

// Every health-list read of both captures: the same bytes back.
std::vector<RealSession> RealSessions() {
    // The answers carry the CPU's clock, so both configurations set it: 2016-02-08 23:17:58.211
    // comes back in the 0x0222 answer as 1602082317582112, BCD digits with the weekday last (2, a
    // Monday). The sequence byte counts too: "szl-sequence 2" gives the 02 after 128401 in the
    // second session, where the first has 03. A diagnostic buffer answer holds 0xd0 = 208 bytes,
    // an 8-byte header and ten entries of 20, which is why the second configuration lists ten
    // events.
    return {
        {"goOnline",
         ReadExample("plcsim-health.conf") + "clock 2016-02-08 23:17:58.211\n",
         {
             {"0300002102f080320700005a00000800080001120411440100ff09000400740000",  // frames 177/178
              "0300004502f080320700005a00000c0028000112081284010300000000ff09002400740000000400070001000000040100000500"
              "0000060000000b0000000c000000150000"},
             {"0300002102f080320700005b00000800080001120411440100ff09000400190000",  // frames 179/180
              "0300004502f080320700005b00000c0028000112081284010300000000ff09002400190000000400070001000000040100000500"
              "0000060000000b0000000c000000150000"},
             {"0300002102f080320700006200000800080001120411440100ff09000400a00000",  // frames 193/194
              "030000f102f080320700006200000c00d4000112081284010300000000ff0900d000a000000014000a4302ff68c7000000081477"
              "14160208230810264213811b64c77243040814771416020823081026324301ff46c77243040814771416020823081016624304ff"
              "84000000000000000016020823081003124302ff68c700000008147714151215164725733313811b64c772430408147714151215"
              "16472573234301ff46c77243040814771415121516472563034304ff84000000000000000015121516472001534302ff68c70000"
              "0008147714151215162229041313811b64c7724304081477141512151622290403"},
             {"0300002102f080320700006300000800080001120411440100ff09000402220001",  // frames 195/196
              "0300004502f080320700006300000c0028000112081284010300000000ff09002402220001001c000111030101c8580000000000"
              "0316020823175821120010000800000000"},
             {"0300002102f080320700006400000800080001120411440100ff09000402225050",  // frames 197/198
              "0300002102f080320700006400000c000400011208128401030000d4020a000000"},
         }},
        {"plc_status",
         kPlcStatusCpu,
         {
             {"0300002102f080320700001600000800080001120411440100ff0900040f740000",  // frames 74/75
              "0300002902f080320700001600000c000c000112081284010200000000ff0900080f74000000040007"},
             {"0300002102f080320700001700000800080001120411440100ff09000400740000",  // frames 77/78
              "0300004502f080320700001700000c0028000112081284010200000000ff09002400740000000400070001010000040100000500"
              "0000060000000b0101000c000000150000"},
             {"0300002102f080320700001b00000800080001120411440100ff09000401740006",  // frames 89/90
              "0300002d02f080320700001b00000c0010000112081284010200000000ff09000c017400060004000100060000"},
             {"0300002102f080320700001f00000800080001120411440100ff09000400a00000",  // frames 102/103
              "030000f102f080320700001f00000c00d4000112081284010200000000ff0900d000a000000014000a4302ff68c70000000b1077"
              "10140820115359202413821b64c772494e0b10771014082011535920144301ff46c772494e0810771014082011535911644300ff"
              "f300000000000000001408201153434984494eff8fc00000000000000014081422553568854302ff68c70000000b107710140814"
              "223155986513821b64c772494e0b10771014081422315598554301ff46c772494e0810771014081422315590154300fff3000000"
              "00000000001408142231403045494eff8fc0000000000000001407102217076815"},
             {"0300002102f080320700002e00000800080001120411440100ff09000402220001",  // frames 150/151
              "0300004502f080320700002e00000c0028000112081284010200000000ff09002402220001001c000111030101c8580000000000"
              "0314082012053464840010000800000000"},
         }},
    };
}

// Empty fixture: a test gets its session through GetParam() and builds its own server and client.
class RealHealthSessionTest : public ::testing::TestWithParam<RealSession> {};

// Replays one session on one connection, in captured order. ConnectAndSetup does its own handshake
// first, so the exchanges hold nothing but list reads. Requests go out with their captured PDU
// references, which the expected answers repeat.
TEST_P(RealHealthSessionTest, ReplaysTheRealAnswersByteForByte) {
    const RealSession& session = GetParam();
    auto server = StartServer(session.config);
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    ExpectRealAnswers(client, session.exchanges);
}

// One test per session, so a mismatch in one capture doesn't hide the result of the other.
INSTANTIATE_TEST_SUITE_P(Captures, RealHealthSessionTest, ::testing::ValuesIn(RealSessions()),
                         [](const ::testing::TestParamInfo<RealSession>& info) {
                             // The name becomes part of the test's name, so `what` has to be
                             // unique and made of letters, digits and underscores, as in
                             // "plc_status".
                             return std::string(info.param.what);
                         });

// Connects to rack 0, slot 3 (as the S7-400 example) asking for this PDU size.
void ConnectWithPdu(RawClient& client, uint16_t pdu_size) {
    // Done by hand because ConnectAndSetup has a fixed called TSAP, 0x0102, and a fixed PDU size
    // of 480. Both answers are read here; one left unread would be taken for the reply to the
    // caller's first request. A failed ASSERT leaves this helper but not the test that called it.
    client.Send(ConnectionRequest(0x0100, 0x0103));
    ASSERT_TRUE(client.ReadFrame());
    char hex[64];
    // The size fills the last two bytes: 240 becomes 00f0, 480 becomes 01e0.
    std::snprintf(hex, sizeof hex, "32010000020000080000f00000010001%04x", pdu_size);
    client.Send(DataFrame(hex));
    ASSERT_TRUE(client.ReadFrame());
}

// The S7-400 example's 21 entries: 428 bytes of list, in two parts at PDU 240
// (the real follow-up brings the second), in one at PDU 480.
TEST(HealthTest, AnS7_400BufferComesInTwoPartsAtPdu240) {
    // The list is read whole first, as the reference for the joined parts. Its size is 8 bytes of
    // header plus 21 entries of 20. An answer has 26 bytes ahead of its data, so the list needs
    // 454 bytes of PDU: it fits in 480 and not in 240.
    auto server = StartServer(ReadExample("plcsim-s7-400.conf"));
    Bytes whole;
    {
        // The inner scope closes this connection before the second one asks for the smaller PDU.
        RawClient client(server->Port());
        ConnectWithPdu(client, 480);
        Part part = Ask(client, SzlRequest(0x0100, 0x00A0, 0));
        EXPECT_TRUE(part.last);
        whole = part.data;
    }
    // An ASSERT, since the slices below would run past the end of a shorter list.
    ASSERT_EQ(whole.size(), 428u);
    // The header is four 16-bit words: list ID, index, entry length 0x14 = 20, entry count 0x15 =
    // 21.
    EXPECT_EQ(ToHex(Bytes(whole.begin(), whole.begin() + 8)), "00a0000000140015");
    EXPECT_EQ(ToHex(Bytes(whole.begin() + 8, whole.begin() + 28)), "39421a52c4c30100000000002405210912441203")
        << "the newest entry first; 2024-05-21 was a Tuesday (3)";

    RawClient client(server->Port());
    ConnectWithPdu(client, 240);
    Part first = Ask(client, SzlRequest(0x0101, 0x00A0, 0));
    EXPECT_FALSE(first.last);
    EXPECT_NE(first.data_unit_reference, 0);
    // 240 - 26 = 214 bytes, so the cut ignores entry borders: after the header and ten entries
    // (208 bytes) come 6 bytes of the eleventh. The second part is 428 - 214 = 214 bytes as well,
    // so it is exactly full and must still be marked as the last.
    EXPECT_EQ(first.data.size(), 214u);
    // The follow-up names the sequence number of the first answer, so it has to be built from that
    // answer. Both parts must carry the same non-zero data unit reference, which marks them as
    // pieces of one list.
    Part second = Ask(client, FollowUpRequest(0x0102, first.sequence));
    EXPECT_TRUE(second.last);
    EXPECT_EQ(second.data_unit_reference, first.data_unit_reference);
    Bytes joined = first.data;
    joined.insert(joined.end(), second.data.begin(), second.data.end());
    EXPECT_EQ(ToHex(joined), ToHex(whole));
}

// The ring holds the newest entries up to its size; 0x01A0 gives the newest
// N of them, 0x0FA0 the header alone.
TEST(HealthTest, TheBufferHoldsItsNewestEntries) {
    // Entries are written newest first: i runs from 6 down to 1 and is both the last digit of the
    // event ID and the second of its time. With room for four, 0x3906 to 0x3903 stay and 0x3902
    // and 0x3901 fall out. The time format has room for one digit, so i must stay below 10.
    std::string config = "diag-buffer-size 4\n";
    for (int i = 6; i >= 1; --i) {
        char line[96];
        std::snprintf(line, sizeof line, "diag-event 0x%04X time=2025-03-14 10:30:0%d.000\n", 0x3900 + i, i);
        config += line;
    }
    auto server = StartServer(config);
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // Collects the event IDs, the first two bytes of an entry, high byte first. It starts behind
    // the 8-byte header and ignores an incomplete entry at the end; a header alone gives an empty
    // vector.
    auto ids = [](const Bytes& list) {
        std::vector<int> found;
        for (size_t at = 8; at + 20 <= list.size(); at += 20) found.push_back(list[at] << 8 | list[at + 1]);
        return found;
    };
    const Part all = Ask(client, SzlRequest(1, 0x00A0, 0));
    EXPECT_EQ(ToHex(Bytes(all.data.begin(), all.data.begin() + 8)), "00a0000000140004");
    EXPECT_EQ(ids(all.data), (std::vector<int>{0x3906, 0x3905, 0x3904, 0x3903}));
    const Part newest = Ask(client, SzlRequest(2, 0x01A0, 2));
    // The header repeats the index asked for, and its last word counts the entries sent, not those
    // held.
    EXPECT_EQ(ToHex(Bytes(newest.data.begin(), newest.data.begin() + 8)), "01a0000200140002");
    EXPECT_EQ(ids(newest.data), (std::vector<int>{0x3906, 0x3905}));
    // Asking for more than the ring holds is no error: 9 asked, 4 returned.
    EXPECT_EQ(ids(Ask(client, SzlRequest(3, 0x01A0, 9)).data).size(), 4u);
    // The count is still 4 although no entry follows, so a reader can learn the fill level without
    // fetching the entries.
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(4, 0x0FA0, 0)).data), "0fa0000000140004");
    // The full list takes index 0 and nothing else here; index 1 is refused, not read as a number
    // of entries.
    EXPECT_EQ(Ask(client, SzlRequest(5, 0x00A0, 1)).error, 0xD402);
    // No entries: an empty list.
    auto empty = StartServer("");
    RawClient other(empty->Port());
    ASSERT_TRUE(other.ConnectAndSetup());
    // Still a successful answer: a complete header with count 0.
    EXPECT_EQ(ToHex(Ask(other, SzlRequest(6, 0x00A0, 0)).data), "00a0000000140000");
}

// RUN and STOP follow the CPU mode unless a "led" line sets them.
TEST(HealthTest, RunAndStopLedsFollowTheCpuMode) {
    // An LED record is four bytes: the ID in two, then on/off, then the flashing state (0 steady,
    // 1 for "flashing", 2 for "flashing-slow"). RUN is 0004 and STOP 0005, so startup's 00040101
    // is RUN lit and flashing. The last case sets both LEDs against what stop mode would show.
    struct Case {
        const char* config;
        const char* run_stop;  // the RUN and STOP records
    } cases[] = {
        {"",
         "00040100"
         "00050000"},
        {"cpu-mode stop\n",
         "00040000"
         "00050100"},
        {"cpu-mode startup\n",
         "00040101"
         "00050100"},
        {"cpu-mode hold\n",
         "00040102"
         "00050100"},
        {"cpu-mode stop\nled RUN flashing-slow\nled STOP off\n",
         "00040102"
         "00050000"},
    };
    for (const Case& c : cases) {
        auto server = StartServer(c.config);
        RawClient client(server->Port());
        ASSERT_TRUE(client.ConnectAndSetup());
        const Part leds = Ask(client, SzlRequest(1, 0x0074, 0));
        // Without a "leds" line there are seven LEDs: 8 + 7 * 4 = 36 bytes. The size must hold
        // before the slice below is taken.
        ASSERT_EQ(leds.data.size(), 8u + 7 * 4) << c.config;
        // Offset 12 skips the header and one record, SF; RUN is at 12 to 15 and STOP at 16 to 19.
        EXPECT_EQ(ToHex(Bytes(leds.data.begin() + 12, leds.data.begin() + 20)), c.run_stop) << c.config;
    }
}

TEST(HealthTest, OneLedByItsIdAndLedsTheCpuHas) {
    // The "leds" line decides which LEDs exist, and one without a name can be given by its ID. RUN
    // is lit without a "led" line because the default mode is run.
    auto server = StartServer("leds INTF EXTF RUN STOP 0x80\nled EXTF on\nled 0x80 flashing\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(1, 0x0019, 0)).data),
              "0019000000040005"
              "00020000"
              "00030100"
              "00040100"
              "00050000"
              "00800101");
    // For a single LED the index is the LED's ID, not its position: 3 finds EXTF, the second
    // record of the full list. Both families, 0x19 and 0x74, work this way.
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(2, 0x0119, 3)).data),
              "0119000300040001"
              "00030100");
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(3, 0x0174, 0x80)).data),
              "0174008000040001"
              "00800101");
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(4, 0x0F19, 0)).data), "0f19000000040005");
    EXPECT_EQ(Ask(client, SzlRequest(5, 0x0174, 0x01)).error, 0xD402) << "no SF on this CPU";
    EXPECT_EQ(Ask(client, SzlRequest(6, 0x0074, 1)).error, 0xD402);
}

TEST(HealthTest, CycleTimesOfOb1) {
    // All values differ, so swapped fields would show. The record is 0x1c = 28 bytes. Most fields
    // take two bytes, but al3 takes four, and scan is the second byte of 11010101c858. The clock
    // sits between max and al1: 2025-03-14 10:30:15.123, then 6 for Friday.
    auto server =
        StartServer("clock 2025-03-14 10:30:15.123\ncycle-time last=5 min=2 max=12 scan=1 al1=0x0011 al2=4 al3=7\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(1, 0x0222, 1)).data),
              "02220001001c0001"
              "11010101c858"
              "0005"
              "0002"
              "000c"
              "2503141030151236"
              "0011"
              "0004"
              "00000007");
    // The index is the OB number; another OB is refused, as in the goOnline capture.
    EXPECT_EQ(Ask(client, SzlRequest(2, 0x0222, 0x50)).error, 0xD402);
}

// Each list refused on its own: the LED list and its older twin separately.
TEST(HealthTest, EachListCanBeRefused) {
    // Three different codes show that the configured code is passed through, not replaced by a
    // common one.
    auto server = StartServer("szl-error 0x0074 0xD402\nszl-error 0x00A0 0x8104\nszl-error 0x0222 0xD401\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    EXPECT_EQ(Ask(client, SzlRequest(1, 0x0074, 0)).error, 0xD402);
    EXPECT_EQ(Ask(client, SzlRequest(2, 0x00A0, 0)).error, 0x8104);
    EXPECT_EQ(Ask(client, SzlRequest(3, 0x0222, 1)).error, 0xD401);
    // A client refused 0x0074 can still get the LEDs from 0x0019, complete with all seven records.
    const Part fallback = Ask(client, SzlRequest(4, 0x0019, 0));
    EXPECT_EQ(fallback.error, 0);
    EXPECT_EQ(fallback.data.size(), 8u + 7 * 4);
    EXPECT_EQ(Ask(client, SzlRequest(5, 0x0174, 4)).error, 0) << "only the ID named is refused";
}

// An event added to the file shows at the top of the next connection's buffer.
TEST(HealthTest, AnEventAddedBetweenTwoConnections) {
    const std::string older = "diag-event 0x4302 time=2025-03-14 10:30:00.000\n";
    auto server = StartServer(older);
    // Opens a new connection per call and closes it on return, so the second call reads the buffer
    // as a client arriving after the change would. The size test keeps the slice inside the list:
    // a buffer without entries is 8 bytes long and gives "none".
    auto first_id = [&server] {
        RawClient client(server->Port());
        EXPECT_TRUE(client.ConnectAndSetup());
        const Part list = Ask(client, SzlRequest(1, 0x00A0, 0));
        return list.data.size() < 10 ? std::string("none")
                                     : ToHex(Bytes(list.data.begin() + 8, list.data.begin() + 10));
    };
    EXPECT_EQ(first_id(), "4302");
    // The new event goes in front because the file lists the newest entry first.
    std::istringstream in("diag-event 0x4304 prio=255 ob=0x84 time=2025-03-14 11:00:00.000\n" + older);
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    ASSERT_TRUE(config) << error;
    // The running server takes the new configuration, so its port stays valid for the next client;
    // StartServer would have made a second server.
    server->SetConfig(*config);
    EXPECT_EQ(first_id(), "4304");
}

}  // namespace
}  // namespace plcsim_test
