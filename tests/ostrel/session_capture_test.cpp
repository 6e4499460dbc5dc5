// One client session against the simulator, captured on the loopback
// interface with tshark and decoded by Wireshark's own S7comm dissector: what
// the library sends and what it accepts must be what the dissector reads, with
// the values we meant and without a malformed packet or an expert warning.
// Skipped where tshark is missing or may not capture.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "files.h"
#include "loopback_capture.h"
#include "ostrel.h"
#include "real_block_lists.h"
#include "scratch_dir.h"
#include "simulated_plc.h"
#include "tshark_decode.h"

namespace ostrel_sim_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vondrik::test::FindOnPath;
using vondrik::test::LoopbackCapture;
using vondrik::test::TsharkFields;
using vondrik::test::TsharkOutput;

constexpr const char* kController =
    "rack 0\nslot 2\npdu 240\n"
    "clock 2025-03-14 10:30:15.123\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 sbb=38 checksum=0x3A5F version=0x12 \\\n"
    "  code-date=2023-11-02 14:05:09.250 intf-date=2023-11-02 14:05:09.250 \\\n"
    "  author=ACME family=PUMPS header=DB_PUMP\n"
    "cpu-mode stop\nmode-switch stop\nprotection key=3 param=2 valid=3\n"
    "checksums hardware=BC04A3D5 program=8401D6C3\norder-number \"6ES7 315-2EH14-0AB0\"\n";

class SessionCapture : public ::testing::Test {
protected:
    // tshark's decode of the capture: the named fields of the frames the
    // display filter matches, one line per frame, fields joined by "|".
    std::vector<std::string> Fields(const std::string& filter, const std::vector<std::string>& fields) {
        return TsharkFields(*tshark_, capture_file_, decode_as_, filter, fields);
    }

    std::string Decode(const std::vector<std::string>& options) {
        return TsharkOutput(*tshark_, capture_file_, decode_as_, options);
    }

    // Captures what goes to and from port. Port 102 is decoded as TPKT by
    // default; the simulator's port must be named.
    bool StartCapture(std::uint16_t port, std::string& why_not) {
        decode_as_ = "tcp.port==" + std::to_string(port) + ",tpkt";
        capture_.emplace(*tshark_, capture_file_, scratch_ / "tshark.log");
        return capture_->Start(port, why_not);
    }

    // Ends the capture once the last segments have reached it.
    void FinishCapture() {
        std::this_thread::sleep_for(300ms);
        capture_->Stop();
        ASSERT_TRUE(fs::exists(capture_file_)) << capture_->Log();
    }

    // The dissector saw what `expected` names, nothing it calls malformed, no
    // expert warning or error.
    void ExpectCleanDecode(const std::string& expected) {
        std::string full = Decode({"-V"});
        EXPECT_NE(full.find(expected), std::string::npos);
        EXPECT_EQ(full.find("Malformed"), std::string::npos);
        std::string expert = Decode({"-q", "-z", "expert,warn"});
        EXPECT_EQ(expert.find("Warn"), std::string::npos) << expert;
        EXPECT_EQ(expert.find("Error"), std::string::npos) << expert;
    }

    std::optional<fs::path> tshark_ = FindOnPath("tshark");
    vondrik::test::ScratchDir scratch_;
    fs::path capture_file_ = scratch_ / "session.pcapng";
    std::string decode_as_;
    std::optional<LoopbackCapture> capture_;
};

