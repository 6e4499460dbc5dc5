// A program watch on the wire: the real vondrik against plcsim, captured on
// the loopback interface with tshark and decoded by Wireshark's own S7comm
// dissector. The setup asks for parallel jobs, every long list is followed up
// part by part with the real follow-up request, the block information has as
// many requests open as granted and no more, every answer carries the
// reference and block of an open request (whatever order they come in), and
// the dissector finds nothing malformed. Skipped where tshark is missing or
// may not capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_capture.h"
#include "sensor_fixture.h"
#include "tshark_decode.h"

namespace vondrik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// OB 1 alone, FC 1-120 in three parts, DB 1-10 in one, SFC 0-77 in two; two
// jobs granted, answers held and sent newest first.
constexpr std::string_view kProgram =
    "block OB 1\nblocks FC 1-120\nblocks DB 1-10\nblocks SFC 0-77\n"
    "jobs 2\nanswer-delay 2\nanswer-order reverse\n";

// The fields of a line; an empty last field counts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

class ProgramCapture : public ::testing::Test {
protected:
    // tshark's decode of the capture: the named fields of the frames the
    // display filter matches, one line per frame, fields joined by "|".
    std::vector<std::string> Fields(const std::string& filter, const std::vector<std::string>& fields) {
        return TsharkFields(*tshark_, file_, decodeAs_, filter, fields);
    }

    std::string Decode(const std::vector<std::string>& options) {
        return TsharkOutput(*tshark_, file_, decodeAs_, options);
    }

    std::optional<fs::path> tshark_ = FindOnPath("tshark");
    ScratchDir scratch_;
    fs::path file_ = scratch_ / "program.pcapng";
    std::string decodeAs_;
};

