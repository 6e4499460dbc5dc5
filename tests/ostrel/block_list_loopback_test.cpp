// Block lists and the block information of many blocks through the C API,
// over loopback TCP against a scripted fake controller: the real two-part
// list with STEP 7's follow-up, empty and refused lists, a buffer too small,
// parts that do not add up; parallel requests within the granted jobs,
// answered out of order, a refused block among them, an answer nobody asked
// for, and the time bounds of the whole call and of each request.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "ostrel.h"
#include "real_block_lists.h"

namespace {

using namespace ostrel_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The S7 part of a request frame with its PDU reference cleared.
std::string RequestWithoutReference(const Bytes& frame) {
    Bytes s7 = S7Of(frame);
    if (s7.size() >= 6) s7[4] = s7[5] = 0;
    return ToHex(s7);
}

std::string WithoutReference(const char* s7_hex) {
    std::string hex(s7_hex);
    return hex.replace(8, 4, "0000");
}

std::string TextOf(int32_t code) {
    char text[256];
    EXPECT_EQ(Cli_ErrorText(code, text, sizeof text), OSTREL_OK);
    return text;
}

int32_t ConnectedFlag(const ClientHandle& client) {
    int32_t connected = -1;
    EXPECT_EQ(Cli_GetConnected(client.get(), &connected), OSTREL_OK);
    return connected;
}

milliseconds Since(steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Slack a loaded test machine gets beyond a bound (not a speed test).
constexpr milliseconds kSlack{1000};

// ---- Block lists -------------------------------------------------------------

// A list of type read into a buffer of `capacity` entries.
struct ListRead {
    int32_t code = 0;
    int32_t count = 0;
    std::vector<BlockListEntry> entries;
    bool written_beyond = false;
};

ListRead ListOfType(const ClientHandle& client, int32_t type, int32_t capacity = 256) {
    std::vector<BlockListEntry> buffer(static_cast<std::size_t>(std::max(capacity, 0)) + 1,
                                       BlockListEntry{0xA5A5, 0xA5, 0xA5});
    ListRead read;
    read.count = capacity;
    read.code = Cli_ListBlocksOfType(client.get(), type, buffer.data(), &read.count);
    if (read.code == OSTREL_OK) read.entries.assign(buffer.begin(), buffer.begin() + read.count);
    const BlockListEntry& guard = buffer.back();
    read.written_beyond = guard.number != 0xA5A5 || guard.flags != 0xA5 || guard.language != 0xA5;
    return read;
}

// The real session: list blocks, the DB list, and the SFC list in two parts
// with the follow-up request as STEP 7 sent it.
TEST(BlockLists, AsTheRealControllerAnswersThem) {
    Bytes list_request, db_request, sfc_request, follow_up;
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        list_request = link.ReadFrame();
        link.Send(AnswerFor(list_request, kListBlocksAnswer));
        db_request = link.ReadFrame();
        link.Send(AnswerFor(db_request, kListDbAnswer));
        sfc_request = link.ReadFrame();
        link.Send(AnswerFor(sfc_request, kListSfcFirstPart));
        follow_up = link.ReadFrame();
        link.Send(AnswerFor(follow_up, kListSfcLastPart));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);

    BlockCounts counts;
    ASSERT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_OK);
    const BlockCounts expected{1, 0, 0, 1, 12, 71, 14};
    EXPECT_EQ(std::memcmp(&counts, &expected, sizeof counts), 0);

    ListRead dbs = ListOfType(client, OSTREL_BLOCK_DB);
    ASSERT_EQ(dbs.code, OSTREL_OK);
    ASSERT_EQ(dbs.count, 1);
    EXPECT_EQ(dbs.entries[0].number, 1);
    EXPECT_EQ(dbs.entries[0].flags, 0x22);
    EXPECT_EQ(dbs.entries[0].language, 5);

    ListRead sfcs = ListOfType(client, OSTREL_BLOCK_SFC);
    ASSERT_EQ(sfcs.code, OSTREL_OK);
    ASSERT_EQ(sfcs.count, 71);
    EXPECT_FALSE(sfcs.written_beyond);
    EXPECT_EQ(sfcs.entries.front().number, 0);
    EXPECT_EQ(sfcs.entries[52].number, 0x49);  // the first of the second part
    EXPECT_EQ(sfcs.entries.back().number, 127);
    EXPECT_EQ(ConnectedFlag(client), 1);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();