TEST_F(SessionCapture, DissectorReadsSetupBlockInfoClockAndSzlAsMeant) {
    if (!tshark_) GTEST_SKIP() << "tshark is not installed";
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(kController));
    std::string why_not;
    if (!StartCapture(plc.Port(), why_not)) GTEST_SKIP() << "cannot capture on the loopback interface: " << why_not;

    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 20, &record), OSTREL_OK);
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
    // Three short lists and a long one that comes in two parts.
    for (auto [id, index] :
         {std::pair<std::uint16_t, std::uint16_t>{0x0132, 4}, {0x0424, 0}, {0x0111, 1}, {0x0000, 0}}) {
        std::uint8_t list[512];
        std::int32_t size = sizeof list;
        EXPECT_EQ(Cli_ReadSzl(client.get(), id, index, list, &size), OSTREL_OK) << id;
    }
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    ASSERT_NO_FATAL_FAILURE(FinishCapture());

    // Connection request and confirm: TSAPs 01 00 / 01 02, TPDU size 1024.
    EXPECT_EQ(
        Fields("cotp.type == 0x0e || cotp.type == 0x0d",
               {"cotp.type", "cotp.srcref", "cotp.destref", "cotp.src-tsap", "cotp.dst-tsap", "cotp.tpdu_size"}),
        (std::vector<std::string>{"0x0e|0x0001|0x0000|0x0100|0x0102|1024", "0x0d|0x0003|0x0001|0x0100|0x0102|1024"}));

    // Setup communication: 480 asked, 240 granted, one job at a time.
    EXPECT_EQ(Fields("s7comm.param.func == 0xf0",
                     {"s7comm.header.rosctr", "s7comm.param.maxamq_calling", "s7comm.param.maxamq_called",
                      "s7comm.param.pdu_length", "s7comm.header.errcls", "s7comm.header.errcod"}),
              (std::vector<std::string>{"1|1|1|480||", "3|1|1|240|0x00|0x00"}));

    // Block info request: DB 20 in the active file system.
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 4",
                     {"s7comm.param.userdata.subfunc", "s7comm.param.userdata.seq_num", "s7comm.data.returncode",
                      "s7comm.data.transportsize", "s7comm.data.length", "s7comm.blockinfo.blocktype",
                      "s7comm.data.blockinfo.block_number", "s7comm.data.blockinfo.filesys"}),
              (std::vector<std::string>{"3|0|0xff|0x09|8|0A|00020|A"}));

    // Its answer, field by field as configured.
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 8",
                     {"s7comm.param.userdata.subfunc",   "s7comm.param.errcod",
                      "s7comm.data.returncode",          "s7comm.data.length",
                      "s7comm.blockinfo.res_infolength", "s7comm.param.userdata.blockinfo.flags",
                      "s7comm.blockinfo.block_lang",     "s7comm.blockinfo.subblk_type",
                      "s7comm.blockinfo.block_num",      "s7comm.blockinfo.load_mem_len",
                      "s7comm.blockinfo.blocksecurity",  "s7comm.blockinfo.ssb_len",
                      "s7comm.blockinfo.mc7_len",        "s7comm.blockinfo.author",
                      "s7comm.blockinfo.family",         "s7comm.blockinfo.headername",
                      "s7comm.blockinfo.headerversion",  "s7comm.blockinfo.checksum",
                      "s7comm.blockinfo.code_timestamp", "s7comm.blockinfo.interface_timestamp"}),
              (std::vector<std::string>{"3|0x0000|0xff|78|74|0x42|5|10|20|218|0|38|120|ACME|PUMPS|DB_PUMP|1.2|0x3a5f|"
                                        "Nov  2, 2023 14:05:09.250|Nov  2, 2023 14:05:09.250"}));

    // Read clock: request and answer.
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 7",
                     {"s7comm.param.userdata.type", "s7comm.param.userdata.subfunc", "s7comm.param.errcod",
                      "s7comm.data.returncode", "s7comm.data.ts_year2", "s7comm.data.ts_month", "s7comm.data.ts_day",
                      "s7comm.data.ts_hour", "s7comm.data.ts_minute", "s7comm.data.ts_second",
                      "s7comm.data.ts_millisecond", "s7comm.data.ts_weekday"}),
              (std::vector<std::string>{"4|1||0x0a||||||||", "8|1|0x0000|0xff|25|3|14|10|30|15|123|6"}));

    // Read SZL requests: the list and index asked for, then the follow-up for
    // the second part of the long list (a response-style parameter, empty data).
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 4 && s7comm.param.userdata.type == 4",
                     {"s7comm.param.userdata.reqres1", "s7comm.param.userdata.subfunc", "s7comm.param.userdata.seq_num",
                      "s7comm.data.returncode", "s7comm.data.transportsize", "s7comm.data.length",
                      "s7comm.data.userdata.szl_id", "s7comm.data.userdata.szl_index"}),
              (std::vector<std::string>{"0x11|1|0|0xff|0x09|4|0x0132|0x0004", "0x11|1|0|0xff|0x09|4|0x0424|0x0000",
                                        "0x11|1|0|0xff|0x09|4|0x0111|0x0001", "0x11|1|0|0xff|0x09|4|0x0000|0x0000",
                                        "0x12|1|1|0x0a|0x00|0||"}));

    // The answers as configured; the long list reassembled from its parts.
    EXPECT_EQ(
        Fields(
            "s7comm.param.userdata.funcgroup == 4 && s7comm.param.userdata.type == 8",
            {"s7comm.param.userdata.seq_num", "s7comm.param.userdata.dataunitref", "s7comm.param.userdata.lastdataunit",
             "s7comm.param.errcod", "s7comm.data.userdata.szl_id", "s7comm.data.userdata.szl_id.partlist_len",
             "s7comm.data.userdata.szl_id.partlist_cnt", "s7comm.szl.0132.0004.key", "s7comm.szl.0132.0004.param",
             "s7comm.szl.0132.0004.real", "s7comm.szl.0132.0004.bart_sch", "s7comm.szl.0132.0004.ken_ver1_awp",
             "s7comm.szl.0132.0004.ken_ver2_awp", "s7comm.szl.0424.0000.bzu_id.req", "s7comm.szl.xy11.0001.anz"}),
        (std::vector<std::string>{"1|0|0x00|0x0000|0x0132|40|1|3|2|3|3|0x0184|0xc3d6||",
                                  "1|0|0x00|0x0000|0x0424|20|1|||||||0x04|",
                                  "1|0|0x00|0x0000|0x0111|28|1||||||||6ES7 315-2EH14-0AB0 ",
                                  "1|1|0x01|0x0000|||||||||||", "1|1|0x00|0x0000|0x0000|2|112||||||||"}));

    // The goodbye: a DR to the controller's reference, "normal disconnect".
    EXPECT_EQ(Fields("cotp.type == 0x08", {"cotp.destref", "cotp.srcref", "cotp.cause"}),
              (std::vector<std::string>{"0x0003|0x0001|128"}));

    ExpectCleanDecode("S7 Communication");
}

