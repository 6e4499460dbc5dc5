// The simulator over loopback TCP, driven by hand-written and real request
// bytes: connection acceptance and refusal, answers, several clients, stop.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "raw_client.h"

namespace plcsim_test {
namespace {

// Drives a simulator running in the test process over loopback TCP and compares its answers with
// expected bytes, its request records and its counters. A test starts a server from configuration
// text, connects one or more RawClients to the port the server picked, and goes through connection
// request, then Setup communication, then the S7 requests, since each layer has to be accepted
// before the next one is answered. Most of the expected frames are written out as hex, so a
// changed byte shows up as a readable difference. The configuration below supplies the blocks and
// the clock behind those bytes, so editing it means editing the expected answers too.
constexpr char kRealBlocks[] =
    "block SFC 0 flags=0x09 lang=1 unknown2=0x4230 load=90 code-date=1994-11-02 12:50:46.600 \\\n"
    "  intf-date=1994-11-02 12:50:46.600 sbb=12 add=4 mc7=2 author=SIMATIC family=CLK_FUNC header=SET_CLK \\\n"
    "  version=0x10 checksum=0xC5A0\n"
    "block DB 1 flags=0x01 lang=5 load=500 code-date=2014-08-20 11:57:55.424 intf-date=2014-08-20 11:57:55.424 \\\n"
    "  sbb=28 mc7=400 author=TWI family=TestHMI header=DATADB version=0x01 checksum=0xC0DF\n"
    "clock 2014-08-20 11:59:43.912 century=19\n";

// A whole STEP 7 session against an S7-300 (s7comm_program_blocklist_onlineview.pcap
// and, for the clock, s7comm_reading_setting_plc_time.pcap): every answer must
// equal the real one byte for byte.
TEST(ServerTest, ReplaysARealSessionByteForByte) {
    // The server gets the captured controller's values as configuration, and they come back
    // encoded: load=500 of DB 1 appears in its answer as 000001f4, and century=19 with the year
    // 2014 as the clock bytes 19 14.
    auto server = StartServer(kRealBlocks);
    RawClient client(server->Port());
    // The order of the entries matters: the connection request and the setup must succeed before
    // the userdata requests. The setup asks for 01e0 (480) and is granted 00f0 (240). The third
    // request names a block that the configuration does not hold, so its answer carries error d209
    // and the empty data item 0a000000.
    struct Exchange {
        Bytes request;
        Bytes answer;
    } exchanges[] = {
        {FromHex("0300001611e00000000a00c1020100c2020102c0010a"),
         FromHex("0300001611d0000a000300c0010ac1020100c2020102")},
        {DataFrame("32010000020000080000f0000001000101e0"), DataFrame("320300000200000800000000f0000001000100f0")},
        {DataFrame("3207000004000008000c0001120411430300ff0900083042333237363842"),
         DataFrame("320700000400000c000400011208128303000000d2090a000000")},
        {DataFrame("3207000011000008000c0001120411430300ff0900083044303030303042"),
         DataFrame("320700001100000c0052000112081283030000000000ff09004e0100004a423070700109010d00000000005a00000000"
                   "02c1aac80f7602c1aac80f76000c00040000000253494d4154494300434c4b5f46554e435345545f434c4b001000c5a0"
                   "0000000000000000")},
        {DataFrame("3207000012000008000c0001120411430300ff0900083041303030303142"),
         DataFrame("320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000"
                   "029147602bb5029147602bb5001c000000000190545749000000000054657374484d49004441544144420000010"
                   "0c0df0000000000000000")},
        {DataFrame("3207000007000008000400011204114701000a000000"),
         DataFrame("320700000700000c000e000112081287010100000000ff09000a00191408201159439124")},
    };
    // Each answer is read before the next request goes out, so a frame can be matched to its
    // request by position. No answer at all ends the test, while a wrong answer is reported and
    // the remaining exchanges still run.
    for (const Exchange& e : exchanges) {
        client.Send(e.request);
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer) << "no answer to " << ToHex(e.request);
        EXPECT_EQ(ToHex(*answer), ToHex(e.answer));
    }
}

TEST(ServerTest, GrantsTheSmallerPduSize) {
    // Sizes are the two big-endian bytes of the PDU length field in hex. The grant is the smaller
    // of the request and the configured limit: asked 0780 (1920) against the default 240 gives
    // 00f0, and asked 01e0 (480) against 960 stays 01e0.
    struct Case {
        const char* config;
        const char* requested;
        const char* granted;
    } cases[] = {
        {"", "0780", "00f0"},           // another client asks 1920, the S7-300 grants 240
        {"pdu 480\n", "00f0", "00f0"},  // never more than asked
        {"pdu 960\n", "01e0", "01e0"},
    };
    for (const Case& c : cases) {
        // The limit comes from the configuration, so each case needs a server of its own. That
        // also keeps the request count below at one.
        auto server = StartServer(c.config);
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        ASSERT_TRUE(client.ReadFrame());
        // The text holds the S7 header and the first six of the eight parameter bytes; the case's
        // two bytes complete the parameters. The space inside the hex is accepted by the parser.
        client.Send(DataFrame(std::string("3201000002000008 0000f00000010001") + c.requested));
        std::optional<Bytes> ack = client.ReadFrame();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ToHex(*ack), ToHex(DataFrame(std::string("320300000200000800000000f00000010001") + c.granted)));
        // Connection requests are kept apart from S7 requests, so the setup is the single entry.
        // The list is read right after the answer arrives, which relies on the server recording a
        // request before it answers.
        ASSERT_EQ(server->Requests().size(), 1u);
        EXPECT_EQ(server->Requests()[0].kind, plcsim::RequestKind::Setup);
    }
}