    EXPECT_EQ(RequestWithoutReference(list_request), WithoutReference(kListBlocksRequest));
    EXPECT_EQ(RequestWithoutReference(db_request), WithoutReference(kListDbRequest));
    EXPECT_EQ(RequestWithoutReference(sfc_request), WithoutReference(kListSfcRequest));
    EXPECT_EQ(RequestWithoutReference(follow_up), WithoutReference(kListSfcFollowUp));
    // Each request its own reference, the follow-up too.
    EXPECT_NE(S7Of(sfc_request)[5], S7Of(follow_up)[5]);
}

// A type without blocks: "no (further) block available", or an answer
// without entries. Neither is a failure, and the connection stays.
TEST(BlockLists, EmptyTypeIsAnEmptyList) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();
        link.Send(AnswerFor(request, "320700000500000c000400011208128302010000d20e0a000000"));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, "320700000500000c0004000112081283020100000000ff090000"));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListDbAnswer));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    for (int32_t type : {OSTREL_BLOCK_FC, OSTREL_BLOCK_FB}) {
        ListRead empty = ListOfType(client, type, 4);
        EXPECT_EQ(empty.code, OSTREL_OK) << TextOf(empty.code);
        EXPECT_EQ(empty.count, 0);
        EXPECT_FALSE(empty.written_beyond);
    }
    EXPECT_EQ(ListOfType(client, OSTREL_BLOCK_DB).count, 1);
}

// Refusals the controller reports: its code, nothing written, the
// connection stays. "No further block" after a first part cuts the list
// short: that stays a refusal, not an empty list.
TEST(BlockLists, RefusedListsGiveTheControllersCode) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();  // list blocks: not implemented (S7-1200/1500)
        link.Send(AnswerFor(request,
                            "320700000400000c000400011208128301000000"
                            "81040a000000"));
        request = link.ReadFrame();  // list of type: protection
        link.Send(AnswerFor(request, "320700000500000c000400011208128302010000d2410a000000"));
        request = link.ReadFrame();  // a first part, then no further block
        link.Send(AnswerFor(request, kListSfcFirstPart));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, "320700000600000c000400011208128302010000d20e0a000000"));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListBlocksAnswer));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockCounts counts;
    std::memset(&counts, 0x55, sizeof counts);
    EXPECT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_ERR_PLC | 0x8104);
    const BlockCounts zero{};
    EXPECT_EQ(std::memcmp(&counts, &zero, sizeof counts), 0);
    ListRead refused = ListOfType(client, OSTREL_BLOCK_OB);
    EXPECT_EQ(refused.code, OSTREL_ERR_PLC | 0xD241);
    EXPECT_EQ(refused.count, 0);
    ListRead cut = ListOfType(client, OSTREL_BLOCK_SFC);
    EXPECT_EQ(cut.code, OSTREL_ERR_PLC | 0xD20E);
    EXPECT_EQ(cut.count, 0);
    EXPECT_EQ(ConnectedFlag(client), 1);
    EXPECT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_OK);
}

