// Cli_ReadSzl and Cli_GetAgBlockInfoEx through libostrel.so against plcsim on
// loopback: configured lists, long lists in parts, refused lists, a buffer
// too small, a LOGO! that drops the connection, the time bound over all
// parts, and the block security word.
#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_plc.h"

namespace ostrel_sim_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A list read into a buffer of `capacity` bytes: result, size and the bytes.
struct SzlRead {
    std::int32_t code = 0;
    // Carries the capacity into the call and then whatever the call leaves there: the list's
    // length on success, the size needed when the buffer is too small, 0 after a refusal.
    std::int32_t size = 0;
    Bytes list;
};

SzlRead ReadSzl(const ClientHandle& client, std::uint16_t id, std::uint16_t index, std::int32_t capacity = 4096) {
    // One guard byte lies past the capacity, so a write too far lands in memory the test owns and
    // is noticed below. A capacity of 0 or -5 leaves just the guard byte, while the call still
    // sees the capacity as passed.
    Bytes buffer(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 1, 0xA5);
    SzlRead read;
    read.size = capacity;
    read.code = Cli_ReadSzl(client.get(), id, index, buffer.data(), &read.size);
    if (read.code == OSTREL_OK) read.list.assign(buffer.begin(), buffer.begin() + read.size);
    EXPECT_EQ(buffer.back(), 0xA5) << "written beyond the capacity";
    return read;
}

unsigned U16(const Bytes& list, std::size_t offset) {
    // Words are big-endian: bytes 04 24 give 0x0424. at() throws on a list that is too short, such
    // as the empty one a failed read leaves.
    return static_cast<unsigned>(list.at(offset) << 8 | list.at(offset + 1));
}

std::size_t FollowUps(SimulatedPlc& plc) {
    // Counted over the simulator's whole record, so the figure covers the earlier reads of a test
    // too, not just the last one.
    std::size_t count = 0;
    for (const plcsim::RequestRecord& r : plc.server().Requests())
        if (r.kind == plcsim::RequestKind::ReadSzl && r.szl_follow_up) ++count;
    return count;
}

class SzlAgainstSimulator : public ::testing::Test {
protected:
    void Connect(const char* config) {
        // A failed assertion here leaves only Connect; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(plc_.Start(config));
        ASSERT_EQ(Cli_ConnectTo(client_.get(), plc_.Address().c_str(), 0, 2), OSTREL_OK);
    }
    // Declared before client_ and so destroyed after it: the handle goes while its server still
    // exists.
    SimulatedPlc plc_;
    ClientHandle client_;
};

TEST_F(SzlAgainstSimulator, ReadsModeProtectionChecksumsAndOrderNumberAsConfigured) {
    Connect(
        "cpu-mode stop\nmode-switch stop\nprotection key=3 param=3 valid=3\n"
        "checksums hardware=0A0B0C0D program=8401D6C3\norder-number \"6ES7 315-2EH14-0AB0\"\n");
    SzlRead mode = ReadSzl(client_, 0x0424, 0);
    ASSERT_EQ(mode.code, OSTREL_OK) << DescribeCode(mode.code);
    ASSERT_EQ(mode.size, 28);
    EXPECT_EQ(U16(mode.list, 0), 0x0424u);
    // Byte 3 of the record that follows the 8-byte header; the mode is in its low four bits.
    EXPECT_EQ(mode.list[11] & 0x0F, 4);  // STOP

    SzlRead protection = ReadSzl(client_, 0x0132, 4);
    ASSERT_EQ(protection.code, OSTREL_OK) << DescribeCode(protection.code);
    ASSERT_EQ(protection.size, 48);
    EXPECT_EQ(U16(protection.list, 4), 40u);  // record length
    EXPECT_EQ(U16(protection.list, 6), 1u);   // record count
    EXPECT_EQ(U16(protection.list, 10), 3u);  // key
    EXPECT_EQ(U16(protection.list, 14), 3u);  // valid level
    EXPECT_EQ(U16(protection.list, 16), 3u);  // switch STOP
    // The hardware checksum and then the program's, four bytes each, in the byte order they are
    // written in the configuration.
    EXPECT_EQ(Bytes(protection.list.begin() + 24, protection.list.begin() + 32),
              (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x84, 0x01, 0xD6, 0xC3}));

    SzlRead identity = ReadSzl(client_, 0x0111, 1);
    ASSERT_EQ(identity.code, OSTREL_OK) << DescribeCode(identity.code);
    // The text starts after the 8-byte header and the record's 2-byte index. The order number has
    // 19 characters, so a blank fills the field of 20.
    EXPECT_EQ(std::string(identity.list.begin() + 10, identity.list.begin() + 30), "6ES7 315-2EH14-0AB0 ");
    EXPECT_EQ(FollowUps(plc_), 0u);
}

