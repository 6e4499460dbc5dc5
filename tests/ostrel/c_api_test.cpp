// Misuse of the C API and arguments that must be refused before anything is
// sent: negative codes for handles and null pointers, error codes otherwise.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "ostrel.h"

namespace {

using ostrel_test::ClientHandle;
using ostrel_test::FakePlc;
using ostrel_test::PeerLink;

// Runs the handle-taking calls with one bad handle and otherwise usable arguments, so the handle
// alone is the reason for the refusal. Outputs start at values such as 7 or a buffer size and must
// come back 0, so a caller who overlooks the code doesn't mistake old contents for an answer. A
// new call that takes a handle belongs here too.
void ExpectEveryCallRefuses(OstrelHandle handle) {
    int32_t flag = 7, requested = 0, negotiated = 0;
    PlcTime time;
    BlockRecord record;
    EXPECT_EQ(Cli_SetConnectionType(handle, 1), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_ConnectTo(handle, "127.0.0.1", 0, 2), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_SetConnectionParams(handle, "127.0.0.1", 0x1000, 0x2000), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_Connect(handle), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_Disconnect(handle), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_GetConnected(handle, &flag), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Cli_GetPduLength(handle, &requested, &negotiated), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_GetPlcDateTime(handle, &time), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_GetAgBlockInfo(handle, OSTREL_BLOCK_DB, 1, &record), OSTREL_ERR_INVALID_HANDLE);
    BlockRecordEx record_ex;
    EXPECT_EQ(Cli_GetAgBlockInfoEx(handle, OSTREL_BLOCK_DB, 1, &record_ex), OSTREL_ERR_INVALID_HANDLE);
    uint8_t list[16];
    // On entry the size is the room in the buffer, on return the bytes delivered; a refused call
    // must turn the 16 into 0.
    int32_t size = sizeof list;
    EXPECT_EQ(Cli_ReadSzl(handle, 0x0424, 0, list, &size), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Cli_SetTimeBudget(handle, 1000), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Cli_SetParam(handle, OSTREL_PARAM_REQUEST_TIMEOUT, 1000), OSTREL_ERR_INVALID_HANDLE);
    int32_t value = 7;
    EXPECT_EQ(Cli_GetParam(handle, OSTREL_PARAM_REQUEST_TIMEOUT, &value), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(value, 0);
    BlockCounts counts;
    EXPECT_EQ(Cli_ListBlocks(handle, &counts), OSTREL_ERR_INVALID_HANDLE);
    BlockListEntry entries[2];
    int32_t count = 2;
    EXPECT_EQ(Cli_ListBlocksOfType(handle, OSTREL_BLOCK_DB, entries, &count), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(count, 0);
    // The call before left 0 here, so the count is set again; without that the check below would
    // pass even if this call wrote nothing.
    count = 2;
    int32_t parts = 7;
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(handle, OSTREL_BLOCK_DB, entries, &count, &parts), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(parts, 0);
    EXPECT_EQ(Cli_SetExchangeTrace(handle, nullptr, nullptr), OSTREL_ERR_INVALID_HANDLE);
    BlockInfoJob job{OSTREL_BLOCK_DB, 1, 7, {}};
    EXPECT_EQ(Cli_GetAgBlockInfoMany(handle, &job, 1), OSTREL_ERR_INVALID_HANDLE);
    uint8_t image[80];
    // Set anew because the refused Cli_ReadSzl above left it at 0.
    size = sizeof image;
    EXPECT_EQ(Cli_ReadBlockImage(handle, OSTREL_BLOCK_DB, 1, image, &size), OSTREL_ERR_INVALID_HANDLE);
    EXPECT_EQ(size, 0);
    OstrelHandle copy = handle;
    EXPECT_EQ(Cli_Destroy(&copy), OSTREL_ERR_INVALID_HANDLE);
}

// Tries three kinds of bad handle: 0, a number this test did not get from Cli_Create, and one that
// was valid until its client was destroyed.
TEST(CApi, InvalidHandlesAreRefusedWithANegativeCode) {
    ExpectEveryCallRefuses(0);
    ExpectEveryCallRefuses(0x7FFF1234);
    OstrelHandle destroyed = Cli_Create();
    ASSERT_NE(destroyed, 0u);
    // Cli_Destroy sets the caller's variable to 0, so the old number has to be kept beforehand;
    // otherwise the last run would only repeat the one with 0.
    OstrelHandle kept = destroyed;
    EXPECT_EQ(Cli_Destroy(&destroyed), OSTREL_OK);
    EXPECT_EQ(destroyed, 0u);
    ExpectEveryCallRefuses(kept);
}

// A stale copy of a handle must not reach a client created later. The destroy goes through a copy
// so that the old number survives in first, to be compared with the new handle and then used once
// more.
TEST(CApi, HandlesAreNeverReused) {
    OstrelHandle first = Cli_Create();
    OstrelHandle copy = first;
    Cli_Destroy(&copy);
    ClientHandle second;
    EXPECT_NE(second.get(), first);
    int32_t flag = 1;
    EXPECT_EQ(Cli_GetConnected(first, &flag), OSTREL_ERR_INVALID_HANDLE);
}

// The client is valid here, so the null pointer is what gets refused. Where a call takes several
// pointers, each is null in turn with the others good, which shows that none of the checks hides
// behind another.
TEST(CApi, NullPointersAreRefusedWithANegativeCode) {
    ClientHandle client;
    int32_t value = 0;
    EXPECT_EQ(Cli_Destroy(nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ConnectTo(client.get(), nullptr, 0, 2), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_SetConnectionParams(client.get(), nullptr, 0x1000, 0x2000), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetConnected(client.get(), nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetPduLength(client.get(), nullptr, &value), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetPduLength(client.get(), &value, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetAgBlockInfoEx(client.get(), OSTREL_BLOCK_DB, 1, nullptr), OSTREL_ERR_NULL_POINTER);
    uint8_t list[16];
    EXPECT_EQ(Cli_ReadSzl(client.get(), 0x0424, 0, nullptr, &value), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ReadSzl(client.get(), 0x0424, 0, list, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 1, nullptr, &value), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 1, list, nullptr), OSTREL_ERR_NULL_POINTER);
    BlockImageLayout layout;
    // This call takes no handle, only the image, its length and the layout; a plausible length of
    // 72 must not lead it to read from the null image.
    EXPECT_EQ(Cli_GetBlockImageLayout(nullptr, 72, &layout), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetBlockImageLayout(list, 16, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ErrorText(0, nullptr, 10), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_CONNECT_TIMEOUT, nullptr), OSTREL_ERR_NULL_POINTER);
    int32_t major = 0, minor = 0, patch = 0;
    EXPECT_EQ(Cli_GetVersion(nullptr, &minor, &patch), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetVersion(&major, nullptr, &patch), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetVersion(&major, &minor, nullptr), OSTREL_ERR_NULL_POINTER);
}

// The macros are fixed when the test is compiled, while the call answers from the library it runs
// with, so a header and library that do not belong together show up here. The -1 values cannot
// pass for a version part left unwritten.
TEST(CApi, LibraryAndHeaderTellTheSameVersion) {
    int32_t major = -1, minor = -1, patch = -1;
    ASSERT_EQ(Cli_GetVersion(&major, &minor, &patch), OSTREL_OK);
    EXPECT_EQ(major, OSTREL_VERSION_MAJOR);
    EXPECT_EQ(minor, OSTREL_VERSION_MINOR);
    EXPECT_EQ(patch, OSTREL_VERSION_PATCH);
    // Pins the major number itself: raising it in both header and library still fails here until
    // this line is changed as well.
    EXPECT_EQ(major, 1);
}

// Failures come in several forms, among them negative codes and codes with a further number ORed
// in, such as 0xD209 from the controller. The macro has to catch them all, so callers need not
// compare with single codes.
TEST(CApi, FailedTellsEveryFailureFromSuccess) {
    EXPECT_FALSE(OSTREL_FAILED(OSTREL_OK));
    for (int32_t code : {OSTREL_ERR_INVALID_HANDLE, OSTREL_ERR_INTERNAL, OSTREL_ERR_TCP_RESOLVE,
                         OSTREL_ERR_INVALID_PARAM, OSTREL_ERR_PLC | 0xD209, OSTREL_ERR_CLOSED_BY_FAILURE | 0x0107})
        EXPECT_TRUE(OSTREL_FAILED(code)) << code;
}

// Both time bounds: 3000 ms unless set, from 1 ms to one hour; any other
// value, and any other parameter, is refused and changes nothing.
TEST(CApi, TimeBoundParametersWithinTheirRange) {
    ClientHandle client;
    for (int32_t param : {OSTREL_PARAM_CONNECT_TIMEOUT, OSTREL_PARAM_REQUEST_TIMEOUT}) {
        SCOPED_TRACE(param);
        int32_t value = 0;
        ASSERT_EQ(Cli_GetParam(client.get(), param, &value), OSTREL_OK);
        EXPECT_EQ(value, 3000);
        // Both ends of the range and their neighbours. The order matters: 3600000 comes last
        // because the loop of refused values expects to find it still in place.
        for (int32_t accepted : {1, 2, 250, 3599999, 3600000}) {
            EXPECT_EQ(Cli_SetParam(client.get(), param, accepted), OSTREL_OK) << accepted;
            EXPECT_EQ(Cli_GetParam(client.get(), param, &value), OSTREL_OK);
            EXPECT_EQ(value, accepted);
        }
        // The first values past each end, 0 and 3600001, and the extremes of the type. After each
        // refusal the bound is read back and must still be the 3600000 accepted last.
        for (int32_t refused : {0, -1, 3600001, INT32_MAX, INT32_MIN}) {
            EXPECT_EQ(Cli_SetParam(client.get(), param, refused), OSTREL_ERR_INVALID_PARAM) << refused;
            EXPECT_EQ(Cli_GetParam(client.get(), param, &value), OSTREL_OK);
            EXPECT_EQ(value, 3600000);
        }
    }
    // One client's bounds are its own.
    ClientHandle other;
    int32_t value = 0;
    EXPECT_EQ(Cli_GetParam(other.get(), OSTREL_PARAM_REQUEST_TIMEOUT, &value), OSTREL_OK);
    EXPECT_EQ(value, 3000);
    // Once a parameter with the number 5 exists, this list has to move on to the next free one, or
    // the test fails.
    for (int32_t unknown : {0, -1, 5, 1000, INT32_MIN}) {  // 5: the next free number
        // Set again for each number, so the 0 expected below must come from this very call: a
        // refused read clears its output.
        value = 7;
        EXPECT_EQ(Cli_SetParam(client.get(), unknown, 1000), OSTREL_ERR_INVALID_PARAM) << unknown;
        EXPECT_EQ(Cli_GetParam(client.get(), unknown, &value), OSTREL_ERR_INVALID_PARAM) << unknown;
        EXPECT_EQ(value, 0);
    }
}

// Without a connection the outputs still have defined values: the PDU length to be requested is
// reported as 480 along with the error, the negotiated one as 0. Disconnecting a client that is
// not connected succeeds, so cleanup code may call it without asking first.
TEST(CApi, UnconnectedClientReportsNotConnected) {
    ClientHandle client;
    int32_t connected = 5, requested = 0, negotiated = 9;
    EXPECT_EQ(Cli_GetConnected(client.get(), &connected), OSTREL_OK);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(requested, 480);
    EXPECT_EQ(negotiated, 0);
    PlcTime time;
    std::memset(&time, 0x55, sizeof time);
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_ERR_NOT_CONNECTED);
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_ERR_NOT_CONNECTED);
    uint8_t list[16];
    int32_t size = sizeof list;
    EXPECT_EQ(Cli_ReadSzl(client.get(), 0x0424, 0, list, &size), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(size, 0);
    // The failed Cli_ReadSzl set the size to 0; it must offer room again before the next call.
    size = sizeof list;
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 1, list, &size), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    // Connect without any address set.
    EXPECT_EQ(Cli_Connect(client.get()), OSTREL_ERR_TCP_RESOLVE);
}

// Arguments that cannot be sent are refused without any traffic: a fake
// controller listens and must see no connection.
class RefusedBeforeSending : public ::testing::Test {
protected:
    // It really listens, so a connection attempt that slipped through would succeed and be counted
    // instead of failing for lack of a peer. The handler does nothing, as no test here should get
    // that far.
    FakePlc plc_{[](PeerLink&) {}};
    ClientHandle client_;
    // Must stay declared after plc_: members are initialised in the order of declaration, and this
    // one asks plc_ for its address.
    std::string address_ = plc_.Address();

    // Runs after each test of the fixture, so the tests only check the codes. The flag starts at
    // 1, so a Cli_GetConnected that wrote nothing would fail the check too.
    void TearDown() override {
        int32_t connected = 1;
        Cli_GetConnected(client_.get(), &connected);
        EXPECT_EQ(connected, 0);
        EXPECT_EQ(plc_.connections(), 0);
    }
};

// Rack and slot share one byte, three bits for the rack and five for the slot: rack * 32 + slot.
// Rack 7 with slot 31 gives 255 and just fits; rack 8 would need 256, and slot 32 in rack 0 would
// come out as rack 1, slot 0.
TEST_F(RefusedBeforeSending, RackOrSlotOutsideTheTsapByte) {
    struct {
        int32_t rack, slot;
    } cases[] = {{8, 0}, {0, 32}, {-1, 2}, {0, -1}, {255, 255}, {INT32_MIN, 0}};
    for (auto c : cases)
        EXPECT_EQ(Cli_ConnectTo(client_.get(), address_.c_str(), c.rack, c.slot), OSTREL_ERR_INVALID_RACK_SLOT)
            << c.rack << "/" << c.slot;
}

// The type has one byte, so 256 is the first value too large. Unlike a refused Cli_SetParam, a
// refused type has a lasting effect: the following Cli_ConnectTo fails with the same code although
// its own arguments are good, so ignoring the first code does not lead to a connection of another
// type.
TEST_F(RefusedBeforeSending, ConnectionTypeOutsideTheTsapByte) {
    EXPECT_EQ(Cli_SetConnectionType(client_.get(), 256), OSTREL_ERR_INVALID_CONN_TYPE);
    EXPECT_EQ(Cli_ConnectTo(client_.get(), address_.c_str(), 0, 2), OSTREL_ERR_INVALID_CONN_TYPE);
    EXPECT_EQ(Cli_SetConnectionType(client_.get(), 0xFFFF), OSTREL_ERR_INVALID_CONN_TYPE);
    EXPECT_EQ(Cli_ConnectTo(client_.get(), address_.c_str(), 0, 2), OSTREL_ERR_INVALID_CONN_TYPE);
}

// Empty text, a blank in the name, an unclosed bracket, and ports that are 0, above 65535 or no
// number share the code of a name that cannot be resolved.
TEST_F(RefusedBeforeSending, UnusableAddresses) {
    for (const char* address : {"", "bad host", "[::1", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:x"})
        EXPECT_EQ(Cli_ConnectTo(client_.get(), address, 0, 2), OSTREL_ERR_TCP_RESOLVE) << address;
}

// The client is not connected, yet the answer is about the argument and not
// OSTREL_ERR_NOT_CONNECTED, so arguments are checked first. Each loop keeps the other argument
// valid.
TEST_F(RefusedBeforeSending, BlockTypeAndNumberOutsideWhatCanBeAsked) {
    BlockRecord record;
    // '9' and 'G' lie right beside the valid characters, and 'a' shows that lower case is not
    // accepted for 'A'. 0x141 has 'A' (0x41) as its low byte and would pass if the value were cut
    // to a byte before the check. The list type is spelled out because int and char values mixed
    // in braces give no common type.
    for (int32_t type : std::initializer_list<int32_t>{0, -1, '0', '9', 'G', 'a', 0x0A, 0x141})
        EXPECT_EQ(Cli_GetAgBlockInfo(client_.get(), type, 1, &record), OSTREL_ERR_INVALID_BLOCK_TYPE) << type;
    // 65536 is the first number beyond 16 bits; cut down to them it would ask for block 0.
    for (int32_t number : {-1, 65536, INT32_MAX, INT32_MIN})
        EXPECT_EQ(Cli_GetAgBlockInfo(client_.get(), OSTREL_BLOCK_DB, number, &record), OSTREL_ERR_INVALID_BLOCK_NUMBER)
            << number;
}

// The parallel jobs asked for: 1 unless set, from 1 to 16; what was granted
// can be read, never set (0 without a connection).
TEST(CApi, JobParameters) {
    ClientHandle client;
    int32_t value = -1;
    ASSERT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_MAX_JOBS, &value), OSTREL_OK);
    EXPECT_EQ(value, 1);
    // 16 has to stay last, since the refused values below are checked against it.
    for (int32_t accepted : {1, 2, 15, 16}) {
        EXPECT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, accepted), OSTREL_OK) << accepted;
        EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_MAX_JOBS, &value), OSTREL_OK);
        EXPECT_EQ(value, accepted);
    }
    for (int32_t refused : {0, -1, 17, 65536, INT32_MIN}) {
        EXPECT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_MAX_JOBS, refused), OSTREL_ERR_INVALID_PARAM) << refused;
        EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_MAX_JOBS, &value), OSTREL_OK);
        EXPECT_EQ(value, 16);
    }
    // 16 jobs are asked for by now, but the grant comes from a controller, so it reads 0 here.
    // Setting it is refused even for 0, the value it already has.
    EXPECT_EQ(Cli_GetParam(client.get(), OSTREL_PARAM_GRANTED_JOBS, &value), OSTREL_OK);
    EXPECT_EQ(value, 0);
    for (int32_t attempt : {0, 1, 2})
        EXPECT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_GRANTED_JOBS, attempt), OSTREL_ERR_INVALID_PARAM);
}