// The parts of Cli_ListBlocksOfTypeEx tell a list refused at once from one
// the controller broke off after its first part, which Cli_ListBlocksOfType
// gives as the same plain code (as programs built against 1.2 rely on).
// Lists that end well count their parts; a type without blocks has none.
TEST(BlockLists, PartsTellARefusalAtOnceFromOneAfterTheFirstPart) {
    const std::string protection = "320700000600000c000400011208128302010000d2410a000000";
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (int function = 0; function < 2; ++function) {
            Bytes request = link.ReadFrame();  // refused at once
            link.Send(AnswerFor(request, protection));
            request = link.ReadFrame();  // refused after the first part
            link.Send(AnswerFor(request, kListSfcFirstPart));
            request = link.ReadFrame();
            link.Send(AnswerFor(request, protection));
        }
        Bytes request = link.ReadFrame();  // both parts
        link.Send(AnswerFor(request, kListSfcFirstPart));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kListSfcLastPart));
        request = link.ReadFrame();  // one part
        link.Send(AnswerFor(request, kListDbAnswer));
        request = link.ReadFrame();  // no block of the type
        link.Send(AnswerFor(request, "320700000500000c000400011208128302010000d20e0a000000"));
        request = link.ReadFrame();  // an answer without entries
        link.Send(AnswerFor(request, "320700000500000c0004000112081283020100000000ff090000"));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    // The function of 1.2: the same code either way.
    EXPECT_EQ(ListOfType(client, OSTREL_BLOCK_OB).code, OSTREL_ERR_PLC | 0xD241);
    ListRead cut = ListOfType(client, OSTREL_BLOCK_SFC);
    EXPECT_EQ(cut.code, OSTREL_ERR_PLC | 0xD241);
    EXPECT_EQ(cut.count, 0);

    struct Case {
        const char* name;
        int32_t type;
        int32_t code;
        int32_t count;
        int32_t parts;
    } cases[] = {
        {"RefusedAtOnce", OSTREL_BLOCK_OB, OSTREL_ERR_PLC | 0xD241, 0, 0},
        {"RefusedAfterTheFirstPart", OSTREL_BLOCK_SFC, OSTREL_ERR_PLC | 0xD241, 0, 1},
        {"TwoParts", OSTREL_BLOCK_SFC, OSTREL_OK, 71, 2},
        {"OnePart", OSTREL_BLOCK_DB, OSTREL_OK, 1, 1},
        {"NoBlockAvailable", OSTREL_BLOCK_FC, OSTREL_OK, 0, 0},
        {"AnswerWithoutEntries", OSTREL_BLOCK_FB, OSTREL_OK, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BlockListEntry> entries(100, BlockListEntry{0xA5A5, 0xA5, 0xA5});
        int32_t count = static_cast<int32_t>(entries.size());
        int32_t parts = -1;
        EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), c.type, entries.data(), &count, &parts), c.code)
            << TextOf(c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(parts, c.parts);
        if (c.code != OSTREL_OK) {
            EXPECT_EQ(entries.front().number, 0xA5A5);
        }
    }
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// A buffer one entry too small: the entries it needs, nothing written, and
// every part was read (the next request is answered in step). Exactly
// enough room: the whole list.
TEST(BlockLists, TooSmallABufferGetsTheCountNeeded) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (int read = 0; read < 2; ++read) {
            Bytes request = link.ReadFrame();
            link.Send(AnswerFor(request, kListSfcFirstPart));
            request = link.ReadFrame();
            link.Send(AnswerFor(request, kListSfcLastPart));
        }
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockListEntry> buffer(71, BlockListEntry{0xA5A5, 0xA5, 0xA5});
    int32_t count = 70;
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_SFC, buffer.data(), &count), OSTREL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 71);
    for (const BlockListEntry& e : buffer) EXPECT_EQ(e.number, 0xA5A5);
    EXPECT_EQ(ConnectedFlag(client), 1);
    ListRead exact = ListOfType(client, OSTREL_BLOCK_SFC, 71);
    EXPECT_EQ(exact.code, OSTREL_OK);
    EXPECT_EQ(exact.count, 71);
    EXPECT_FALSE(exact.written_beyond);
}

// Parts that do not belong together, or half an entry: no list, and the
// connection is closed; later calls name why.
TEST(BlockLists, PartsThatDoNotAddUpCloseTheConnection) {
    struct Case {
        const char* name;
        std::string last_part;
    } cases[] = {
        // The second part with data unit reference 5 instead of 4.
        {"OtherDataUnit", std::string(kListSfcLastPart).replace(2 * 18, 2, "05")},
        // The second part 3 bytes shorter: 281 bytes in all.
        {"HalfAnEntry", std::string(kListSfcLastPart)
                            .substr(0, std::string(kListSfcLastPart).size() - 6)
                            .replace(16, 4, "004d")
                            .replace(2 * 24, 4, "0049")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlc plc([&](PeerLink& link) {
            if (!AcceptS7Connection(link)) return;
            Bytes request = link.ReadFrame();
            link.Send(AnswerFor(request, kListSfcFirstPart));
            request = link.ReadFrame();
            link.Send(AnswerFor(request, c.last_part));
            link.WaitForClientClose();
        });
        ClientHandle client;
        ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
        ListRead read = ListOfType(client, OSTREL_BLOCK_SFC);
        EXPECT_EQ(read.code, OSTREL_ERR_S7_BAD_BLOCK_LIST) << TextOf(read.code);
        EXPECT_EQ(read.count, 0);
        EXPECT_EQ(ConnectedFlag(client), 0);
        BlockCounts counts;
        EXPECT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_S7_BAD_BLOCK_LIST);
    }
}