// One connection attempt and its expected outcome. In the rack and slot cases the high byte of the
// called TSAP is the connection type and the low byte is rack * 32 + slot, so 0x0123 is type 1,
// rack 1, slot 3. The text in `what` becomes part of the test name, so it must be unique and made
// of letters, digits and underscores.
struct TsapCase {
    const char* what;
    const char* config;
    uint16_t calling;
    uint16_t called;
    bool accepted;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TsapCase& c, std::ostream* os) { *os << c.what; }

// Holds no state: each case starts its own server, so the counters checked in the test begin at
// zero.
class TsapTest : public ::testing::TestWithParam<TsapCase> {};

TEST_P(TsapTest, AcceptsOrRefusesAsAController) {
    const TsapCase& c = GetParam();
    auto server = StartServer(c.config);
    RawClient client(server->Port());
    client.Send(ConnectionRequest(c.calling, c.called));
    // Byte 5 follows the four TPKT bytes and the COTP length, which makes it the TPDU code; 0xD0
    // is Connection Confirm.
    if (c.accepted) {
        std::optional<Bytes> cc = client.ReadFrame();
        ASSERT_TRUE(cc);
        EXPECT_EQ((*cc)[5], 0xD0);
    } else {
        // WaitClosed drops data that comes before the close, so this proves that the connection
        // ends, not that the refusal was silent. The bytes of a refusal are checked in
        // RefusesWithDisconnectRequestWhenConfigured.
        EXPECT_TRUE(client.WaitClosed());
    }
    // The record is kept for refused attempts as well, with the TSAPs exactly as sent, so a test
    // can see why a connection was turned down.
    std::optional<plcsim::ConnectionRequestRecord> cr = server->LastConnectionRequest();
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->CallingTsap(), c.calling);
    EXPECT_EQ(cr->CalledTsap(), c.called);
    // The type is simply the high byte of the called TSAP, even where a fixed TSAP pair is
    // configured: 0x2000 gives 0x20.
    EXPECT_EQ(cr->ConnectionType(), c.called >> 8);
    EXPECT_EQ(cr->accepted, c.accepted);
    // An attempt counts in exactly one of the two counters.
    EXPECT_EQ(server->GetCounters().connections_accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(server->GetCounters().connections_refused, c.accepted ? 0 : 1);
}

// "local" is the client's side here: the accepted pair has calling TSAP 0x1000 and called TSAP
// 0x2000, and the swapped pair is refused. With a pair configured, rack and slot addressing is
// refused as well.
constexpr char kLogo[] = "tsap local=10.00 remote=20.00\n";
// Moves the controller to called TSAP low byte 0x23 and narrows the accepted connection types to
// PG, so type 2 is refused even with the right rack and slot.
constexpr char kRack1Slot3Pg[] = "rack 1\nslot 3\nconnection-types PG\n";