TEST_F(SzlAgainstSimulator, LongListsAreJoinedFromTheirParts) {
    Connect("szl-part-size 20\n");
    SzlRead small_parts = ReadSzl(client_, 0x0000, 0);
    ASSERT_EQ(small_parts.code, OSTREL_OK) << DescribeCode(small_parts.code);
    ASSERT_EQ(small_parts.size, 8 + 112 * 2);
    // Eleven full parts make 220 bytes and a twelfth brings the last 12. The first part answers
    // the request itself, which leaves 11 follow-ups.
    EXPECT_EQ(FollowUps(plc_), 11u);  // 232 bytes in parts of 20
    EXPECT_EQ(U16(small_parts.list, 6), 112u);
    EXPECT_EQ(U16(small_parts.list, 8 + 2 * 38), 0x0424u);  // the list's own IDs, in order

    // With the PDU alone deciding (240): two parts, as the real CPU sent them.
    SimulatedPlc plain;
    ASSERT_TRUE(plain.Start(""));
    ClientHandle other;
    ASSERT_EQ(Cli_ConnectTo(other.get(), plain.Address().c_str(), 0, 2), OSTREL_OK);
    SzlRead two_parts = ReadSzl(other, 0x0000, 0);
    ASSERT_EQ(two_parts.code, OSTREL_OK) << DescribeCode(two_parts.code);
    // How the list was cut up must not show in the joined result.
    EXPECT_EQ(two_parts.list, small_parts.list);
    EXPECT_EQ(FollowUps(plain), 1u);
}

TEST_F(SzlAgainstSimulator, RefusedListsReturnTheControllersCodeAndKeepTheConnection) {
    Connect("szl-error 0x0132 0xD402\nszl-error 0x0111 0x8104\n");
    SzlRead refused = ReadSzl(client_, 0x0132, 4);
    EXPECT_EQ(refused.code, OSTREL_ERR_PLC | 0xD402) << DescribeCode(refused.code);
    EXPECT_EQ(refused.size, 0);
    EXPECT_EQ(ReadSzl(client_, 0x0111, 1).code, OSTREL_ERR_PLC | 0x8104);
    EXPECT_EQ(ReadSzl(client_, 0x0C91, 0x7FFF).code, OSTREL_ERR_PLC | 0xD402);  // a list it does not have
    // A refusal is still a complete answer, so the handle stays usable, as the next read shows.
    EXPECT_EQ(ConnectedFlag(client_), 1);
    EXPECT_EQ(ReadSzl(client_, 0x0424, 0).code, OSTREL_OK);
}

TEST_F(SzlAgainstSimulator, TooSmallABufferGetsTheSizeNeededAndNothingWritten) {
    Connect("");
    // One byte less than the 8 + 112 x 2 = 232 the list takes.
    SzlRead too_small = ReadSzl(client_, 0x0000, 0, 231);
    EXPECT_EQ(too_small.code, OSTREL_ERR_BUFFER_TOO_SMALL) << DescribeCode(too_small.code);
    EXPECT_EQ(too_small.size, 232);
    EXPECT_EQ(ConnectedFlag(client_), 1);
    // Every part was read: the next requests are answered in step.
    SzlRead exact = ReadSzl(client_, 0x0000, 0, 232);
    EXPECT_EQ(exact.code, OSTREL_OK) << DescribeCode(exact.code);
    EXPECT_EQ(exact.size, 232);
    EXPECT_EQ(ReadSzl(client_, 0x0424, 0, 0).code, OSTREL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ReadSzl(client_, 0x0424, 0, -5).code, OSTREL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ReadSzl(client_, 0x0424, 0, 28).code, OSTREL_OK);
}

TEST_F(SzlAgainstSimulator, LogoDropsTheConnectionOnAnSzlRead) {
    ASSERT_TRUE(plc_.Start("tsap local=10.00 remote=20.00\nmodel logo\n"));
    // The TSAPs are given directly instead of rack and slot, which is why this test does not use
    // Connect: 10.00 in the configuration is 0x1000 here, 20.00 is 0x2000.
    ASSERT_EQ(Cli_SetConnectionParams(client_.get(), plc_.Address().c_str(), 0x1000, 0x2000), OSTREL_OK);
    ASSERT_EQ(Cli_Connect(client_.get()), OSTREL_OK);
    SzlRead read = ReadSzl(client_, 0x0424, 0);
    // Which code appears depends on how the drop reaches the client's socket.
    EXPECT_TRUE(read.code == OSTREL_ERR_TCP_CLOSED || read.code == OSTREL_ERR_TCP_RECV) << DescribeCode(read.code);
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(ConnectedFlag(client_), 0);
    auto requests = plc_.server().Requests();
    ASSERT_FALSE(requests.empty());
    // Shows that the read itself reached the simulator before the connection went.
    EXPECT_EQ(requests.back().kind, plcsim::RequestKind::ReadSzl);
}