// A controller that never stops saying "more follows": the client gives up
// after 4096 parts (more than any list within the limits needs), long
// before its bound.
TEST(BlockLists, EndlessPartsEndAtThePartLimit) {
    std::atomic<int> requests{0};
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (;;) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            ++requests;
            link.Send(AnswerFor(request, "320700000500000c0008000112081283020104010000ff09000400012205"));
        }
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 60000), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    ListRead read = ListOfType(client, OSTREL_BLOCK_DB);
    EXPECT_EQ(read.code, OSTREL_ERR_S7_BAD_BLOCK_LIST) << TextOf(read.code);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(requests, 4096);
}

TEST(BlockLists, ArgumentsRefusedBeforeSending) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    for (int32_t type : std::initializer_list<int32_t>{0, '0', '9', 'G', 'a', 0x0A})
        EXPECT_EQ(ListOfType(client, type).code, OSTREL_ERR_INVALID_BLOCK_TYPE) << type;
    BlockListEntry entry;
    int32_t count = 1;
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, nullptr, &count), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, &entry, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocks(client.get(), nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// ---- Block information of many blocks -------------------------------------

// A real S7-300's information on DB 1, turned into the answer for whatever
// block a request asks for (its type and number copied in).
constexpr const char* kDb1Answer =
    "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000029147602bb5"
    "029147602bb5001c000000000190545749000000000054657374484d490044415441444200000100c0df0000000000000000";
constexpr const char* kNotFoundAnswer = "320700000c00000c000400011208128303000000d2090a000000";

// The type letter and number a block-info request frame asks for.
struct AskedBlock {
    char type = 0;
    int number = -1;
};

AskedBlock AskedIn(const Bytes& request) {
    AskedBlock asked;
    const Bytes s7 = S7Of(request);
    if (s7.size() < 30) return asked;
    asked.type = static_cast<char>(s7[23]);
    asked.number = std::stoi(std::string(s7.begin() + 24, s7.begin() + 29));
    return asked;
}

Bytes BlockInfoAnswerFor(const Bytes& request) {
    const AskedBlock asked = AskedIn(request);
    std::string answer(kDb1Answer);
    char field[8];
    std::snprintf(field, sizeof field, "%02x", asked.type == '8' ? 0x08 : asked.type - 'A' + 0x0A);
    answer.replace(2 * 37, 2, field);
    std::snprintf(field, sizeof field, "%04x", asked.number);
    answer.replace(2 * 38, 4, field);
    return AnswerFor(request, answer);
}

// Jobs for DB first..first+count-1.
std::vector<BlockInfoJob> DbJobs(int first, int count) {
    std::vector<BlockInfoJob> jobs(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::memset(&jobs[i], 0xA5, sizeof jobs[i]);
        jobs[i].block_type = OSTREL_BLOCK_DB;
        jobs[i].block_number = first + i;
    }
    return jobs;
}

bool IsZero(const BlockRecordEx& record) {
    const BlockRecordEx zero{};
    return std::memcmp(&record, &zero, sizeof record) == 0;
}

// What the fake controller saw: the most requests open at once, all requests.
struct Seen {
    std::atomic<int> most_open{0};
    std::atomic<int> requests{0};
};

// A frame with an S7 request in it (not the client's farewell).
bool IsRequest(const Bytes& frame) { return frame.size() > 7 && frame[5] == 0xF0; }

// Takes requests until no further one comes within 150 ms, then answers them
// in the reverse order; again until the client closes or says goodbye. The
// batches show how many requests the client keeps open at once.
void AnswerBatchesReversed(PeerLink& link, Seen& seen,
                           const std::function<Bytes(const Bytes&)>& answer = BlockInfoAnswerFor) {
    for (bool open = true; open;) {
        std::vector<Bytes> batch;
        Bytes request = link.ReadFrame();
        if (!IsRequest(request)) return;
        batch.push_back(request);
        while (link.DataWithin(150)) {
            request = link.ReadFrame();
            if (!IsRequest(request)) {
                open = false;
                break;
            }
            batch.push_back(request);
        }
        seen.requests += static_cast<int>(batch.size());
        seen.most_open = std::max<int>(seen.most_open, static_cast<int>(batch.size()));
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) link.Send(answer(*it));
    }
}