// With an empty configuration the controller sits at rack 0 slot 2 and takes types 1, 2 and 3 but
// not type 0. Each refused case differs from an accepted one in a single respect, so a failure
// points to the check that went wrong.
INSTANTIATE_TEST_SUITE_P(Connections, TsapTest,
                         ::testing::Values(TsapCase{"PG_rack0_slot2", "", 0x0100, 0x0102, true},
                                           TsapCase{"OP_rack0_slot2", "", 0x0200, 0x0202, true},
                                           TsapCase{"S7Basic_rack0_slot2", "", 0x0300, 0x0302, true},
                                           TsapCase{"wrong_slot", "", 0x0100, 0x0103, false},
                                           TsapCase{"wrong_rack", "", 0x0100, 0x0122, false},
                                           TsapCase{"PG_rack1_slot3", kRack1Slot3Pg, 0x0100, 0x0123, true},
                                           TsapCase{"OP_not_allowed", kRack1Slot3Pg, 0x0200, 0x0223, false},
                                           TsapCase{"type_0_not_allowed", "", 0x0000, 0x0002, false},
                                           TsapCase{"LOGO_pair", kLogo, 0x1000, 0x2000, true},
                                           TsapCase{"LOGO_pair_swapped", kLogo, 0x2000, 0x1000, false},
                                           TsapCase{"LOGO_wrong_local", kLogo, 0x1100, 0x2000, false},
                                           TsapCase{"LOGO_refuses_rack_slot", kLogo, 0x0100, 0x0102, false}),
                         [](const ::testing::TestParamInfo<TsapCase>& info) { return std::string(info.param.what); });

TEST(ServerTest, RefusesWithDisconnectRequestWhenConfigured) {
    // Replaces the plain close with a Disconnect Request that carries the given cause. It changes
    // how a refusal looks, not which attempts are refused, so the test still has to send a wrong
    // slot (0x0103 instead of 0x0102).
    auto server = StartServer("refuse-with dr 0x88\n");
    RawClient client(server->Port());
    client.Send(ConnectionRequest(0x0100, 0x0103));
    std::optional<Bytes> dr = client.ReadFrame();
    ASSERT_TRUE(dr);
    // DR to the client's reference 0x000A from the controller's 0x0003, cause 0x88.
    EXPECT_EQ(ToHex(*dr), "0300000b0680000a000388");
    // The server ends the TCP connection itself after the Disconnect Request; the client does not
    // have to close first.
    EXPECT_TRUE(client.WaitClosed());
}

TEST(ServerTest, RefuseFirstRefusesOnlyTheFirstAttempts) {
    // The TSAPs sent below are valid, so the first two refusals can come from nothing but this
    // setting.
    auto server = StartServer("refuse-first 2\n");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Declared inside the loop so that each attempt is a new TCP connection, closed again at
        // the end of its pass.
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        if (attempt < 2) {
            EXPECT_TRUE(client.WaitClosed()) << "attempt " << attempt;
        } else {
            std::optional<Bytes> cc = client.ReadFrame();
            ASSERT_TRUE(cc);
            EXPECT_EQ((*cc)[5], 0xD0);
        }
    }
    // Refused attempts count as TCP connections too: 2 refused + 1 accepted = 3.
    plcsim::Counters counters = server->GetCounters();
    EXPECT_EQ(counters.tcp_connections, 3);
    EXPECT_EQ(counters.connections_refused, 2);
    EXPECT_EQ(counters.connections_accepted, 1);
}

TEST(ServerTest, ServesSeveralClientsAtOnce) {
    auto server = StartServer(kRealBlocks);
    constexpr int kClients = 6;
    // RawClient can't be copied or moved because it owns its socket, so the vector holds pointers.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server->Port()));
        // Every session is fully set up and stays open before the next one starts, so all six
        // exist at once when the requests go out.
        ASSERT_TRUE(clients.back()->ConnectAndSetup()) << "client " << i;
    }
    // All requests go out before any answer is read: the sessions run side by side.
    for (int i = 0; i < kClients; ++i)
        clients[i]->Send(BlockInfoRequest("0A", "00001", static_cast<uint16_t>(0x100 + i)));
    // 111 bytes are 7 of TPKT and COTP, 10 of S7 header, 12 of parameters, 4 of data item header
    // and 78 of block info. The PDU reference is at offset 7 + 4 = 11, high byte first, so client
    // 3 with reference 0x103 expects 0x01 and then 3.
    for (int i = 0; i < kClients; ++i) {
        std::optional<Bytes> answer = clients[i]->ReadFrame();
        ASSERT_TRUE(answer) << "client " << i;
        ASSERT_EQ(answer->size(), 111u);
        EXPECT_EQ((*answer)[11], 0x01);
        EXPECT_EQ((*answer)[12], i) << "each client gets its own PDU reference back";
    }
    EXPECT_EQ(server->GetCounters().connections_accepted, kClients);
}