TEST_F(SzlAgainstSimulator, SilenceEndsTheReadWithinTheRequestBound) {
    ASSERT_TRUE(SetBounds(client_, kShortBound));
    Connect("fault szl silent\n");
    TimedResult result = Timed([&] { return ReadSzl(client_, 0x0424, 0).code; });
    EXPECT_EQ(result.code, OSTREL_ERR_TCP_TIMEOUT) << DescribeCode(result.code);
    // With a bound of 300 ms the call may take from 250 ms up to just under 1300 ms; the 50 ms
    // below the bound allow for timer rounding.
    EXPECT_GE(result.elapsed, kShortBound - std::chrono::milliseconds(50));
    EXPECT_LT(result.elapsed, kShortBound + kSlack);
    EXPECT_EQ(ConnectedFlag(client_), 0);
    // Once a failure has closed the connection, later calls report that together with the original
    // cause.
    EXPECT_EQ(ReadSzl(client_, 0x0424, 0).code, OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_TCP_TIMEOUT);
}

// Twelve parts of 53 bytes, each sent a byte every 10 ms: every part comes
// well within a bound of 1000 ms, all of them together do not. Each part
// has a bound of its own, so the read ends whole after more than one bound.
TEST_F(SzlAgainstSimulator, EachPartHasARequestBoundOfItsOwn) {
    const std::chrono::milliseconds bound{1000};
    ASSERT_TRUE(SetBounds(client_, bound));
    Connect("szl-part-size 20\nfault szl dribble 10\n");
    TimedResult result = Timed([&] { return ReadSzl(client_, 0x0000, 0).code; });
    EXPECT_EQ(result.code, OSTREL_OK) << DescribeCode(result.code);
    EXPECT_GT(result.elapsed, bound);
    EXPECT_GE(FollowUps(plc_), 10u);
    EXPECT_EQ(ConnectedFlag(client_), 1);
}

TEST_F(SzlAgainstSimulator, BlockInfoWithSecurity) {
    Connect(
        "block FB 3 mc7=7764 load=8960 security=3 checksum=0x8127 author=AUT_1\n"
        "block SDB 0 security=0x80000000 checksum=0x5BB1\n"
        "block DB 20 checksum=0x3A5F\n");
    struct Case {
        std::int32_t type;
        std::int32_t number;
        std::int32_t security;
    } cases[] = {{OSTREL_BLOCK_FB, 3, 3}, {OSTREL_BLOCK_SDB, 0, INT32_MIN}, {OSTREL_BLOCK_DB, 20, 0}};
    for (const Case& c : cases) {
        BlockRecordEx extended;
        // Filled with junk so that a field the call leaves untouched does not pass for a zero.
        std::memset(&extended, 0xA5, sizeof extended);
        ASSERT_EQ(Cli_GetAgBlockInfoEx(client_.get(), c.type, c.number, &extended), OSTREL_OK) << c.number;
        const std::int32_t security = extended.security;  // a copy: the packed member may be unaligned
        EXPECT_EQ(security, c.security) << c.number;
        BlockRecord plain;
        ASSERT_EQ(Cli_GetAgBlockInfo(client_.get(), c.type, c.number, &plain), OSTREL_OK);
        EXPECT_EQ(std::memcmp(&plain, &extended.info, sizeof plain), 0) << "the same record as Cli_GetAgBlockInfo";
    }
    // Failures as Cli_GetAgBlockInfo's, with the whole record zeroed.
    BlockRecordEx missing;
    std::memset(&missing, 0xA5, sizeof missing);
    EXPECT_EQ(Cli_GetAgBlockInfoEx(client_.get(), OSTREL_BLOCK_DB, 21, &missing), OSTREL_ERR_PLC | 0xD209);
    const BlockRecordEx zero{};
    EXPECT_EQ(std::memcmp(&missing, &zero, sizeof missing), 0);
    EXPECT_EQ(Cli_GetAgBlockInfoEx(client_.get(), 'X', 1, &missing), OSTREL_ERR_INVALID_BLOCK_TYPE);
    // One request each.
    std::size_t block_infos = 0;
    for (const plcsim::RequestRecord& r : plc_.server().Requests())
        if (r.kind == plcsim::RequestKind::BlockInfo) ++block_infos;
    // Three blocks asked for twice, with and without security, and the missing DB 21 make 7. The
    // type 'X' adds none: it is refused before a request goes out.
    EXPECT_EQ(block_infos, 7u);
}

}  // namespace
}  // namespace ostrel_sim_test
