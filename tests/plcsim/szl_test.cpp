// Read SZL against the simulator: the lists as a real S7-300 sends them, the
// configured mode, protection and checksums, refused lists, long lists in
// parts, a LOGO! that drops the connection, and a configuration that changes
// between connections.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "plcsim/server.h"
#include "raw_client.h"
#include "scratch_dir.h"

namespace plcsim_test {
namespace {

// The real STEP 7 session's SZL reads (s7comm_program_blocklist_onlineview.pcap
// frames 10-23, s7comm_reading_plc_status.pcap frames 41-42): with the defaults
// and the capture's clock the simulator answers with the same bytes. The one
// difference: the real CPU numbered its long answer's data units from 3.
TEST(SzlTest, ReplaysTheRealAnswersByteForByte) {
    // The clock is set because the 0x0424 answer ends in a time stamp: 12:00:49.548 on a Wednesday
    // becomes 12 00 49 54 84, where the last digit is the weekday counted from Sunday as 1.
    auto server = StartServer("clock 2014-08-20 12:00:49.548\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // The order matters, because the third request is a follow-up that fetches the rest of the
    // second one's list. The first part holds 0xd6 = 214 bytes, which with 10 of header, 12 of
    // parameters and 4 of data header fills the granted PDU of 240. The remaining 18 bytes come in
    // the next answer.
    const std::vector<RealExchange> exchanges = {
        {"0300002102f080320700000300000800080001120411440100ff09000401320004",
         "0300005102f080320700000300000c0034000112081284010100000000ff090030013200040028000100040001000000010002"
         "000000005656bc04a3d58401d6b202000000000000000000000000000000"},
        {"0300002102f080320700000400000800080001120411440100ff09000400000000",
         "030000f702f080320700000400000c00da000112081284010101010000ff0900d6000000000002007000000f000002001101"
         "110f11001201120f120013011300140f1400150115001701170f17001801180f1800190f19001a0f1a001b0f1b001c011c0f"
         "1c00210a210f21022200230f2300240124042405240025012502250f25013101320232003601360f36003701370f37003801"
         "3802380f380139003a0f3a007401740f7405910a910c910d910092029206920f92009401940294069407940f94009501950f"
         "9506960c960c970d97019a029a0f9a0c9b009c019c029c039c0f9c00a001a00fa000b100b200b300b401b502b503b5"},
        {"0300002102f080320700000500000c00040001120812440101000000000a000000",
         "0300003302f080320700000500000c0016000112081284010101000000ff09001204b505b506b507b508b501b602b603b604b6"},
        {"0300002102f080320700000600000800080001120411440100ff09000401110001",
         "0300004502f080320700000600000c0028000112081284010100000000ff09002401110001001c0001000136455337203135"
         "312d38414230312d304142302000c000030001"},
        {"0300002102f080320700000700000800080001120411440100ff09000404240000",
         "0300003d02f080320700000700000c0020000112081284010100000000ff09001c04240000001400015142ff080000000000"
         "0000001408201200495484"},
        {"0300002102f080320700000c00000800080001120411440100ff0900040c917fff",
         "0300002102f080320700000c00000c000400011208128401010000d4020a000000"},
    };
    ExpectRealAnswers(client, exchanges);
    // A fatal assertion inside the helper leaves the helper but not this test, so it has to be
    // checked here before going on.
    ASSERT_FALSE(HasFatalFailure());
    // The setup is in the request list too, so the SZL reads are picked out first.
    std::vector<plcsim::RequestRecord> szl;
    for (const plcsim::RequestRecord& r : server->Requests()) {
        if (r.kind == plcsim::RequestKind::ReadSzl) szl.push_back(r);
    }
    // Follow-ups count as SZL reads, so all six exchanges appear, including the last one, which
    // was answered with an error.
    ASSERT_EQ(szl.size(), 6u);
    EXPECT_EQ(szl[0].szl_id, 0x0132);
    EXPECT_EQ(szl[0].szl_index, 4);
    EXPECT_FALSE(szl[0].szl_follow_up);
    EXPECT_TRUE(szl[2].szl_follow_up);
    EXPECT_EQ(szl[5].szl_id, 0x0C91);
    EXPECT_EQ(szl[5].szl_index, 0x7FFF);
}

TEST(SzlTest, ConfiguredModeProtectionChecksumsAndOrderNumber) {
    // Each setting turns up at a fixed place in one of the three lists read below, with values
    // that differ from the defaults in the replayed session.
    auto server = StartServer(
        "cpu-mode stop previous=run\n"
        "mode-switch mres\n"
        "protection key=3 param=2 valid=3\n"
        "checksums hardware=01020304 program=A1B2C3D4 ken-rel=0x1234\n"
        "order-number \"6ES7 315-2EH14-0AB0\"\n"
        "clock 2025-03-14 10:30:15.123\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    Part mode = Ask(client, SzlRequest(0x0100, 0x0424, 0));
    // The fourth byte after the 8-byte list header is 84: the high digit 8 is the previous mode,
    // run, and the low digit 4 is stop. The default running CPU has 08 there. The time stamp ends
    // in 1236, for 123 milliseconds and Friday.
    EXPECT_EQ(ToHex(mode.data),
              "04240000001400015142ff84000000000000000025031410301512"
              "36");
    Part protection = Ask(client, SzlRequest(0x0101, 0x0132, 4));
    // After the index 0004 come key 3, param 2 and valid 3, then 0004 for the mres switch
    // position. The ken-rel value and the hardware and program checksums follow, in that order.
    EXPECT_EQ(ToHex(protection.data),
              "0132000400280001"
              "0004000300020003000400000000"
              "1234"
              "01020304"
              "a1b2c3d4"
              "02000000000000000000000000000000");
    Part identity = Ask(client, SzlRequest(0x0102, 0x0111, 1));
    // The order number field is 20 bytes wide, so the 19 characters are padded with one space (the
    // final 20 in hex).
    EXPECT_EQ(ToHex(identity.data),
              "01110001001c0001"
              "0001"
              "36455337203331352d32454831342d3041423020"
              "00c000030001");
}

TEST(SzlTest, RefusedUnknownAndMalformedRequestsGetAnError) {
    // These errors are set per list, so 0x0424 still works, and the check at the end of the test
    // depends on that.
    auto server = StartServer("szl-error 0x0132 0xD402\nszl-error 0x0111 0x8104\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // The first two errors come from the configuration and the others from the simulator's own
    // checks. In the last case the data item is 2 bytes long and holds the list id 0424 but no
    // index.
    struct Case {
        Bytes request;
        uint16_t error;
    } cases[] = {
        {SzlRequest(0x0200, 0x0132, 4), 0xD402},  // refused by configuration
        {SzlRequest(0x0201, 0x0111, 1), 0x8104},
        {SzlRequest(0x0202, 0x0424, 1), 0xD402},  // a list the controller has, another index
        {SzlRequest(0x0203, 0x0C91, 0), 0xD402},  // a list it does not have
        {FollowUpRequest(0x0204, 1), 0xD0A5},     // nothing pending
        {DataFrame("320700000205000800060001120411440100ff090002"
                   "0424"),
         0xD202},  // data item too short
    };
    for (const Case& c : cases) {
        client.Send(c.request);
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer) << ToHex(c.request);
        Part part = PartOf(*answer);
        EXPECT_EQ(part.error, c.error) << ToHex(c.request);
        EXPECT_EQ(ToHex(part.data), "") << "data item 0A 00 00 00 carries no payload";
        // Eight hex digits are the last four bytes of the PDU. They are compared directly because
        // PartOf returns the data without its item header.
        EXPECT_EQ(ToHex(S7Of(*answer)).substr(ToHex(S7Of(*answer)).size() - 8), "0a000000");
    }
    // The connection still serves.
    EXPECT_EQ(Ask(client, SzlRequest(0x0206, 0x0424, 0)).error, 0);
}

TEST(SzlTest, LongListsComeInPartsOfTheConfiguredSize) {
    // 50 is far below what the PDU could carry, so this setting and not the PDU size decides where
    // the list is cut.
    auto server = StartServer("szl-part-size 50\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    Bytes list;
    std::vector<size_t> sizes;
    Part part = Ask(client, SzlRequest(0x0300, 0x0000, 0));
    // A nonzero data unit reference marks an answer that comes in parts, and it must stay the same
    // through all of them. The single-part answer at the end has 0.
    const uint8_t unit = part.data_unit_reference;
    EXPECT_NE(unit, 0);
    for (uint16_t ref = 0x0301;; ++ref) {
        EXPECT_EQ(part.error, 0);
        EXPECT_EQ(part.data_unit_reference, unit);
        list.insert(list.end(), part.data.begin(), part.data.end());
        sizes.push_back(part.data.size());
        // The size limit ends the loop after 11 parts if no part is ever marked as last, so a
        // broken server fails the test instead of hanging it.
        if (part.last || sizes.size() > 10) break;
        // The follow-up must carry the sequence number of the part just received, while the PDU
        // reference is new for each request.
        part = Ask(client, FollowUpRequest(ref, part.sequence));
    }
    // Four parts of 50 and one of 32 make 232 bytes. The list header counts in the first part's
    // 50.
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 50, 50, 32}));  // 8 + 112 x 2 bytes
    ASSERT_EQ(list.size(), 232u);
    // The 8-byte header says records of 2 bytes, 0x70 = 112 of them, and then the entries begin
    // with 0000 and 0f00.
    EXPECT_EQ(ToHex(Bytes(list.begin(), list.begin() + 12)), "000000000002007000000f00");
    // The header-only form of the same list, and a short list right after.
    EXPECT_EQ(ToHex(Ask(client, SzlRequest(0x0310, 0x0F00, 0)).data), "0f00000000020070");
    // This list is 8 + 40 = 48 bytes, just within the part size, so it comes whole. Reading it
    // also shows that no state is left over from the long list.
    Part single = Ask(client, SzlRequest(0x0311, 0x0132, 4));
    EXPECT_TRUE(single.last);
    EXPECT_EQ(single.data_unit_reference, 0);
}

TEST(SzlTest, FaultsApplyToSzlAnswers) {
    // This fault names no list, unlike szl-error, which is set for one list id.
    auto server = StartServer("fault szl s7-error 0x8104\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // 0x0424 has a normal answer by default, so the error can come from nothing but the fault.
    EXPECT_EQ(Ask(client, SzlRequest(0x0400, 0x0424, 0)).error, 0x8104);
}

TEST(SzlTest, LogoDropsTheConnectionOnAnSzlRequest) {
    auto server = StartServer("tsap local=10.00 remote=20.00\nmodel logo\n");
    RawClient client(server->Port());
    // ConnectAndSetup asks for rack 0 slot 2, which this TSAP pair refuses, so the two handshake
    // steps are sent by hand.
    client.Send(ConnectionRequest(0x1000, 0x2000));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(DataFrame("32010000020000080000f0000001000101e0"));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(SzlRequest(0x0500, 0x0424, 0));
    // The setup was still answered; it is the SZL read that makes the server close, without an
    // error answer.
    EXPECT_TRUE(client.WaitClosed());
    std::vector<plcsim::RequestRecord> requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, plcsim::RequestKind::ReadSzl);  // seen before the drop
    EXPECT_EQ(requests[1].szl_id, 0x0424);
}

// The program checksum a new connection reads.
std::string ProgramChecksums(const plcsim::Server& server) {
    // A new connection on each call is the point of this helper, because a changed configuration
    // applies to new connections. It closes again when the function returns.
    RawClient client(server.Port());
    // Failures come back as text, since a fatal assertion can't be used in a function that returns
    // a value. The caller's comparison then fails and shows the text.
    if (!client.ConnectAndSetup()) return "no connection";
    Part part = Ask(client, SzlRequest(0x0600, 0x0132, 4));
    // The checksum starts at 28: 8 bytes of list header, 14 of index, protection and switch
    // fields, 2 of ken-rel and 4 of hardware checksum. The size check keeps the slice inside the
    // data.
    return part.data.size() < 32 ? "no list" : ToHex(Bytes(part.data.begin() + 28, part.data.begin() + 32));
}

TEST(SzlTest, ConfigurationChangesForNewConnections) {
    auto server = StartServer("checksums program=11111111\n");
    EXPECT_EQ(ProgramChecksums(*server), "11111111");
    std::string error;
    std::istringstream second("checksums program=22222222\n");
    std::optional<plcsim::Config> config = plcsim::ParseConfig(second, error);
    ASSERT_TRUE(config) << error;
    // The server keeps running and keeps its port; the next connection is the first to see the new
    // checksum.
    server->SetConfig(*config);
    EXPECT_EQ(ProgramChecksums(*server), "22222222");
}

TEST(SzlTest, AFollowedFileIsReReadForEveryConnection) {
    vondrik::test::ScratchDir scratch;
    const std::filesystem::path file = scratch / "plc.conf";
    // Written elsewhere and renamed over the file, as a test changing the controller should.
    auto replace = [&](const std::string& text) {
        // Both names are in the same directory, so the rename stays within one file system and
        // replaces the file in one step. The server can't read a half-written file.
        vondrik::test::WriteFileBytes(scratch / "plc.conf.new", text);
        std::filesystem::rename(scratch / "plc.conf.new", file);
    };
    replace("checksums program=8401D6B2\n");
    std::string error;
    std::optional<plcsim::Config> config = plcsim::LoadConfigFile(file.string(), error);
    ASSERT_TRUE(config) << error;
    plcsim::Server server(*config);
    std::mutex mutex;
    std::vector<std::string> reports;
    // Set up before Start, so the very first connection already reads the file. The lock is taken
    // here and where the test looks at the list, so the callback may run on another thread.
    server.FollowConfigFile(file.string(), [&](const std::string& report) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(report);
    });
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;

    // The file has the digits in upper case, but ToHex writes lower case, so that is what is
    // expected here.
    EXPECT_EQ(ProgramChecksums(server), "8401d6b2");
    replace("checksums program=8401D6C3\n");
    EXPECT_EQ(ProgramChecksums(server), "8401d6c3");
    // Four digits where eight are needed make the file invalid, and the connection is then served
    // with 8401D6C3 from the last successful read.
    replace("checksums program=8401\n");  // broken: the last good configuration stays
    EXPECT_EQ(ProgramChecksums(server), "8401d6c3");
    {
        // One report, because a single connection met the broken file and successful reads report
        // nothing. The block releases the lock before the next connection is made.
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("line 1: checksums take 8 hexadecimal digits"), std::string::npos) << reports[0];
    }
    // A failed read does not stop the following: the next valid file takes effect at the next
    // connection.
    replace("checksums program=8401D6B2\n");
    EXPECT_EQ(ProgramChecksums(server), "8401d6b2");
}

}  // namespace
}  // namespace plcsim_test
