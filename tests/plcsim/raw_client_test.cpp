// The raw client stops reading where an answer came broken: after a frame
// with a TPKT length below its own header, or one cut short, every later
// ReadFrame is empty at once instead of reading the following bytes as a
// frame of their own; a bound passing before any byte leaves it in step.
#include <chrono>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "raw_client.h"

namespace plcsim_test {
namespace {

using vondrik::test::SendingListener;

struct BrokenAnswer {
    const char* name;
    const char* server_sends;  // hex
};

void PrintTo(const BrokenAnswer& b, std::ostream* os) { *os << b.name; }

class RawClientBrokenAnswer : public ::testing::TestWithParam<BrokenAnswer> {};

TEST_P(RawClientBrokenAnswer, LaterReadsStayEmptyWithoutReadingPastIt) {
    SendingListener server(FromHex(GetParam().server_sends), 1500);
    RawClient client(server.port());
    EXPECT_FALSE(client.ReadFrame(500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ReadFrame(1000)) << "read the bytes after the broken frame as a frame";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

INSTANTIATE_TEST_SUITE_P(EveryWayAnAnswerComesBroken, RawClientBrokenAnswer,
                         ::testing::Values(BrokenAnswer{"LengthZero",
                                                        "03000000"
                                                        "0300000702f080"},
                                           BrokenAnswer{"LengthBelowHeader",
                                                        "03000002"
                                                        "0300000702f080"},
                                           BrokenAnswer{"HeaderCutShort", "0300"},
                                           BrokenAnswer{"FrameCutShort", "0300001611d0"}),
                         [](const ::testing::TestParamInfo<BrokenAnswer>& info) {
                             return std::string(info.param.name);
                         });

TEST(RawClientFrames, SilenceBeforeTheFirstByteLeavesTheStreamInStep) {
    SendingListener server(FromHex("0300000702f080"), 0);
    RawClient client(server.port());
    std::optional<Bytes> frame = client.ReadFrame(2000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToHex(*frame), "0300000702f080");
    EXPECT_FALSE(client.ReadFrame(200));
}

}  // namespace
}  // namespace plcsim_test
