// Parallel jobs: what the Setup answer grants, several requests open at once
// with their delays running side by side, answers out of order, and a request
// beyond the grant; the observer's record of how many were open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "raw_client.h"

namespace plcsim_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBlocks[] = "blocks DB 1-10\n";

// Setup communication asking for these jobs and PDU 480, PDU reference 0x0200.
Bytes SetupAsking(uint16_t calling, uint16_t called) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "32010000020000080000f000%04x%04x01e0", calling, called);
    return DataFrame(hex);
}

// Connects and sets up asking for 4/4 jobs, so that the configuration's
// `jobs` decides the grant.
void ConnectAsking(RawClient& client, uint16_t calling = 4, uint16_t called = 4) {
    client.Send(ConnectionRequest(0x0100, 0x0102));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(SetupAsking(calling, called));
    ASSERT_TRUE(client.ReadFrame());
}

// Block-info requests for DB 1, DB 2, ... with PDU references 1, 2, ...,
// joined so that one write sends them all.
Bytes Requests(int count) {
    Bytes all;
    for (int i = 1; i <= count; ++i) {
        char number[12];
        std::snprintf(number, sizeof number, "%05d", i);
        Bytes one = BlockInfoRequest("0A", number, static_cast<uint16_t>(i));
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

uint16_t ReferenceOf(const Bytes& frame) { return static_cast<uint16_t>(frame[11] << 8 | frame[12]); }

TEST(ParallelTest, GrantsTheSmallerOfAskedAndAllowedJobs) {
    struct Case {
        const char* config;
        uint16_t calling, called;
        const char* granted;  // calling, called, PDU as in the Setup answer
    } cases[] = {
        {"", 2, 2,
         "0001"
         "0001"
         "00f0"},  // an S7-300 grants 1
        {"jobs 2\n", 2, 2,
         "0002"
         "0002"
         "00f0"},  // the S7-400 capture: asked 2/2, granted 2/2
        {"jobs 2\n", 1, 3,
         "0001"
         "0002"
         "00f0"},  // the S7-300 panel: asked 1/3, granted 1/2
        {"jobs 8\n", 3, 5,
         "0003"
         "0005"
         "00f0"},
        {"jobs 2\n", 0, 0,
         "0001"
         "0001"
         "00f0"},  // never less than one
    };
    for (const Case& c : cases) {
        auto server = StartServer(c.config);
        RawClient client(server->Port());
        client.Send(ConnectionRequest(0x0100, 0x0102));
        ASSERT_TRUE(client.ReadFrame());
        client.Send(SetupAsking(c.calling, c.called));
        std::optional<Bytes> ack = client.ReadFrame();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ToHex(*ack), ToHex(DataFrame(std::string("320300000200000800000000f000") + c.granted)))
            << c.config << c.calling << "/" << c.called;
        const std::vector<plcsim::RequestRecord> requests = server->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requested_jobs_calling, c.calling);
        EXPECT_EQ(requests[0].requested_jobs_called, c.called);
    }
}

// Two requests sent together with a 300 ms answer delay: each answer comes
// no earlier than 300 ms after its request, and the second does not wait for
// the first one's delay (one after the other, it would come 300 ms later).
TEST(ParallelTest, DelaysOfOpenRequestsRunSideBySide) {
    auto server = StartServer(std::string(kBlocks) + "jobs 2\nanswer-delay 300\n");
    RawClient client(server->Port());
    ConnectAsking(client);
    const Clock::time_point sent = Clock::now();
    client.Send(Requests(2));
    std::optional<Bytes> first = client.ReadFrame();
    const Clock::time_point first_at = Clock::now();
    std::optional<Bytes> second = client.ReadFrame();
    const Clock::time_point second_at = Clock::now();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ReferenceOf(*first), 1);
    EXPECT_EQ(ReferenceOf(*second), 2);
    EXPECT_GE(first_at - sent, std::chrono::milliseconds(300));
    EXPECT_LT(second_at - first_at, std::chrono::milliseconds(150));
    EXPECT_EQ(server->MaxOpenRequests(), 2);
    EXPECT_EQ(server->GetCounters().requests_beyond_grant, 0);
    const std::vector<plcsim::RequestRecord> requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].open_requests, 1);
    EXPECT_EQ(requests[2].open_requests, 2);
}

