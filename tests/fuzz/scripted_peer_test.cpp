// The fuzz targets' scripted peer stops at an empty answer: it stays silent
// from there on, and no later answer is read past it; an empty last answer is
// the peer closing after the one before.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel.h"
#include "scripted_peer.h"

namespace vondrik::fuzz {
namespace {

using Answer = std::vector<std::uint8_t>;

std::int32_t AskAndRead(ScriptedPeer& peer, std::size_t size) {
    const std::uint8_t request[] = {0x03, 0x00, 0x00, 0x04};
    const ostrel::Deadline deadline{};
    EXPECT_EQ(peer.SendAll(request, deadline), OSTREL_OK);
    std::vector<std::uint8_t> buffer(size);
    return peer.ReceiveExact(buffer, deadline);
}

TEST(ScriptedPeer, StaysSilentFromAnEmptyAnswerOnWithoutReadingPastIt) {
    ScriptedPeer peer({Answer{1, 2}, Answer{}, Answer{3, 4}});
    ASSERT_EQ(peer.Open(ostrel::Endpoint{}, ostrel::Deadline{}), OSTREL_OK);
    EXPECT_EQ(AskAndRead(peer, 2), OSTREL_OK);
    EXPECT_EQ(AskAndRead(peer, 1), OSTREL_ERR_TCP_TIMEOUT);
    EXPECT_EQ(AskAndRead(peer, 2), OSTREL_ERR_TCP_TIMEOUT) << "the answer after the empty one was read";
    EXPECT_FALSE(peer.PeerHasClosed());
}

TEST(ScriptedPeer, ClosesAfterTheLastAnswerWhenTheLastIsEmpty) {
    ScriptedPeer peer({Answer{1, 2}, Answer{}});
    ASSERT_EQ(peer.Open(ostrel::Endpoint{}, ostrel::Deadline{}), OSTREL_OK);
    EXPECT_EQ(AskAndRead(peer, 2), OSTREL_OK);
    EXPECT_EQ(AskAndRead(peer, 1), OSTREL_ERR_TCP_CLOSED);
    EXPECT_TRUE(peer.PeerHasClosed());
}

}  // namespace
}  // namespace vondrik::fuzz