// Block lists and parallel block information, against a scripted controller
// that replays a real S7-300's list answers and grants two jobs: the setup
// asking for two, list blocks, list blocks of type with its follow-up for the
// second part, and block information with two requests open at once,
// answered out of order.
TEST_F(SessionCapture, DissectorReadsBlockListsAndParallelRequestsAsMeant) {
    using namespace ostrel_test;
    if (!tshark_) GTEST_SKIP() << "tshark is not installed";
    constexpr const char* kDb1Answer =
        "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000029147602bb5"
        "029147602bb5001c000000000190545749000000000054657374484d490044415441444200000100c0df0000000000000000";
    // The real DB 1 answer, renumbered for the block a request asks for.
    auto answer_for = [&](const Bytes& request) {
        const Bytes s7 = S7Of(request);
        std::string answer(kDb1Answer);
        answer.replace(
            2 * 38 + 2, 2,
            ToHex(Bytes{static_cast<std::uint8_t>(std::stoi(std::string(s7.begin() + 24, s7.begin() + 29)))}));
        return AnswerFor(request, answer);
    };
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link, SetupAck(2, 2))) return;
        Bytes request = link.ReadFrame();
        link.Send(AnswerFor(request, kListBlocksAnswer));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListSfcFirstPart));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListSfcLastPart));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListDbAnswer));
        // DB 1 and DB 2 open at once, answered in the reverse order; then DB 3.
        Bytes first = link.ReadFrame();
        Bytes second = link.ReadFrame();
        link.Send(answer_for(second));
        link.Send(answer_for(first));
        link.Send(answer_for(link.ReadFrame()));
        link.WaitForClientClose();
    });

    std::string why_not;
    if (!StartCapture(plc.port(), why_not)) GTEST_SKIP() << "cannot capture on the loopback interface: " << why_not;

    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockCounts counts;
    EXPECT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_OK);
    BlockListEntry entries[128];
    std::int32_t count = 128;
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_SFC, entries, &count), OSTREL_OK);
    EXPECT_EQ(count, 71);
    count = 128;
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, entries, &count), OSTREL_OK);
    BlockInfoJob jobs[3] = {};
    for (int i = 0; i < 3; ++i) {
        jobs[i].block_type = OSTREL_BLOCK_DB;
        jobs[i].block_number = i + 1;
    }
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs, 3), OSTREL_OK);
    for (const BlockInfoJob& job : jobs) EXPECT_EQ(job.record.info.block_number, job.block_number);
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    plc.WaitForScripts();
    ASSERT_NO_FATAL_FAILURE(FinishCapture());

    // Setup communication: two jobs asked as calling and called, two granted.
    EXPECT_EQ(Fields("s7comm.param.func == 0xf0", {"s7comm.header.rosctr", "s7comm.param.maxamq_calling",
                                                   "s7comm.param.maxamq_called", "s7comm.param.pdu_length"}),
              (std::vector<std::string>{"1|2|2|480", "3|2|2|240"}));

    // Every request of the block functions: list blocks (no payload), list
    // blocks of type SFC, its follow-up (a response-style parameter with the
    // answer's sequence number, empty data), list blocks of type DB, and the
    // block information of DB 1, 2, 3.
    EXPECT_EQ(
        Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 4",
               {"s7comm.param.userdata.reqres1", "s7comm.param.userdata.subfunc", "s7comm.param.userdata.seq_num",
                "s7comm.param.userdata.dataunitref", "s7comm.data.returncode", "s7comm.data.transportsize",
                "s7comm.data.length", "s7comm.blockinfo.blocktype", "s7comm.data.blockinfo.block_number"}),
        (std::vector<std::string>{"0x11|1|0||0x0a|0x00|0||", "0x11|2|0||0xff|0x09|2|0D|", "0x12|2|1|0|0x0a|0x00|0||",
                                  "0x11|2|0||0xff|0x09|2|0A|", "0x11|3|0||0xff|0x09|8|0A|00001",
                                  "0x11|3|0||0xff|0x09|8|0A|00002", "0x11|3|0||0xff|0x09|8|0A|00003"}));

    // The answers as the dissector reads them: the counts by type, the SFC
    // list joined from its two parts.
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 8 && "
                     "s7comm.param.userdata.subfunc == 1",
                     {"s7comm.blockinfo.blocktype", "s7comm.blockinfo.block_count"}),
              (std::vector<std::string>{"08,0E,0C,0A,0B,0D,0F|1,0,0,1,12,71,14"}));
    std::vector<std::string> sfc_parts = Fields(
        "s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 8 && s7comm.param.userdata.subfunc == 2",
        {"s7comm.param.userdata.dataunitref", "s7comm.param.userdata.lastdataunit", "s7comm.data.length"});
    EXPECT_EQ(sfc_parts, (std::vector<std::string>{"4|0x01|208", "4|0x00|76", "0|0x00|4"}));

    // Two block-info requests went out before the first answer came back, and
    // each answer carries the reference of its request.
    std::vector<std::string> order =
        Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.subfunc == 3",
               {"s7comm.param.userdata.type", "s7comm.header.pduref", "s7comm.blockinfo.block_num"});
    ASSERT_EQ(order.size(), 6u);
    auto field = [](const std::string& line, int index) {
        std::istringstream in(line);
        std::string part;
        for (int i = 0; i <= index; ++i) std::getline(in, part, '|');
        return part;
    };
    EXPECT_EQ(field(order[0], 0), "4");
    EXPECT_EQ(field(order[1], 0), "4");
    EXPECT_EQ(field(order[2], 0), "8");
    EXPECT_EQ(field(order[2], 1), field(order[1], 1));  // DB 2 answered first
    EXPECT_EQ(field(order[2], 2), "2");
    // DB 1's answer, wherever DB 3's request came in between.
    const auto db1_answer = std::find_if(order.begin() + 3, order.end(), [&](const std::string& line) {
        return field(line, 0) == "8" && field(line, 1) == field(order[0], 1);
    });
    ASSERT_NE(db1_answer, order.end());
    EXPECT_EQ(field(*db1_answer, 2), "1");

    ExpectCleanDecode("List blocks of type");
}

