// Fault injection: each mode, aimed at one exchange, shows the client exactly
// the disturbance it names and leaves the other exchanges alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "raw_client.h"

namespace plcsim_test {
namespace {

// Configuration text that the tests extend with their fault lines. The raw clock makes the clock
// answer constant, so that ExpectStillServing can compare it byte for byte.
constexpr char kDb1[] =
    "block DB 1 flags=0x01 lang=5 load=500 code-date=2014-08-20 11:57:55.424 intf-date=2014-08-20 11:57:55.424 "
    "sbb=28 mc7=400 author=TWI family=TestHMI header=DATADB version=0x01 checksum=0xC0DF\n"
    "clock raw 00191408201159439124\n";

// The undisturbed answer to a block-info request for DB 1 with PDU reference 0x1200.
Bytes RealDb1Answer() {
    // Returned by value, so a test can change its copy into the disturbed answer it expects.
    return DataFrame(
        "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000"
        "029147602bb5029147602bb5001c000000000190545749000000000054657374484d4900444154414442000001"
        "00c0df0000000000000000");
}

// The reference must stay the same as in RealDb1Answer, because the answer repeats it.
Bytes Db1Request() { return BlockInfoRequest("0A", "00001", 0x1200); }

// After a fault that keeps the connection, a request of another kind (the
// clock) is answered normally.
void ExpectStillServing(RawClient& client) {
    // A reference other than that of the block request, so a late block answer can't be taken for
    // this one.
    client.Send(ReadClockRequest(0x0700));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer),
              ToHex(DataFrame("320700000700000c000e000112081287010100000000ff09000a00191408201159439124")));
}

// The code ends the 12 parameter bytes (d209), and the data shrinks to a 4-byte header with return
// code 0a and length 0.
TEST(FaultsTest, S7ErrorAnswersWithTheCode) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo s7-error 0xD209\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    // The real "block not found" answer, although the block exists.
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("320700001200000c000400011208128303000000d2090a000000")));
}

// The expected PDU is 12 bytes long: type 3, the request's reference, parameter and data lengths
// of zero, and the error code in the last two bytes.
TEST(FaultsTest, HeaderErrorAnswersWithABareAckDataHeader) {
    struct Case {
        const char* fault;
        const char* expected;
    } cases[] = {
        {"fault blockinfo header-error 0x8104\n", "320300001200000000008104"},
        {"fault any header-error 0xD2A9\n", "32030000120000000000d2a9"},
    };
    for (const Case& c : cases) {
        // The setup fault with code 0 shields the handshake: a fault named for an exchange wins
        // over any, and code 0 yields a normal setup answer. Without it the second case would
        // already fail in ConnectAndSetup.
        auto server = StartServer(std::string(kDb1) + "fault setup s7-error 0\n" + c.fault);
        RawClient client(server->Port());
        ASSERT_TRUE(client.ConnectAndSetup()) << c.fault;
        client.Send(Db1Request());
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(ToHex(*answer), ToHex(DataFrame(c.expected)));
    }
}

// s7-error keeps the 8 setup parameters behind the header and only fills in its error field, while
// header-error drops them and sets the parameter length to 0.
TEST(FaultsTest, SetupErrorsSitInTheAckDataHeader) {
    struct Case {
        const char* fault;
        const char* expected;
    } cases[] = {
        {"fault setup s7-error 0x8500\n", "320300000200000800008500f0000001000100f0"},
        {"fault setup header-error 0x8104\n", "320300000200000000008104"},
    };
    for (const Case& c : cases) {
        auto server = StartServer(c.fault);
        RawClient client(server->Port());
        // The handshake is done step by step here, because the setup answer itself is what the
        // test compares.
        client.Send(ConnectionRequest(0x0100, 0x0102));
        ASSERT_TRUE(client.ReadFrame());
        client.Send(DataFrame(kSetupRequest));
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(ToHex(*answer), ToHex(DataFrame(c.expected)));
    }
}