TEST(ServerTest, RecordsEveryRequest) {
    auto server = StartServer(kRealBlocks);
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // DB 20 is not configured, so the answer is an error, but that does not matter here: what
    // counts is that an answer came and the request was recorded.
    client.Send(BlockInfoRequest("0A", "00020", 0x0001));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(ReadClockRequest(0x0002));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(BlockInfoRequest("0X", "12345", 0x0003));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    // A name that is no block name: "syntax error in block name".
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("32070000"
                                              "0003"
                                              "000c0004"
                                              "00011208128303000000"
                                              "d201"
                                              "0a000000")));

    // Setup, block info, clock and the malformed block info, in the order they were sent. Each
    // answer was awaited first, so the list is complete when it is read.
    std::vector<plcsim::RequestRecord> requests = server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].kind, plcsim::RequestKind::Setup);
    EXPECT_EQ(requests[0].requested_pdu_size, 480);
    EXPECT_EQ(requests[1].kind, plcsim::RequestKind::BlockInfo);
    EXPECT_EQ(requests[1].block_type_chars, "0A");
    EXPECT_EQ(requests[1].block_number_chars, "00020");
    // The record keeps the characters as sent and also the parsed number, so "00020" is stored
    // both as text and as 20.
    EXPECT_EQ(requests[1].block_number, 20);
    EXPECT_EQ(requests[1].filesystem, 'A');
    EXPECT_EQ(requests[2].kind, plcsim::RequestKind::ReadClock);
    EXPECT_EQ(requests[2].pdu_reference, 0x0002);
    EXPECT_EQ(requests[3].block_type_chars, "0X");
    // The digits "12345" are a valid number on their own, but with the unknown type "0X" the name
    // as a whole does not parse and the number stays at -1.
    EXPECT_EQ(requests[3].block_number, -1);
}

TEST(ServerTest, Model1500RefusesBlockFunctionsButReadsTheClock) {
    // The blocks stay configured, so the error for DB 1 must come from the model and not from a
    // block that can't be found. Appending works because the block text ends with a newline.
    auto server = StartServer(std::string(kRealBlocks) + "model s7-1500\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(BlockInfoRequest("0A", "00001", 0x0005));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("32070000"
                                              "0005"
                                              "000c0004"
                                              "00011208128303000000"
                                              "8104"
                                              "0a000000")));
    // The same session goes on after the refused function, and the clock answer has the same data
    // as for the default model.
    client.Send(ReadClockRequest(0x0006));
    answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("32070000"
                                              "0006"
                                              "000c000e"
                                              "000112081287010100000000"
                                              "ff09000a"
                                              "00191408201159439124")));
}

TEST(ServerTest, JoinsSegmentedRequests) {
    auto server = StartServer(kRealBlocks);
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // An empty DT without EOT (as engineering tools send), then the block-info
    // request in two DTs: 12 bytes without EOT, the rest with EOT.
    Bytes request = BlockInfoRequest("0A", "00001", 0x0042);
    // Drops the 4 TPKT and 3 COTP bytes, leaving the 30-byte S7 PDU that is cut up again below.
    Bytes pdu(request.begin() + 7, request.end());
    // 0x13 is 19, the 7 header bytes plus 12 of the PDU. The cut falls two bytes into the
    // parameters, so this piece can't be understood alone. The last header byte is 0x00 instead of
    // 0x80, which means that more follows.
    Bytes first{0x03, 0x00, 0x00, 0x13, 0x02, 0xF0, 0x00};
    first.insert(first.end(), pdu.begin(), pdu.begin() + 12);
    // The length is 7 + 30 - 12 = 25 (0x19), which fits the low byte, so the high byte can stay
    // zero.
    Bytes second{0x03, 0x00, 0x00, static_cast<uint8_t>(7 + pdu.size() - 12), 0x02, 0xF0, 0x80};
    second.insert(second.end(), pdu.begin() + 12, pdu.end());
    // All three frames go out before anything is read. The server must not answer the empty one or
    // the first half, or the single frame read below would be the wrong one.
    client.Send(FromHex("03000007 02f000"));
    client.Send(first);
    client.Send(second);
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 111u);
    EXPECT_EQ((*answer)[11], 0x00);
    EXPECT_EQ((*answer)[12], 0x42);
}