// A block's image by upload against the simulator: start upload, two parts
// (332 bytes at PDU 240: 222 with "more data following", then 110), end
// upload; then the refused start upload of an OB the controller does not
// have. What the dissector reads must be what was meant, without a malformed
// frame or an expert warning.
TEST_F(SessionCapture, DissectorReadsAnUploadAsMeant) {
    if (!tshark_) GTEST_SKIP() << "tshark is not installed";
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("pdu 240\nblock OB 1 lang=3 mc7=212 sbb=28 add=20 local=26 load=332 checksum=0x5935\n"));
    std::string why_not;
    if (!StartCapture(plc.Port(), why_not)) GTEST_SKIP() << "cannot capture on the loopback interface: " << why_not;

    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<std::uint8_t> image(332);
    std::int32_t size = 332;
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_OB, 1, image.data(), &size), OSTREL_OK);
    size = 332;
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_OB, 7, image.data(), &size), OSTREL_ERR_PLC | 0xD20C);
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    ASSERT_NO_FATAL_FAILURE(FinishCapture());

    // The jobs: the block named "_0800001A" (complete module, OB, number 1,
    // active file system), then the upload ID the answer gave, twice for the
    // two parts and once to end it; then "_0800007A".
    EXPECT_EQ(
        Fields("s7comm.header.rosctr == 1 && s7comm.param.func >= 0x1d && s7comm.param.func <= 0x1f",
               {"s7comm.param.func", "s7comm.param.blockcontrol.filename_len", "s7comm.param.blockcontrol.filename",
                "s7comm.data.blockcontrol.file_identifier", "s7comm.data.blockcontrol.block_type",
                "s7comm.data.blockcontrol.block_number", "s7comm.data.blockcontrol.dest_filesys",
                "s7comm.data.blockcontrol.uploadid", "s7comm.data.blockcontrol.errorcode"}),
        (std::vector<std::string>{"0x1d|9|_0800001A|_|08|00001|A|0x00000000|", "0x1e|||||||0x00000007|",
                                  "0x1e|||||||0x00000007|", "0x1f|||||||0x00000007|0x0000",
                                  "0x1d|9|_0800007A|_|08|00007|A|0x00000000|"}));
    // The answers: the upload ID and the length "0000332", the two parts
    // with and without "more", the end, and the refusal as an Ack (ROSCTR 2)
    // with 0xD20C in its header.
    EXPECT_EQ(Fields("s7comm.header.rosctr >= 2 && s7comm.header.rosctr <= 3 && !(s7comm.param.func == 0xf0)",
                     {"s7comm.header.rosctr", "s7comm.header.errcls", "s7comm.header.errcod", "s7comm.param.func",
                      "s7comm.data.blockcontrol.uploadid", "s7comm.param.blockcontrol.upl_lenstring",
                      "s7comm.param.blockcontrol.functionstatus.more", "s7comm.data.length"}),
              (std::vector<std::string>{"3|0x00|0x00|0x1d|0x00000007|0000332|0|", "3|0x00|0x00|0x1e|||1|222",
                                        "3|0x00|0x00|0x1e|||0|110", "3|0x00|0x00|0x1f||||", "2|0xd2|0x0c|||||"}));

    ExpectCleanDecode("Start upload");
}

}  // namespace
}  // namespace ostrel_sim_test