// The error names function group 87 and subfunction 01 of the clock request, where the block tests
// have 83 and 03.
TEST(FaultsTest, ClockErrorUsesTheTimeGroup) {
    auto server = StartServer("fault clock s7-error 0xDC01\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(ReadClockRequest(0x0700));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("320700000700000c000400011208128701000000dc010a000000")));
}

TEST(FaultsTest, WrongPduRefFlipsTheReference) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo wrong-pduref\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    Bytes expected = RealDb1Answer();
    // The reference is at offset 4 of the S7 header, behind 7 bytes of framing, hence bytes 11 and
    // 12. Each bit is inverted: 0x12 becomes 0xED and 0x00 becomes 0xFF.
    expected[11] = 0xED;  // 0x1200 → 0xEDFF
    expected[12] = 0xFF;
    EXPECT_EQ(ToHex(*answer), ToHex(expected));
    ExpectStillServing(client);
}

TEST(FaultsTest, GarbageAfterFollowsAValidAnswer) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo garbage-after 6\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer), ToHex(RealDb1Answer()));
    // The garbage repeats DE AD BE EF and is cut at the configured 6 bytes. ReadFrame has taken
    // just the valid frame, so these bytes are next in the stream.
    EXPECT_EQ(ToHex(client.Read(6)), "deadbeefdead");
    EXPECT_TRUE(client.QuietFor(200));
}

TEST(FaultsTest, TruncatedSendsAnHonestTpktWithHalfTheContent) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo truncated\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    Bytes expected = RealDb1Answer();
    expected.resize(4 + 54);  // half of the 107-byte TPKT payload, rounded up
    // The length field matches the shortened frame, 4 + 54 = 58, so the TPKT layer sees nothing
    // wrong and only the S7 PDU inside ends too early. A client can therefore find the next frame,
    // and the connection goes on.
    expected[3] = 58;
    EXPECT_EQ(ToHex(*answer), ToHex(expected));
    ExpectStillServing(client);
}

TEST(FaultsTest, OversizedAnnouncesMoreThanFollows) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo oversized 4000\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    // Asks for the 4000 announced bytes but gets what came before the timeout. The comparison then
    // shows that exactly the 111 bytes of the real answer followed, with only the length field
    // changed.
    Bytes received = client.Read(4000, 500);
    Bytes expected = RealDb1Answer();
    expected[2] = 0x0F;  // 4000 = 0x0FA0
    expected[3] = 0xA0;
    EXPECT_EQ(ToHex(received), ToHex(expected));
}

TEST(FaultsTest, CloseMidAnswerSendsHalfAndCloses) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo close-mid-answer\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    Bytes received = client.Read(111);
    Bytes expected = RealDb1Answer();
    // Here half is taken of the whole frame and rounded down, 111 / 2 = 55, and the length field
    // still says 111. This differs from truncated, which corrects the length and keeps the
    // connection.
    expected.resize(55);
    EXPECT_EQ(ToHex(received), ToHex(expected));
    EXPECT_TRUE(client.WaitClosed());
}

TEST(FaultsTest, DribbleDeliversTheWholeAnswerSlowly) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo dribble 5\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // Taken before sending, so the measured time can't miss the first pauses.
    const auto start = std::chrono::steady_clock::now();
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame(5000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(*answer), ToHex(RealDb1Answer()));
    // Only a lower limit is checked, 550 ms, since a busy machine may take longer.
    EXPECT_GE(elapsed, std::chrono::milliseconds(110 * 5));  // 110 pauses between 111 bytes
    ExpectStillServing(client);
}

TEST(FaultsTest, EmptyFragmentsStreamForTheirTimeThenTheAnswer) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo empty-fragments 200\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    const auto start = std::chrono::steady_clock::now();
    client.Send(Db1Request());
    // The stream comes faster than frame-by-frame reading could take it.
    const Bytes answer = RealDb1Answer();
    Bytes received;
    // The answer is looked for at the end of what has been received. The size test must come
    // first, because the iterator would otherwise point before the beginning.
    while (received.size() < answer.size() ||
           !std::equal(answer.begin(), answer.end(), received.end() - static_cast<long>(answer.size()))) {
        Bytes more = client.Read(1 << 16, 1000);
        // An empty read means a second without data or a closed connection; failing here keeps the
        // loop from running forever.
        ASSERT_FALSE(more.empty()) << "stream ended after " << received.size() << " bytes without the answer";
        received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Only empty DT TPDUs without EOT before the whole answer.
    const Bytes fragment = FromHex("0300000702f000");
    const size_t streamed = received.size() - answer.size();
    // The stream must consist of whole fragments, or the comparison below would run out of step.
    ASSERT_EQ(streamed % fragment.size(), 0u);
    // More than 100 in 200 ms is over one fragment every 2 ms.
    EXPECT_GT(streamed / fragment.size(), 100u);
    for (size_t at = 0; at < streamed; at += fragment.size()) {
        ASSERT_TRUE(std::equal(fragment.begin(), fragment.end(), received.begin() + static_cast<long>(at))) << at;
    }
    ExpectStillServing(client);
}