// Shows the order of the checks on an unconnected client: null pointers, counts and block types
// are refused with their own codes before the missing connection is noticed.
TEST(CApi, ListAndJobArgumentsRefusedBeforeAnythingElse) {
    ClientHandle client;
    int32_t count = 3;
    BlockListEntry entries[3];
    EXPECT_EQ(Cli_ListBlocks(client.get(), nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, nullptr, &count), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, entries, nullptr), OSTREL_ERR_NULL_POINTER);
    int32_t parts = 7;
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), OSTREL_BLOCK_DB, nullptr, &count, &parts), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), OSTREL_BLOCK_DB, entries, nullptr, &parts), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), OSTREL_BLOCK_DB, entries, &count, nullptr), OSTREL_ERR_NULL_POINTER);
    // A null pointer beside it leaves the count as it was, whereas the failures further down set
    // it to 0.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), nullptr, 1), OSTREL_ERR_NULL_POINTER);
    BlockInfoJob job{};
    EXPECT_EQ(Cli_GetAgBlockInfoMany(client.get(), &job, -1), OSTREL_ERR_INVALID_COUNT);
    // Both handle and count are bad here, and the count is the one reported.
    EXPECT_EQ(Cli_GetAgBlockInfoMany(0, &job, -1), OSTREL_ERR_INVALID_COUNT);
    // Without a connection: not connected, nothing written.
    BlockCounts counts;
    // The filling makes the clearing visible: the failed call must leave the whole struct zero, as
    // the byte comparison with an empty one shows.
    std::memset(&counts, 0x55, sizeof counts);
    EXPECT_EQ(Cli_ListBlocks(client.get(), &counts), OSTREL_ERR_NOT_CONNECTED);
    const BlockCounts zero{};
    EXPECT_EQ(std::memcmp(&counts, &zero, sizeof counts), 0);
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), OSTREL_BLOCK_DB, entries, &count), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(count, 0);
    count = 3;
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), OSTREL_BLOCK_DB, entries, &count, &parts), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(parts, 0);
    count = 3;
    // 'G' is just past the last type, 'F'. The type is judged before the connection, and the count
    // is cleared for this refusal too.
    EXPECT_EQ(Cli_ListBlocksOfType(client.get(), 'G', entries, &count), OSTREL_ERR_INVALID_BLOCK_TYPE);
    EXPECT_EQ(count, 0);
    count = 3;
    parts = 7;
    EXPECT_EQ(Cli_ListBlocksOfTypeEx(client.get(), 'G', entries, &count, &parts), OSTREL_ERR_INVALID_BLOCK_TYPE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(parts, 0);
}

}  // namespace