void ExpectAnswered(const std::vector<BlockInfoJob>& jobs) {
    for (const BlockInfoJob& job : jobs) {
        SCOPED_TRACE("DB " + std::to_string(job.block_number));
        EXPECT_EQ(job.result, OSTREL_OK) << TextOf(job.result);
        EXPECT_EQ(job.record.info.block_type, 0x0A);
        EXPECT_EQ(job.record.info.block_number, job.block_number);
        EXPECT_EQ(job.record.info.checksum, 0xC0DF);
        EXPECT_STREQ(job.record.info.author, "TWI");
        const int32_t security = job.record.security;
        EXPECT_EQ(security, 0);
    }
}

// How many requests the client keeps open: the smaller of the granted
// calling and called values, never more than it asked for, at least one.
struct WindowCase {
    const char* name;
    int32_t asked;
    uint16_t calling, called;
    int32_t granted;  // OSTREL_PARAM_GRANTED_JOBS
    int open;         // requests open at once
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, RequestsOpenAtOnceAnsweredOutOfOrder) {
    const WindowCase& c = GetParam();
    Seen seen;
    Bytes setup;
    FakePlc plc([&](PeerLink& link) {
        if (AcceptS7Connection(link, SetupAck(c.calling, c.called), &setup)) AnswerBatchesReversed(link, seen);
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, c.asked), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    int32_t granted = -1;
    EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_GRANTED_JOBS, &granted), OSTREL_OK);
    EXPECT_EQ(granted, c.granted);

    std::vector<BlockInfoJob> jobs = DbJobs(10, 7);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 7), OSTREL_OK);
    ExpectAnswered(jobs);
    EXPECT_EQ(ConnectedFlag(client), 1);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(seen.requests, 7);
    EXPECT_EQ(seen.most_open, c.open);
    // The setup asks for the jobs set, as calling and as called.
    char asked[16];
    std::snprintf(asked, sizeof asked, "%04x%04x", c.asked, c.asked);
    EXPECT_EQ(RequestWithoutReference(setup), std::string("32010000000000080000f000") + asked + "01e0");
}

INSTANTIATE_TEST_SUITE_P(
    Grants, Window,
    ::testing::Values(WindowCase{"OneAsked", 1, 2, 2, 2, 1}, WindowCase{"TwoAskedTwoGranted", 2, 2, 2, 2, 2},
                      WindowCase{"SmallerOfCallingAndCalled", 3, 3, 1, 1, 1},
                      WindowCase{"CalledSmaller", 3, 2, 3, 2, 2}, WindowCase{"NeverMoreThanAsked", 2, 4, 4, 4, 2},
                      WindowCase{"NoneGrantedStillOne", 2, 0, 0, 0, 1}, WindowCase{"SixteenAsked", 16, 16, 16, 16, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The jobs asked for count from the connect on: raising them afterwards opens
// no more requests than the setup communication asked for.
TEST(BlockInfoMany, JobsSetAfterConnectingWaitForTheNextConnect) {
    Seen seen;
    FakePlc plc([&](PeerLink& link) {
        if (AcceptS7Connection(link, SetupAck(2, 2))) AnswerBatchesReversed(link, seen);
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 4), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 3);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 3), OSTREL_OK);
    ExpectAnswered(jobs);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(seen.most_open, 1);
}

// One block the controller refuses: that block's result, a zeroed record;
// the others are read and the call succeeds.
TEST(BlockInfoMany, RefusedBlockInTheMiddleIsThatBlocksResult) {
    Seen seen;
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link, SetupAck(2, 2))) return;
        AnswerBatchesReversed(link, seen, [](const Bytes& request) {
            return AskedIn(request).number == 3 ? AnswerFor(request, kNotFoundAnswer) : BlockInfoAnswerFor(request);
        });
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 5);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 5), OSTREL_OK);
    EXPECT_EQ(jobs[2].result, OSTREL_ERR_PLC | 0xD209);
    EXPECT_TRUE(IsZero(jobs[2].record));
    jobs.erase(jobs.begin() + 2);
    ExpectAnswered(jobs);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// Jobs that cannot be asked for get their argument error and are not sent.