// The first frame after the connection request is already a fragment, where a confirm would start
// with 11d0 behind the TPKT header.
TEST(FaultsTest, EmptyFragmentsInPlaceOfTheConfirm) {
    auto server = StartServer("fault connect empty-fragments 100\n");
    RawClient client(server->Port());
    client.Send(ConnectionRequest(0x0100, 0x0102));
    std::optional<Bytes> frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToHex(*frame), "0300000702f000");
}

TEST(FaultsTest, SilentAnswersNothingMore) {
    auto server = StartServer(std::string(kDb1) + "fault blockinfo silent\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(Db1Request());
    // Silence is checked on a connection that has just completed its setup, so it comes from the
    // block request.
    EXPECT_TRUE(client.QuietFor(300));
    client.Send(ReadClockRequest(1));  // a silent controller ignores everything after
    EXPECT_TRUE(client.QuietFor(300));
}

TEST(FaultsTest, ConnectAndSetupFaults) {
    {
        // Accepts TCP, never answers the CR.
        auto server = StartServer("fault connect silent\n");
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        EXPECT_TRUE(client.QuietFor(300));
        // Silence alone would also fit a server that never accepted the connection; the counter
        // rules that out.
        EXPECT_EQ(server->GetCounters().connections_accepted, 1);
    }
    {
        // Answers the CR, never the setup.
        auto server = StartServer("fault setup silent\n");
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        // The confirm has to arrive, which shows that the fault leaves the connect exchange alone.
        ASSERT_TRUE(client.ReadFrame());
        client.Send(DataFrame(kSetupRequest));
        EXPECT_TRUE(client.QuietFor(300));
    }
    {
        // A CC whose LI claims more parameters than the TPKT holds.
        auto server = StartServer("fault connect truncated\n");
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        std::optional<Bytes> cc = client.ReadFrame();
        ASSERT_TRUE(cc);
        // The full confirm has 22 bytes, 18 of them after the TPKT header; half is 9, so the
        // length becomes 13 (0d). LI still says 17 although only 8 bytes follow it.
        EXPECT_EQ(ToHex(*cc), "0300000d11d0000a000300c001");
    }
    {
        // "any" reaches the connect exchange too.
        auto server = StartServer("fault any garbage-after 2\n");
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        // The 22 bytes of the normal confirm and then 2 bytes of garbage.
        EXPECT_EQ(ToHex(client.Read(24)), "0300001611d0000a000300c0010ac1020100c2020102dead");
    }
}

TEST(FaultsTest, AFaultNamedForTheExchangeWinsOverAny) {
    auto server = StartServer(std::string(kDb1) + "fault any wrong-pduref\nfault blockinfo s7-error 0xD209\n");
    RawClient client(server->Port());
    client.Send(ConnectionRequest(0x0100, 0x0102));
    ASSERT_TRUE(client.ReadFrame());  // wrong-pduref has no meaning for the CC
    client.Send(DataFrame(kSetupRequest));
    std::optional<Bytes> ack = client.ReadFrame();
    ASSERT_TRUE(ack);
    // The setup has no fault of its own, so any applies: reference 0x0200 comes back as 0xFDFF.
    EXPECT_EQ(ToHex(*ack), ToHex(DataFrame("32030000fdff000800000000f0000001000100f0")));
    client.Send(Db1Request());
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    // The reference is 0x1200, not inverted, so the two faults don't add up: the named one
    // replaces any.
    EXPECT_EQ(ToHex(*answer), ToHex(DataFrame("320700001200000c000400011208128303000000d2090a000000")));
}

}  // namespace
}  // namespace plcsim_test