TEST_F(ProgramCapture, DissectorReadsTheWholeProgramWatchAsMeant) {
    if (!tshark_) GTEST_SKIP() << "tshark is not installed";
    SimulatedPlc plc(kProgram);
    decodeAs_ = "tcp.port==" + std::to_string(plc.Server().Port()) + ",tpkt";
    LoopbackCapture capture(*tshark_, file_, scratch_ / "tshark.log");
    std::string whyNot;
    if (!capture.Start(plc.Server().Port(), whyNot)) GTEST_SKIP() << "cannot capture on loopback: " << whyNot;

    SensorBase base;
    base.WriteFile("Line3.Prf", CrLfLines({"IP-Addr....: " + plc.Address(), "SPS-Rack...: 0", "SPS-Slot...: 2",
                                           "SPS-Type...: S7 - 300", "Description: Line 3"}));
    const ProcessResult run = base.Run({"--program", "--dialect=context", "Line3.Prf"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("# (SPS) Line 3 - baseline recorded, 131 blocks\r\n"), std::string::npos) << run.out;
    plc.CountersAfterConnectionsEnded();
    std::this_thread::sleep_for(300ms);  // the last segments reach the capture
    capture.Stop();
    ASSERT_TRUE(fs::exists(file_)) << capture.Log();

    // Setup: four jobs asked as calling and called, two granted.
    EXPECT_EQ(Fields("s7comm.param.func == 0xf0", {"s7comm.header.rosctr", "s7comm.param.maxamq_calling",
                                                   "s7comm.param.maxamq_called", "s7comm.param.pdu_length"}),
              (std::vector<std::string>{"1|4|4|480", "3|2|2|240"}));

    // The list requests: the counts, then each type with blocks, each long
    // list followed up with a response-style parameter carrying the answer's
    // sequence number and empty data.
    const std::string followUp = "0x12|2|1|0|0x0a|0x00|0|";
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 4 && "
                     "s7comm.param.userdata.subfunc < 3",
                     {"s7comm.param.userdata.reqres1", "s7comm.param.userdata.subfunc", "s7comm.param.userdata.seq_num",
                      "s7comm.param.userdata.dataunitref", "s7comm.data.returncode", "s7comm.data.transportsize",
                      "s7comm.data.length", "s7comm.blockinfo.blocktype"}),
              (std::vector<std::string>{"0x11|1|0||0x0a|0x00|0|", "0x11|2|0||0xff|0x09|2|08",
                                        "0x11|2|0||0xff|0x09|2|0C", followUp, followUp, "0x11|2|0||0xff|0x09|2|0A",
                                        "0x11|2|0||0xff|0x09|2|0D", followUp}));
    // Their answers: the counts by type; the parts of each list with one
    // data unit reference, "more follows" until the last.
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 8 && "
                     "s7comm.param.userdata.subfunc == 1",
                     {"s7comm.blockinfo.blocktype", "s7comm.blockinfo.block_count"}),
              (std::vector<std::string>{"08,0E,0C,0A,0B,0D,0F|1,0,120,10,0,78,0"}));
    EXPECT_EQ(Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.type == 8 && "
                     "s7comm.param.userdata.subfunc == 2",
                     {"s7comm.param.userdata.dataunitref", "s7comm.param.userdata.lastdataunit", "s7comm.data.length"}),
              (std::vector<std::string>{"0|0x00|4", "1|0x01|208", "1|0x01|208", "1|0x00|64", "0|0x00|40", "2|0x01|208",
                                        "2|0x00|104"}));

    // The block information, in the order the frames passed: never more than
    // the two granted open, both used, each answer for an open request and
    // its block, some not for the oldest one.
    std::map<std::string, std::string> open;  // PDU reference -> block number asked
    std::vector<std::string> order;           // references in the order asked
    std::size_t most = 0, answered = 0, outOfOrder = 0;
    for (const std::string& line : Fields("s7comm.param.userdata.funcgroup == 3 && s7comm.param.userdata.subfunc == 3",
                                          {"s7comm.param.userdata.type", "s7comm.header.pduref",
                                           "s7comm.data.blockinfo.block_number", "s7comm.blockinfo.block_num"})) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = Split(line, '|');
        ASSERT_EQ(fields.size(), 4u) << line;
        const std::vector<std::string> types = Split(fields[0], ',');
        const std::vector<std::string> references = Split(fields[1], ',');
        const std::vector<std::string> asked = Split(fields[2], ',');
        const std::vector<std::string> described = Split(fields[3], ',');
        ASSERT_EQ(references.size(), types.size()) << line;
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (types[i] == "4") {
                ASSERT_EQ(asked.size(), types.size()) << line;
                open[references[i]] = asked[i];
                order.push_back(references[i]);
                most = std::max(most, open.size());
                continue;
            }
            ASSERT_EQ(described.size(), types.size()) << line;
            const auto request = open.find(references[i]);
            ASSERT_NE(request, open.end()) << "an answer to no open request: " << line;
            EXPECT_EQ(std::stoi(request->second), std::stoi(described[i])) << line;
            const auto oldest = std::find_if(order.begin(), order.end(),
                                             [&](const std::string& reference) { return open.count(reference) != 0; });
            if (*oldest != references[i]) ++outOfOrder;
            open.erase(request);
            ++answered;
        }
    }
    EXPECT_EQ(order.size(), 131u);
    EXPECT_EQ(answered, 131u);
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(most, 2u);
    EXPECT_GT(outOfOrder, 0u);
    EXPECT_EQ(plc.Server().MaxOpenRequests(), 2);

    const std::string full = Decode({"-V"});
    EXPECT_NE(full.find("List blocks of type"), std::string::npos);
    EXPECT_EQ(full.find("Malformed"), std::string::npos);
    const std::string expert = Decode({"-q", "-z", "expert,warn"});
    EXPECT_EQ(expert.find("Warn"), std::string::npos) << expert;
    EXPECT_EQ(expert.find("Error"), std::string::npos) << expert;
}

}  // namespace
}  // namespace vondrik::test
