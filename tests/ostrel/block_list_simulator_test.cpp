// Block lists and the block information of many blocks through libostrel.so
// against plcsim on loopback: a program of hundreds of blocks listed in
// parts, an empty type, refused lists, and parallel block information within
// the jobs the simulator grants, answered newest first after a delay.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_plc.h"

namespace ostrel_sim_test {
namespace {

constexpr const char* kProgram =
    "block OB 1 lang=2\n"
    "blocks FC 1-300 lang=1 author=ACME\n"
    "blocks DB 1-3\n"
    "block SDB 0\n"
    "block SFC 46 list-flags=0x42\n"
    "block SFC 0\n";

std::vector<BlockListEntry> ListOf(const ClientHandle& client, std::int32_t type, std::int32_t& code) {
    std::vector<BlockListEntry> entries(OSTREL_BLOCK_LIST_MAX_ENTRIES);
    std::int32_t count = static_cast<std::int32_t>(entries.size());
    code = Cli_ListBlocksOfType(client.get(), type, entries.data(), &count);
    entries.resize(static_cast<std::size_t>(count));
    return entries;
}

std::size_t ListFollowUps(SimulatedPlc& plc) {
    std::size_t count = 0;
    for (const plcsim::RequestRecord& r : plc.server().Requests())
        if (r.kind == plcsim::RequestKind::ListBlocksOfType && r.list_follow_up) ++count;
    return count;
}

TEST(BlockListsAgainstSimulator, ProgramListedInParts) {
    for (int pdu : {240, 480}) {
        SCOPED_TRACE("PDU " + std::to_string(pdu));
        SimulatedPlc plc;
        ASSERT_TRUE(plc.Start("pdu " + std::to_string(pdu) + "\n" + kProgram));
        ClientHandle client;
        ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
        BlockCounts counts;
        ASSERT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_OK);
        const BlockCounts expected{1, 0, 300, 3, 1, 2, 0};
        EXPECT_EQ(std::memcmp(&counts, &expected, sizeof counts), 0);

        std::int32_t code = 0;
        std::vector<BlockListEntry> fcs = ListOf(client, OSTREL_BLOCK_FC, code);
        ASSERT_EQ(code, OSTREL_OK) << DescribeCode(code);
        ASSERT_EQ(fcs.size(), 300u);
        for (std::size_t i = 0; i < fcs.size(); ++i) {
            EXPECT_EQ(fcs[i].number, i + 1);
            EXPECT_EQ(fcs[i].flags, 0x22);
            EXPECT_EQ(fcs[i].language, 1);
        }
        // 1200 bytes of entries: parts of 208 bytes at PDU 240, 448 at 480.
        EXPECT_EQ(ListFollowUps(plc), pdu == 240 ? 5u : 2u);

        // In the order of the configuration, not sorted.
        std::vector<BlockListEntry> sfcs = ListOf(client, OSTREL_BLOCK_SFC, code);
        ASSERT_EQ(code, OSTREL_OK);
        ASSERT_EQ(sfcs.size(), 2u);
        EXPECT_EQ(sfcs[0].number, 46);
        EXPECT_EQ(sfcs[0].flags, 0x42);
        EXPECT_EQ(sfcs[1].number, 0);

        // A type without blocks: the simulator's 0xD20E is an empty list.
        std::vector<BlockListEntry> fbs = ListOf(client, OSTREL_BLOCK_FB, code);
        EXPECT_EQ(code, OSTREL_OK) << DescribeCode(code);
        EXPECT_TRUE(fbs.empty());
        EXPECT_EQ(ConnectedFlag(client), 1);
    }
}

// plcsim breaking the FC list off after its first part: the parts say so,
// the plain function gives the same code, a list refused at once has no
// part, and the connection stays in step for the next list.
TEST(BlockListsAgainstSimulator, ListBrokenOffAfterItsFirstPart) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string(kProgram) + "list-error 0xD241 follow-up FC\nlist-error 0xD209 of-type SDB\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockListEntry> entries(400);
    struct Case {
        std::int32_t type;
        std::int32_t code;
        std::int32_t count;
        std::int32_t parts;
    } cases[] = {
        {OSTREL_BLOCK_FC, OSTREL_ERR_PLC | 0xD241, 0, 1},
        {OSTREL_BLOCK_SDB, OSTREL_ERR_PLC | 0xD209, 0, 0},
        {OSTREL_BLOCK_DB, OSTREL_OK, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::int32_t count = static_cast<std::int32_t>(entries.size());
        std::int32_t parts = -1;
        EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), c.type, entries.data(), &count, &parts), c.code)
            << DescribeCode(c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(parts, c.parts);
    }
    std::int32_t code = 0;
    EXPECT_TRUE(ListOf(client, OSTREL_BLOCK_FC, code).empty());
    EXPECT_EQ(code, OSTREL_ERR_PLC | 0xD241);
    EXPECT_EQ(ListFollowUps(plc), 2u);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// Every part of a list has a request bound of its own: a controller with
