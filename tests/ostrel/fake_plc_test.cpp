// The scripted fake controller stops where its client went wrong: after an
// empty frame (a TPKT length below its own header, or the client gone) every
// later read is empty at once, and what the script would still send is not
// sent, instead of reading on into the bytes that follow.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "loopback_peer.h"

namespace ostrel_test {
namespace {

using vondrik::test::SendAndClose;

struct EmptyFrameCase {
    const char* name;
    const char* client_sends;  // hex
};

void PrintTo(const EmptyFrameCase& c, std::ostream* os) { *os << c.name; }

class FakePlcEmptyFrame : public ::testing::TestWithParam<EmptyFrameCase> {};

TEST_P(FakePlcEmptyFrame, ScriptStopsThereWithoutReadingPastIt) {
    std::vector<bool> empty;
    bool ended = false;
    std::chrono::steady_clock::duration took{};
    FakePlc plc([&](PeerLink& link) {
        const auto start = std::chrono::steady_clock::now();
        for (int read = 0; read < 3; ++read) empty.push_back(link.ReadFrame().empty());
        took = std::chrono::steady_clock::now() - start;
        ended = link.Ended();
        link.Send(FromHex("0300000702f080"));  // not sent: the link has ended
    });
    SendAndClose(plc.port(), FromHex(GetParam().client_sends), 300);
    plc.WaitForScripts();
    // The first read is empty, and so are the later ones, though a whole
    // frame follows in some cases.
    EXPECT_EQ(empty, std::vector<bool>({true, true, true}));
    EXPECT_TRUE(ended);
    EXPECT_LT(took, std::chrono::seconds(2)) << "the script waited on an ended link";
}

INSTANTIATE_TEST_SUITE_P(EveryWayAFrameComesEmpty, FakePlcEmptyFrame,
                         ::testing::Values(EmptyFrameCase{"LengthZero",
                                                          "03000000"
                                                          "0300000702f080"},
                                           EmptyFrameCase{"LengthBelowHeader",
                                                          "03000003"
                                                          "0300000702f080"},
                                           EmptyFrameCase{"HeaderCutShort", "0300"},
                                           EmptyFrameCase{"FrameCutShort", "0300001611e0"},
                                           EmptyFrameCase{"ClosedWithoutAFrame", ""}),
                         [](const ::testing::TestParamInfo<EmptyFrameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FakePlcFrames, WholeFramesReadOneAfterTheOther) {
    std::vector<std::string> frames;
    FakePlc plc([&](PeerLink& link) {
        for (Bytes frame = link.ReadFrame(); !frame.empty(); frame = link.ReadFrame()) frames.push_back(ToHex(frame));
    });
    SendAndClose(plc.port(),
                 FromHex("03000004"
                         "0300000702f080"),
                 100);
    plc.WaitForScripts();
    EXPECT_EQ(frames, std::vector<std::string>({"03000004", "0300000702f080"}));
}

}  // namespace
}  // namespace ostrel_test
