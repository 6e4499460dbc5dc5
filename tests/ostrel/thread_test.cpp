// Separate handles from separate threads: each thread creates its own client,
// connects to the simulator (by numeric address or by host name, so that name
// lookups on helper threads run side by side too), reads the clock and a
// block's information again and again, and destroys the client, while the
// other threads do the same. Built and run under ThreadSanitizer by
// scripts/test.sh --tsan; in other builds it proves the answers stay right.
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel.h"
#include "simulated_plc.h"

namespace ostrel_sim_test {
namespace {

constexpr int kThreads = 6;
constexpr int kConnectionsPerThread = 4;
constexpr int kReadsPerConnection = 5;

constexpr const char* kConfig =
    "rack 0\nslot 2\n"
    "clock 2025-03-14 10:30:15.123\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 local=0 sbb=38 add=0 checksum=0x3A5F version=0x12 "
    "code-date=2023-11-02 14:05:09.250 intf-date=2023-11-02 14:05:09.250 author=ACME family=PUMPS header=DB_PUMP\n";

// What one thread saw that it should not have; checked by the main thread
// once all have finished.
struct ThreadLog {
    std::vector<std::string> failures;
    int clock_reads = 0;
    int block_reads = 0;

    void Check(bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    }
};

void CheckClock(OstrelHandle client, ThreadLog& log) {
    PlcTime time;
    std::int32_t result = Cli_GetPlcDateTime(client, &time);
    log.Check(result == OSTREL_OK, "clock: " + DescribeCode(result));
    if (result != OSTREL_OK) return;
    log.Check(
        time.year == 125 && time.mon == 2 && time.mday == 14 && time.hour == 10 && time.min == 30 && time.sec == 15,
        "clock: other values");
    ++log.clock_reads;
}

void CheckBlock(OstrelHandle client, ThreadLog& log) {
    BlockRecord record;
    std::int32_t result = Cli_GetAgBlockInfo(client, OSTREL_BLOCK_DB, 20, &record);
    log.Check(result == OSTREL_OK, "block info: " + DescribeCode(result));
    if (result != OSTREL_OK) return;
    log.Check(record.block_number == 20 && record.flags == 0x42 && record.checksum == 0x3A5F &&
                  std::strcmp(record.author, "ACME") == 0 && std::strcmp(record.code_date, "2023/11/02") == 0,
              "block info: other values");
    ++log.block_reads;
}

// One thread's work: its own handles, one after the other.
void UseOwnHandles(const std::string& address, std::latch& start, ThreadLog& log) {
    start.arrive_and_wait();
    for (int connection = 0; connection < kConnectionsPerThread; ++connection) {
        ClientHandle client;
        log.Check(client.get() != 0, "Cli_Create gave no handle");
        std::int32_t result = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
        log.Check(result == OSTREL_OK, address + ": connect: " + DescribeCode(result));
        if (result != OSTREL_OK) continue;
        for (int read = 0; read < kReadsPerConnection; ++read) {
            CheckClock(client.get(), log);
            CheckBlock(client.get(), log);
        }
        log.Check(Cli_Disconnect(client.get()) == OSTREL_OK, "disconnect");
    }
}

TEST(SeparateHandles, WorkFromSeparateThreadsByAddressAndByHostName) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(kConfig));
    const std::string port = std::to_string(plc.Port());
    std::latch start(kThreads);
    std::vector<ThreadLog> logs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        std::string address = (i % 2 == 0 ? "127.0.0.1:" : "localhost:") + port;
        threads.emplace_back(UseOwnHandles, address, std::ref(start), std::ref(logs[i]));
    }
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        for (const std::string& failure : logs[i].failures) ADD_FAILURE() << failure;
        EXPECT_EQ(logs[i].clock_reads, kConnectionsPerThread * kReadsPerConnection);
        EXPECT_EQ(logs[i].block_reads, kConnectionsPerThread * kReadsPerConnection);
    }
    EXPECT_EQ(plc.server().GetCounters().connections_accepted, kThreads * kConnectionsPerThread);
}

}  // namespace
}  // namespace ostrel_sim_test