TEST(BlockInfoMany, JobsThatCannotBeAskedForAreNotSent) {
    Seen seen;
    FakePlc plc([&](PeerLink& link) {
        if (AcceptS7Connection(link, SetupAck(2, 2))) AnswerBatchesReversed(link, seen);
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 5);
    jobs[1].block_type = 'X';
    jobs[2].block_number = 65536;
    jobs[3].block_number = -1;
    jobs[4].block_number = 65535;
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 5), OSTREL_OK);
    EXPECT_EQ(jobs[0].result, OSTREL_OK);
    EXPECT_EQ(jobs[1].result, OSTREL_ERR_INVALID_BLOCK_TYPE);
    EXPECT_EQ(jobs[2].result, OSTREL_ERR_INVALID_BLOCK_NUMBER);
    EXPECT_EQ(jobs[3].result, OSTREL_ERR_INVALID_BLOCK_NUMBER);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(IsZero(jobs[i].record)) << i;
    EXPECT_EQ(jobs[4].result, OSTREL_OK);
    EXPECT_EQ(jobs[4].record.info.block_number, 65535);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(seen.requests, 2);
}

// The call ends with the failure of an answer that fits no open request, or
// not its request; what was read before keeps its result, the rest carries
// the failure, and the connection is closed.
struct EndingCase {
    const char* name;
    std::function<Bytes(const Bytes& request, int index)> answer;  // index: 0, 1, ... in order of arrival
    int32_t failure;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class CallEndedBy : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CallEndedBy, AnswerThatFitsNoRequest) {
    const EndingCase& c = GetParam();
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (int index = 0;; ++index) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            link.Send(c.answer(request, index));
        }
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 5);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 5), c.failure) << TextOf(c.failure);
    EXPECT_EQ(jobs[0].result, OSTREL_OK);
    EXPECT_EQ(jobs[0].record.info.block_number, 1);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(jobs[i].result, c.failure) << i;
        EXPECT_TRUE(IsZero(jobs[i].record)) << i;
    }
    EXPECT_EQ(ConnectedFlag(client), 0);
    std::vector<BlockInfoJob> again = DbJobs(1, 1);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), again.data(), 1), OSTREL_ERR_CLOSED_BY_FAILURE | c.failure);
    EXPECT_EQ(again[0].result, OSTREL_ERR_CLOSED_BY_FAILURE | c.failure);
}

Bytes WithReference(Bytes frame, uint16_t reference) {
    frame[11] = static_cast<uint8_t>(reference >> 8);
    frame[12] = static_cast<uint8_t>(reference & 0xFF);
    return frame;
}

INSTANTIATE_TEST_SUITE_P(Answers, CallEndedBy,
                         ::testing::Values(EndingCase{"UnknownReference",
                                                      [](const Bytes& request, int index) {
                                                          Bytes answer = BlockInfoAnswerFor(request);
                                                          return index == 1 ? WithReference(answer, 0x7777) : answer;
                                                      },
                                                      OSTREL_ERR_S7_PDU_REFERENCE},
                                           EndingCase{"AnotherBlock",
                                                      [](const Bytes& request, int index) {
                                                          Bytes answer = BlockInfoAnswerFor(request);
                                                          if (index == 1) answer[7 + 39] ^= 0x40;  // another number
                                                          return answer;
                                                      },
                                                      OSTREL_ERR_S7_WRONG_BLOCK},
                                           EndingCase{"NotS7",
                                                      [](const Bytes& request, int index) {
                                                          Bytes answer = BlockInfoAnswerFor(request);
                                                          if (index == 1) answer[7] = 0x72;
                                                          return answer;
                                                      },
                                                      OSTREL_ERR_S7_PROTOCOL_ID}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same answer twice: the second fits no open request any more.
TEST(BlockInfoMany, AnswerTwiceIsAnAnswerToNoRequest) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link, SetupAck(2, 2))) return;
        Bytes first = link.ReadFrame();
        Bytes second = link.ReadFrame();
        link.Send(BlockInfoAnswerFor(first));
        link.Send(BlockInfoAnswerFor(first));
        link.Send(BlockInfoAnswerFor(second));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 2);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 2), OSTREL_ERR_S7_PDU_REFERENCE);
    EXPECT_EQ(jobs[0].result, OSTREL_OK);
    EXPECT_EQ(jobs[1].result, OSTREL_ERR_S7_PDU_REFERENCE);
}