// Input that is no valid conversation ends the connection and nothing else:
// the server goes on serving.
TEST(ServerTest, ClosesOnGarbageAndKeepsServing) {
    auto server = StartServer(kRealBlocks);
    // Each entry breaks one framing rule before a connection exists. In the fourth the length
    // indicator 6 needs 4 + 1 + 6 = 11 bytes but the frame has 10; in the last, 17 needs 22 but
    // there are 18.
    const char* garbage_before_cc[] = {
        "474554202f20485454502f312e310d0a0d0a",  // not TPKT at all
        "03000005ff",                            // TPKT length below 7
        "0300000702f080",                        // a DT where the CR belongs
        "0300000a06e00000000a",                  // CR whose LI runs past the frame
        "0300000e09e00000000a00c10501",          // CR parameter longer than the TPDU
        "0300001211e00000000a00c1020100c20201",  // LI beyond the frame
    };
    for (const char* hex : garbage_before_cc) {
        RawClient client(server->Port());
        client.Send(FromHex(hex));
        EXPECT_TRUE(client.WaitClosed()) << hex;
    }
    // These arrive after a valid connection confirm, so the later layers have to reject them.
    // Setup is left out on purpose, because the clock request must fail for coming too early. In
    // the third entry the header announces 9 parameter bytes but 8 follow.
    const char* garbage_after_cc[] = {
        "0300000a02f0803207000000",  // S7 header cut short
        "0300001102f080330100000200000000"
        "00",                                                  // protocol id 0x33
        "0300001902f08032010000020000090000f0000001000101e0",  // parameter length says 9
        "0300001d02f080320700000033000800040001120411470100"
        "0a000000",                                              // clock before setup
        "0300000b06800003000a80",                                // DR from the client
        "0300001602f08032070000000100080004000112041143030000",  // lengths do not add up
    };
    for (const char* hex : garbage_after_cc) {
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        ASSERT_TRUE(client.ReadFrame());
        client.Send(FromHex(hex));
        EXPECT_TRUE(client.WaitClosed()) << hex;
    }
    // A new client completes both handshakes after all the broken connections, which shows that
    // the damage stayed within each of them.
    RawClient client(server->Port());
    EXPECT_TRUE(client.ConnectAndSetup());
}

TEST(ServerTest, UnknownFunctionsGetAnErrorAnswer) {
    auto server = StartServer("");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // A security function (group 5, subfunction 1): not offered, "service not implemented".
    client.Send(
        DataFrame("32070000090000080008"
                  "0001120411450100"
                  "ff09000400110000"));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    // The answer repeats the group and subfunction (85 01 for the request's 45 01) and puts error
    // 8104 in the parameters, with an empty data item.
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("320700000900000c000400011208128501000000"
                                              "81040a000000")));
    // A Read Var job (function 0x04): Ack_Data with the error in its header.
    client.Send(DataFrame("320100000a00000e00000401120a10020001000184000000"));
    answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    // A job has no userdata parameters to hold an error, so the answer is just the 12-byte header,
    // with both lengths zero and 8104 in its last two bytes.
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("320300000a00000000008104")));
}

TEST(ServerTest, StopsPromptlyWithOpenSessions) {
    // The two faults hold sessions in states that a stop has to break into: one in the middle of
    // an answer, one with a request that gets no answer.
    auto server = StartServer("fault blockinfo dribble 1000\nfault clock silent\n");
    // Connects but sends nothing, so its session is still waiting for a connection request when
    // the server stops.
    RawClient idle(server->Port());
    RawClient silent(server->Port());
    RawClient dribbling(server->Port());
    ASSERT_TRUE(silent.ConnectAndSetup());
    ASSERT_TRUE(dribbling.ConnectAndSetup());
    silent.Send(ReadClockRequest(1));
    dribbling.Send(BlockInfoRequest("0A", "00001", 2));
    // Waiting for the first byte proves that the server is inside the slow answer. Without it the
    // stop could come before the answer began, and the hardest case would go untested.
    ASSERT_EQ(dribbling.Read(1).size(), 1u);  // the dribble has begun
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));  // bound 1 s, plus slack
    // Checked after Stop has returned: each client must see the end of its stream, whatever state
    // its session was in.
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(dribbling.WaitClosed());
}

TEST(ServerTest, ListensOnIpv6Loopback) {
    std::istringstream in("");
    std::string error;
    plcsim::Server server(*plcsim::ParseConfig(in, error));
    // Port 0 lets the system pick a free port, which Port() then reports. A machine without an
    // IPv6 loopback skips the test instead of failing it.
    if (!server.Start("::1", 0, error)) GTEST_SKIP() << "no IPv6 loopback: " << error;
    EXPECT_NE(server.Port(), 0);
    plcsim::Server bad(plcsim::Config{});
    // Names under .invalid are reserved and do not resolve, so Start has to report failure through
    // its return value.
    EXPECT_FALSE(bad.Start("localhost.invalid", 0, error));
}

}  // namespace
}  // namespace plcsim_test