// 600 DBs, at PDU 240, sends their list in 12 parts; answering each after
// 300 ms takes 3.6 s in all, longer than the 3 s bound of one request, and
// the list is still read whole.
TEST(BlockListsAgainstSimulator, EachPartHasItsOwnBound) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("pdu 240\nanswer-delay 300\nblocks DB 1-600\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::int32_t bound = 0;
    ASSERT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, &bound), OSTREL_OK);
    EXPECT_EQ(bound, 3000);
    std::int32_t code = 0;
    const std::vector<BlockListEntry> dbs = ListOf(client, OSTREL_BLOCK_DB, code);
    ASSERT_EQ(code, OSTREL_OK) << DescribeCode(code);
    ASSERT_EQ(dbs.size(), 600u);
    EXPECT_EQ(dbs.back().number, 600);
    EXPECT_EQ(ListFollowUps(plc), 11u);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

TEST(BlockListsAgainstSimulator, RefusedListsKeepTheConnection) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string(kProgram) + "list-error 0xD241 of-type SDB\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::int32_t code = 0;
    EXPECT_TRUE(ListOf(client, OSTREL_BLOCK_SDB, code).empty());
    EXPECT_EQ(code, OSTREL_ERR_PLC | 0xD241) << DescribeCode(code);
    EXPECT_EQ(ListOf(client, OSTREL_BLOCK_DB, code).size(), 3u);

    SimulatedPlc s7_1500;
    ASSERT_TRUE(s7_1500.Start("model s7-1500\n"));
    ClientHandle other;
    ASSERT_EQ(Cli_ConnectTo(other.get(), s7_1500.Address().c_str(), 0, 2), OSTREL_OK);
    BlockCounts counts;
    EXPECT_EQ(Cli_ListBlocks(other.get(), &counts), OSTREL_ERR_PLC | 0x8104);
    ListOf(other, OSTREL_BLOCK_OB, code);
    EXPECT_EQ(code, OSTREL_ERR_PLC | 0x8104);
    EXPECT_EQ(ConnectedFlag(other), 1);
}

// Twenty blocks and one the controller does not hold, read with the jobs the
// simulator grants (two), each answer 40 ms after its request and the open
// ones newest first: every record as a single request gives it, the missing
// block refused alone, never more open than granted.
struct ManyCase {
    const char* name;
    std::int32_t asked;
    int jobs;  // the simulator's grant
    std::int32_t granted;
};

void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

class ManyAgainstSimulator : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyAgainstSimulator, EveryBlockAsASingleRequestGivesIt) {
    const ManyCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("jobs " + std::to_string(c.jobs) +
                          "\nanswer-delay 40\nanswer-order reverse\n"
                          "blocks DB 1-20 author=ACME\nblock FB 7 security=3\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, c.asked), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::int32_t granted = -1;
    ASSERT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_GRANTED_JOBS, &granted), OSTREL_OK);
    EXPECT_EQ(granted, c.granted);

    std::vector<BlockInfoJob> jobs;
    for (int number = 1; number <= 21; ++number) jobs.push_back(BlockInfoJob{OSTREL_BLOCK_DB, number, -1, {}});
    jobs.push_back(BlockInfoJob{OSTREL_BLOCK_FB, 7, -1, {}});
    const std::int32_t result = Cli_GetAgBlockInfoMany(client.get(), jobs.data(), static_cast<int32_t>(jobs.size()));
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    EXPECT_EQ(plc.server().MaxOpenRequests(), std::min(c.asked, c.granted));
    EXPECT_EQ(plc.server().GetCounters().requests_beyond_grant, 0);

    for (const BlockInfoJob& job : jobs) {
        SCOPED_TRACE(std::to_string(job.block_type) + " " + std::to_string(job.block_number));
        BlockRecordEx single;
        const std::int32_t expected = Cli_GetAgBlockInfoEx(client.get(), job.block_type, job.block_number, &single);
        EXPECT_EQ(job.result, expected) << DescribeCode(job.result);
        EXPECT_EQ(std::memcmp(&job.record, &single, sizeof single), 0);
    }
    EXPECT_EQ(jobs[20].result, OSTREL_ERR_PLC | 0xD209);
    const std::int32_t security = jobs[21].record.security;
    EXPECT_EQ(security, 3);
    EXPECT_STREQ(jobs[0].record.info.author, "ACME");
}

INSTANTIATE_TEST_SUITE_P(Grants, ManyAgainstSimulator,
                         ::testing::Values(ManyCase{"OneJob", 1, 2, 1}, ManyCase{"TwoJobs", 2, 2, 2},
                                           ManyCase{"FourAskedTwoGranted", 4, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel_sim_test