// Pushes the controller sends on its own answer no request: passed over.
TEST(BlockInfoMany, PushesArePassedOver) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (;;) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            link.Send(AnswerFor(Bytes{}, kModeTransitionPush));
            link.Send(BlockInfoAnswerFor(request));
        }
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 3);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 3), OSTREL_OK);
    ExpectAnswered(jobs);
    // The single requests pass them over as well.
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 9, &record), OSTREL_OK);
    EXPECT_EQ(record.block_number, 9);
}

// Each request has its own bound from its sending: four answers 200 ms
// apart take longer than one bound of 300 ms, and every one is in time.
TEST(BlockInfoMany, EachRequestHasTheRequestBoundFromItsSending) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (;;) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            std::this_thread::sleep_for(milliseconds(200));
            link.Send(BlockInfoAnswerFor(request));
        }
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 300), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 4);
    const auto start = steady_clock::now();
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 4), OSTREL_OK);
    EXPECT_GE(Since(start), milliseconds(800));
    ExpectAnswered(jobs);
}

// Requests open and no answer: the call ends when the first of them has
// waited its bound, not before, and names that bound.
TEST(BlockInfoMany, SilenceEndsTheCallAtTheRequestBound) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link, SetupAck(2, 2))) link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 300), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 4);
    const auto start = steady_clock::now();
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 4), OSTREL_ERR_TCP_TIMEOUT);
    const milliseconds elapsed = Since(start);
    EXPECT_GE(elapsed, milliseconds(300));
    EXPECT_LE(elapsed, milliseconds(300) + kSlack);
    for (const BlockInfoJob& job : jobs) EXPECT_EQ(job.result, OSTREL_ERR_TCP_TIMEOUT);
    EXPECT_EQ(TextOf(OSTREL_ERR_TCP_TIMEOUT), "TCP : no complete answer within the request time bound of 300 ms");
}

// The time budget ends the call half-way: the blocks read before keep their
// information, the others carry the budget's code.
TEST(BlockInfoMany, BudgetEndingMidCall) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link, SetupAck(2, 2))) return;
        for (int answered = 0; answered < 3; ++answered) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            link.Send(BlockInfoAnswerFor(request));
        }
        link.WaitForClientClose();  // then silent
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, 2), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<BlockInfoJob> jobs = DbJobs(1, 8);
    const auto start = steady_clock::now();
    ASSERT_EQ(Cli_SetTimeBudget(client.get(), 400), OSTREL_OK);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 8), OSTREL_ERR_TIME_BUDGET);
    const milliseconds elapsed = Since(start);
    EXPECT_GE(elapsed, milliseconds(400));
    EXPECT_LE(elapsed, milliseconds(400) + kSlack);
    int finished = 0;
    for (const BlockInfoJob& job : jobs) {
        if (job.result == OSTREL_OK) {
            ++finished;
            EXPECT_EQ(job.record.info.block_number, job.block_number);
        } else {
            EXPECT_EQ(job.result, OSTREL_ERR_TIME_BUDGET);
            EXPECT_TRUE(IsZero(job.record));
        }
    }
    EXPECT_EQ(finished, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(jobs[i].result, OSTREL_OK) << i;
    EXPECT_EQ(ConnectedFlag(client), 0);
}

TEST(BlockInfoMany, WithoutAConnectionEveryJobSaysSo) {
    ClientHandle client;
    std::vector<BlockInfoJob> jobs = DbJobs(1, 3);
    jobs[1].block_type = 'X';
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 3), OSTREL_ERR_NOT_CONNECTED);
    for (const BlockInfoJob& job : jobs) {
        EXPECT_EQ(job.result, OSTREL_ERR_NOT_CONNECTED);
        EXPECT_TRUE(IsZero(job.record));
    }
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), 0), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), nullptr, 0), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), nullptr, 1), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), jobs.data(), -1), OSTREL_ERR_INVALID_COUNT);
    int32_t granted = -1;
    EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_GRANTED_JOBS, &granted), OSTREL_OK);
    EXPECT_EQ(granted, 0);
}

}  // namespace