TEST(ParallelTest, ReverseOrderAnswersTheNewestFirst) {
    auto server = StartServer(std::string(kBlocks) + "jobs 3\nanswer-order reverse\nanswer-delay 400\n");
    RawClient client(server->Port());
    ConnectAsking(client);
    // Sent together, and sent apart within the delay: answered together, newest first.
    client.Send(Requests(3));
    std::vector<uint16_t> order;
    for (int i = 0; i < 3; ++i) {
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer);
        order.push_back(ReferenceOf(*answer));
    }
    EXPECT_EQ(order, (std::vector<uint16_t>{3, 2, 1}));
    client.Send(BlockInfoRequest("0A", "00004", 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.Send(BlockInfoRequest("0A", "00005", 5));
    std::optional<Bytes> newest = client.ReadFrame();
    std::optional<Bytes> oldest = client.ReadFrame();
    ASSERT_TRUE(newest && oldest);
    EXPECT_EQ(ReferenceOf(*newest), 5);
    EXPECT_EQ(ReferenceOf(*oldest), 4);
    // Each answer's content belongs to its own request: DB 5's number in the answer to 5.
    EXPECT_EQ((*newest)[7 + 26 + 13], 5);
    EXPECT_EQ((*oldest)[7 + 26 + 13], 4);
}

// Beyond the grant, the controller drops the request: it is never answered,
// the others are, and the connection goes on serving.
TEST(ParallelTest, ARequestBeyondTheGrantIsDropped) {
    auto server = StartServer(std::string(kBlocks) + "answer-delay 50\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());  // asks 1/1, granted 1/1
    client.Send(BlockInfoRequest("0A", "00001", 1));
    ASSERT_TRUE(client.ReadFrame());
    EXPECT_EQ(server->MaxOpenRequests(), 1) << "one request at a time keeps to the grant";

    client.Send(Requests(2));
    std::optional<Bytes> answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ReferenceOf(*answer), 1);
    EXPECT_TRUE(client.QuietFor(300)) << "the second request is never answered";
    client.Send(BlockInfoRequest("0A", "00003", 3));
    answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ReferenceOf(*answer), 3);

    EXPECT_EQ(server->MaxOpenRequests(), 2);
    EXPECT_EQ(server->GetCounters().requests_beyond_grant, 1);
    const std::vector<plcsim::RequestRecord> requests = server->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_FALSE(requests[2].beyond_grant);
    EXPECT_TRUE(requests[3].beyond_grant);
    EXPECT_EQ(requests[3].pdu_reference, 2);
    EXPECT_EQ(requests[3].open_requests, 2);
    EXPECT_FALSE(requests[4].beyond_grant);
}

TEST(ParallelTest, ARequestBeyondTheGrantCanCloseTheConnection) {
    auto server = StartServer(std::string(kBlocks) + "jobs 2 excess=close\nanswer-delay 50\n");
    RawClient client(server->Port());
    ConnectAsking(client);
    client.Send(Requests(3));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(server->GetCounters().requests_beyond_grant, 1);
    EXPECT_EQ(server->MaxOpenRequests(), 3);
}

// A multi-part list's follow-up is a request of its own; with two jobs it can
// be open next to a block-info request.
TEST(ParallelTest, FollowUpsAreJobsToo) {
    auto server = StartServer(std::string(kBlocks) + "blocks SFC 0-70\njobs 2\n");
    RawClient client(server->Port());
    ConnectAsking(client, 2, 2);
    Part first = Ask(client, ListOfTypeRequest("0D", 0x0010));
    ASSERT_FALSE(first.last);
    Bytes both = ListFollowUpRequest(0x0011, first.sequence);
    Bytes info = BlockInfoRequest("0A", "00002", 0x0012);
    both.insert(both.end(), info.begin(), info.end());
    client.Send(both);
    std::optional<Bytes> rest = client.ReadFrame();
    std::optional<Bytes> block = client.ReadFrame();
    ASSERT_TRUE(rest && block);
    EXPECT_EQ(PartOf(*rest).data.size(), 71u * 4 - 208);
    EXPECT_TRUE(PartOf(*rest).last);
    EXPECT_EQ(ReferenceOf(*block), 0x0012);
    EXPECT_EQ(server->MaxOpenRequests(), 2);
    EXPECT_EQ(server->GetCounters().requests_beyond_grant, 0);
}

}  // namespace
}  // namespace plcsim_test
