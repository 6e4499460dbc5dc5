// The C API of libostrel.so end to end over loopback TCP against a scripted
// fake controller that replays real S7-300 frames: connecting, both requests,
// and what the library does when the peer misbehaves.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "fake_plc.h"
#include "ostrel.h"
#include "refusing_port.h"
#include "socket_compat.h"

namespace {

using namespace ostrel_test;
using std::chrono::steady_clock;

// Real S7-300 answers (program_blocklist_onlineview frames 137 and 38, setting_plc_time frame 26).
constexpr const char* kDb1Answer =
    "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000029147602bb5"
    "029147602bb5001c000000000190545749000000000054657374484d490044415441444200000100c0df0000000000000000";
// A 26-byte answer whose parameter part ends in D2 09 at bytes 20 and 21. The tests expect these
// two bytes back as the low 16 bits of the result, OSTREL_ERR_PLC | 0xD209.
constexpr const char* kNotFoundAnswer = "320700000c00000c000400011208128303000000d2090a000000";
// The clock reading is packed BCD, one decimal digit per half byte: 19 14 08 20 11 59 43 is
// 2014-08-20 11:59:43. A byte such as 1A is therefore no valid value, which the ClockNotBcd case
// relies on.
constexpr const char* kClockAnswer = "320700000700000c000e000112081287010100000000ff09000a00191408201159439124";

// The S7 part of a request frame with its PDU reference cleared, for comparison.
std::string RequestWithoutReference(const Bytes& frame) {
    // Bytes 4 and 5 of the S7 header hold the PDU reference. The client picks it per request, so
    // it is zeroed to let the rest be compared with a constant. Shorter frames have no complete
    // reference and are returned as they are, so that the comparison fails with their bytes in the
    // message instead of writing past the end.
    Bytes s7 = S7Of(frame);
    if (s7.size() >= 6) s7[4] = s7[5] = 0;
    return ToHex(s7);
}

// The expected text is in lower case hex with the reference as 0000. The last eight bytes are
// ASCII: "0A" for the block type, "00001" for the number in five decimal digits, and "A".
constexpr const char* kDb1Request =
    "320700000000"
    "0008000c0001120411430300ff0900083041303030303141";
// Same userdata header as the block request, but with only four data bytes (0004), since reading
// the clock takes no arguments.
constexpr const char* kClockRequest =
    "320700000000"
    "0008000400011204114701000a000000";

// Starting at -1 keeps an output that was never written apart from both real answers, 0 and 1. The
// check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
int32_t ConnectedFlag(const ClientHandle& client) {
    int32_t connected = -1;
    EXPECT_EQ(Cli_GetConnected(client.get(), &connected), OSTREL_OK);
    return connected;
}

// Cli_ErrorText gets a code and a buffer but no client, yet the timeout tests expect the
// configured bound in the text. Call this soon after the failure, before another client's bound
// can come into play.
std::string TextOf(int32_t code) {
    char text[256];
    EXPECT_EQ(Cli_ErrorText(code, text, sizeof text), OSTREL_OK);
    return text;
}

// The client is unconnected and every call that needs the connection says
// so with `code`: OSTREL_ERR_NOT_CONNECTED, or the closed-by-failure code of
// what closed it.
void ExpectConnectionDropped(const ClientHandle& client, int32_t code) {
    // The flag is asked first and has to report 0 with OSTREL_OK: asking whether there is a
    // connection is no error without one, unlike the three calls below.
    EXPECT_EQ(ConnectedFlag(client), 0);
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), code);
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), code);
    // The negotiated length starts at -1 so that the check below proves the library wrote 0 on
    // failure and did not leave the output alone.
    int32_t requested = 0, negotiated = -1;
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), code);
    EXPECT_EQ(negotiated, 0);
}

// After a failure that closed the connection: the closed-by-failure code of
// that failure, whose text has the failure's own text in it.
void ExpectClosedBy(const ClientHandle& client, int32_t failure) {
    // The closed-by-failure code is the original failure with a flag OR-ed in, so the cause can
    // still be read from it. Works only for failures that end an established connection; a failed
    // connect gives OSTREL_ERR_NOT_CONNECTED instead.
    ExpectConnectionDropped(client, OSTREL_ERR_CLOSED_BY_FAILURE | failure);
    const std::string text = TextOf(OSTREL_ERR_CLOSED_BY_FAILURE | failure);
    // The inner text is looked up at the same moment as the outer one, so a text that names a time
    // bound has to name the same bound in both.
    EXPECT_EQ(text,
              "CLI : not connected: the connection was closed after an earlier failure (" + TextOf(failure) + ")");
}

// Uses the steady clock, so a change of the system time during a wait cannot disturb the measured
// bounds.
double SecondsSince(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// One complete session, with every frame the client sends captured and compared byte by byte. The
// script writes the captured variables while the client calls run, so they are read only after
// WaitForScripts has returned.
TEST(Loopback, ConnectsReadsBlockInfoAndClockAndSaysGoodbye) {
    Bytes request, setup, block_request, clock_request, farewell;
    bool closed = false;
    FakePlc plc([&](PeerLink& link) {
        // ConfirmFor and AnswerFor build the reply from the frame just received, because the
        // client accepts a confirm or an answer only with its own references in it. Each reply
        // must therefore follow the read of its request.
        request = link.ReadFrame();
        link.Send(ConfirmFor(request));
        setup = link.ReadFrame();
        link.Send(AnswerFor(setup, kSetupAck240));
        block_request = link.ReadFrame();
        link.Send(AnswerFor(block_request, kDb1Answer));
        clock_request = link.ReadFrame();
        link.Send(AnswerFor(clock_request, kClockAnswer));
        // Blocks until the client closes and collects what it sent last. The test must disconnect
        // before it waits for the scripts, or both sides would wait for each other.
        closed = link.WaitForClientClose(&farewell);
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 1);
    int32_t requested = 0, negotiated = 0;
    // 480 is what the client proposes in its setup job (01E0) and 240 is what the scripted
    // acknowledgement grants. Two different values show that the outputs are not swapped or copied
    // from each other.
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), OSTREL_OK);
    EXPECT_EQ(requested, 480);
    EXPECT_EQ(negotiated, 240);

    // The fields come from fixed places in kDb1Answer: type 0A at byte 37, number 0001 at bytes 38
    // and 39, load size 000001F4 = 500 at bytes 40 to 43. The date is a count of days from
    // 1984-01-01: 2BB5 = 11189 days, of which 10958 reach 2014-01-01 and the other 231 lead to 20
    // August.
    BlockRecord record;
    ASSERT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_OK);
    EXPECT_EQ(record.block_type, 0x0A);
    EXPECT_EQ(record.block_number, 1);
    EXPECT_EQ(record.load_size, 500);
    EXPECT_STREQ(record.code_date, "2014/08/20");
    EXPECT_STREQ(record.header, "DATADB");

    PlcTime time;
    ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
    // The year counts from 1900 as in struct tm, so the BCD year 14 must arrive as 114.
    EXPECT_EQ(time.year + 1900, 2014);
    EXPECT_EQ(time.sec, 43);

    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 0);
    plc.WaitForScripts();

    // The whole connection request is fixed, 0016 = 22 bytes long: source reference 0001, calling
    // TSAP 0100, called TSAP 0102 for rack 0 and slot 2, and TPDU size code 0A, which means 2^10 =
    // 1024 bytes.
    EXPECT_EQ(ToHex(request), "0300001611e00000000100c1020100c2020102c0010a");
    EXPECT_EQ(RequestWithoutReference(setup),
              "320100000000"
              "00080000f0000001000101e0");
    EXPECT_EQ(RequestWithoutReference(block_request), kDb1Request);
    EXPECT_EQ(RequestWithoutReference(clock_request), kClockRequest);
    EXPECT_EQ(ToHex(farewell), "0300000b06800003000180");  // DR to the controller's reference 0x0003
    EXPECT_TRUE(closed);
}

// The high byte of the called TSAP is the connection type, the low byte is rack * 32 + slot. Rack
// 1, slot 2 gives 34 = 0x22, and the largest pair, rack 7 and slot 31, gives 255 = 0xFF. The
// calling TSAP stays 0100 until it is set explicitly.
TEST(Loopback, RemoteTsapFollowsConnectionTypeRackAndSlot) {
    std::mutex mutex;
    std::vector<std::string> requests;
    FakePlc plc([&](PeerLink& link) {
        Bytes request = link.ReadFrame();
        {
            // The script runs once for each connection and appends to a vector shared with the
            // test, hence the lock. The append comes before the confirm, so a connect cannot
            // return before its request is recorded, and the order of the vector is the order of
            // the cases.
            std::lock_guard lock(mutex);
            requests.push_back(ToHex(request));
        }
        link.Send(ConfirmFor(request));
        Bytes setup = link.ReadFrame();
        link.Send(AnswerFor(setup, kSetupAck240));
        link.WaitForClientClose();
    });
    struct Case {
        uint16_t type;
        int32_t rack, slot;
        const char* tsaps;  // calling and called TSAP parameters of the CR
    } cases[] = {{1, 0, 2, "c1020100c2020102"}, {2, 0, 2, "c1020100c2020202"}, {3, 0, 1, "c1020100c2020301"},
                 {1, 1, 2, "c1020100c2020122"}, {0, 2, 4, "c1020100c2020044"}, {0x10, 7, 31, "c1020100c20210ff"}};
    ClientHandle client;
    for (const Case& c : cases) {
        // The type is set before the connect because the called TSAP is built from it. The same
        // client is used for all cases, so a type left over from the case before would show as a
        // wrong high byte.
        EXPECT_EQ(Cli_SetConnectionType(client.get(), c.type), OSTREL_OK);
        EXPECT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), c.rack, c.slot), OSTREL_OK);
        Cli_Disconnect(client.get());
    }
    // Explicit TSAPs (LOGO!): local in the calling, remote in the called TSAP.
    EXPECT_EQ(Cli_SetConnectionParams(client.get(), plc.Address().c_str(), 0x1000, 0x2000), OSTREL_OK);
    // Cli_Connect takes no address or TSAPs and uses what Cli_SetConnectionParams has just stored.
    EXPECT_EQ(Cli_Connect(client.get()), OSTREL_OK);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();

    std::lock_guard lock(mutex);
    // An ASSERT, since the loop below indexes requests by case number and would run past the end
    // if a connection were missing. The one extra entry is the connection with explicit TSAPs.
    ASSERT_EQ(requests.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(requests[i], std::string("0300001611e000000001") + "00" + cases[i].tsaps + "c0010a");
    EXPECT_EQ(requests.back(), "0300001611e00000000100c1021000c2022000c0010a");
}

TEST(Loopback, HostNameAndIpv6Addresses) {
    auto script = [](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    };
    FakePlc v4(script);
    ClientHandle client;
    // The port is given after a colon behind the name, as the fake controller listens on a port of
    // its own and not on the standard one.
    std::string by_name = "localhost:" + std::to_string(v4.port());
    EXPECT_EQ(Cli_ConnectTo(client.get(), by_name.c_str(), 0, 2), OSTREL_OK) << by_name;
    std::unique_ptr<FakePlc> v6;
    try {
        // Creating the IPv6 listener throws where the machine has no IPv6 loopback. That skips
        // only the rest of the test; the connect by host name has been checked by then.
        v6 = std::make_unique<FakePlc>(script, FakePlc::Family::kIpv6);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    // The client is still connected to the first controller here, so this also covers a connect
    // that replaces a live connection without a disconnect before it.
    EXPECT_EQ(Cli_ConnectTo(client.get(), v6->Address().c_str(), 0, 2), OSTREL_OK) << v6->Address();
    EXPECT_EQ(ConnectedFlag(client), 1);
    // Needed before the scope ends: v6 is declared after client and so destroyed first, while its
    // script still waits for the client to close.
    Cli_Disconnect(client.get());
}

#if defined(__linux__)
// The client's socket: the descriptor whose peer is the fake controller's
// port, as "socket:[inode]"; empty when there is none.
std::string ClientSocketLink(std::uint16_t controller_port) {
    // Tries descriptor numbers one by one, as the C API does not give out its socket. The result
    // starts with the number, for example "7 socket:[12345]", and the test splits it at the space.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Fails for closed descriptors, files and listening sockets, which are passed over. The
        // controller's own end of the connection does not match either: its peer port is the
        // client's, not the controller's. IPv6 peers are ignored, so this finds IPv4 connections
        // only.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) != controller_port) continue;
        char link[64] = {};
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        // readlink does not terminate what it writes. The zeroed buffer and the one byte held back
        // keep the link a valid C string.
        if (readlink(path.c_str(), link, sizeof link - 1) <= 0) continue;
        return std::to_string(fd) + " " + link;
    }
    return {};
}

// A host program that starts another one (a forked child that executes a
// program) must not hand it the connection to the controller: the child
// holds no descriptor of the client's socket.
TEST(Loopback, ChildProcessesInheritNoSocket) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    const std::string found = ClientSocketLink(plc.port());
    ASSERT_FALSE(found.empty());
    const std::string fd = found.substr(0, found.find(' '));
    const std::string socket_link = found.substr(found.find(' ') + 1);
    ASSERT_TRUE(socket_link.starts_with("socket:")) << socket_link;
    // The child (sh, then readlink) names what it holds at that descriptor.
    const std::string command = "readlink /proc/self/fd/" + fd + " 2>/dev/null; echo end";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string seen;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr) seen += buffer;
    EXPECT_EQ(pclose(child), 0);
    // Compares the inode and not merely whether the number is in use, because the child may have
    // opened something else under that number.
    EXPECT_EQ(seen.find(socket_link), std::string::npos) << seen;
    EXPECT_NE(seen.find("end"), std::string::npos) << seen;
    Cli_Disconnect(client.get());
}
#endif

// An error reported by the controller in a well-formed answer is a result, not a broken
// connection. The clock read that follows on the same link proves that the stream is still usable
// and in step.
TEST(Loopback, ControllerErrorKeepsTheConnection) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();
        link.Send(AnswerFor(request, kNotFoundAnswer));
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kClockAnswer));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    // Fills the record with a pattern first, so that the comparison below shows the library
    // cleared it on failure and did not just leave it untouched.
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_SDB, 32768, &record), OSTREL_ERR_PLC | 0xD209);
    const BlockRecord zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    EXPECT_EQ(ConnectedFlag(client), 1);
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
}

// Both calls must be turned down before anything is sent. The script answers just one request, the
// first it reads, so a frame sent for a bad argument would be captured in place of the valid one.
TEST(Loopback, ArgumentErrorsSendNothingAndKeepTheConnection) {
    Bytes request;
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        request = link.ReadFrame();
        link.Send(AnswerFor(request, kDb1Answer));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), 'G', 1, &record), OSTREL_ERR_INVALID_BLOCK_TYPE);
    // 65536 is one more than a 16-bit block number can hold, though it would still fit the five
    // digits of the request. The range therefore has to be checked before the request is built.
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 65536, &record), OSTREL_ERR_INVALID_BLOCK_NUMBER);
    EXPECT_EQ(ConnectedFlag(client), 1);
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_OK);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(RequestWithoutReference(request), kDb1Request);  // the first frame the peer saw
}

// An answer in four data TPDUs (two of them empty), sent in pieces of `piece`
// bytes a little apart, or all at once: the receiver reads what has arrived
// ahead and must hand out each TPDU, whether it is split or comes behind
// others in one read.
void ExpectAnswerOfSeveralDataTpdus(std::size_t piece, std::chrono::milliseconds pause) {
    // The lengths in the hand-made headers add up with the 7 bytes of TPKT and COTP header: 002F =
    // 47 = 7 + 40 and 0047 = 71 = 7 + 64. With the two empty TPDUs of 7 bytes the stream is 132
    // bytes long. A change to kDb1Answer's 104 bytes needs new lengths here.
    FakePlc plc([piece, pause](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();
        // AnswerFor puts the request's reference into the answer; S7Of then strips its framing so
        // that the S7 part can be framed anew in fragments.
        Bytes s7 = S7Of(AnswerFor(request, kDb1Answer));
        // empty DT, 40 bytes (EOT=0), empty DT, the remaining 64 bytes (EOT=1)
        Bytes stream = FromHex(
            "0300000702f000"
            "0300002f02f000");
        stream.insert(stream.end(), s7.begin(), s7.begin() + 40);
        Bytes tail = FromHex(
            "0300000702f000"
            "0300004702f080");
        stream.insert(stream.end(), tail.begin(), tail.end());
        stream.insert(stream.end(), s7.begin() + 40, s7.end());
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            // The last piece may be shorter: with pieces of 7 bytes, 18 full ones carry 126 bytes
            // and the nineteenth the remaining 6. Without the min, subspan would reach beyond the
            // stream.
            link.Send(std::span(stream).subspan(i, std::min<std::size_t>(piece, stream.size() - i)));
            std::this_thread::sleep_for(pause);
        }
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    ASSERT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_OK);
    // Author and checksum both lie behind the split at byte 40, the checksum near the very end at
    // bytes 94 and 95. A fragment lost, doubled or joined at the wrong place would shift or spoil
    // them.
    EXPECT_STREQ(record.author, "TWI");
    EXPECT_EQ(record.checksum, 0xC0DF);
}

TEST(Loopback, AnswerInSmallPiecesAndSeveralDataTpdus) {
    // Pieces of 7 bytes are as long as one TPKT and COTP header, so the longer TPDUs arrive over
    // many reads, with their headers apart from their data.
    ExpectAnswerOfSeveralDataTpdus(7, std::chrono::milliseconds(2));
}

TEST(Loopback, AnswerOfSeveralDataTpdusInOneSegment) {
    // A piece of 65536 bytes is larger than the whole stream, so all four TPDUs go out in one
    // send.
    ExpectAnswerOfSeveralDataTpdus(1 << 16, std::chrono::milliseconds(0));
}

// ---- A misbehaving peer after a good connection --------------------------

struct RequestFault {
    // Also becomes the last part of the generated test name, so it must be unique in its suite and
    // made of letters and digits.
    const char* name;
    bool clock;  // the request that meets the fault: read clock, else block info
    // Called after the request has been read. When it returns, the script ends and the peer's side
    // closes, so a case that is not about closing has to stay until the client has gone.
    std::function<void(PeerLink&, const Bytes& request)> answer;
    // Returned by the request that meets the fault; afterwards it must also show up inside the
    // closed-by-failure code.
    int32_t result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RequestFault& c, std::ostream* os) { *os << c.name; }

class RequestFaultTest : public ::testing::TestWithParam<RequestFault> {};

// Runs one fault against a fresh connection. Both halves matter: the request gives the exact code,
// and the client then drops the connection, since after such a fault the position in the stream
// can no longer be relied on.
TEST_P(RequestFaultTest, GivesTheCodeAndDropsTheConnection) {
    const RequestFault& fault = GetParam();
    // Only the reset case expects OSTREL_ERR_TCP_RECV, so the skip leaves all other faults running
    // under Wine.
    if (fault.result == OSTREL_ERR_TCP_RECV && RunningUnderWine())
        GTEST_SKIP() << "Wine's recv reports a reset connection as an orderly close (0 bytes)";
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();
        fault.answer(link, request);
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    if (fault.clock) {
        PlcTime time;
        EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), fault.result);
    } else {
        BlockRecord record;
        EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), fault.result);
    }
    ExpectClosedBy(client, fault.result);
}

// Keeps the peer's side open, so that the expected code can come only from what was sent. A client
// that failed to notice the fault would run into its time bound instead of seeing a close.
void StayUntilClientCloses(PeerLink& link) { link.WaitForClientClose(); }

// Faults run from the transport upwards: closes and resets, then TPKT, COTP and S7 framing, then
// content that does not match the request. Positions in the hex strings are written as 2 * byte
// offset, because each byte takes two digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, RequestFaultTest,
    ::testing::Values(RequestFault{"PeerClosesInsteadOfAnswering", false, [](PeerLink&, const Bytes&) {},
                                   OSTREL_ERR_TCP_CLOSED},
                      RequestFault{"PeerResets", false, [](PeerLink& link, const Bytes&) { link.ResetOnClose(); },
                                   OSTREL_ERR_TCP_RECV},
                      RequestFault{"AnswerCutShortThenClosed", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       Bytes answer = AnswerFor(request, kDb1Answer);
                                       // The full frame has 7 + 104 = 111 bytes and its TPKT
                                       // length says so. After 50 bytes the client is still
                                       // waiting for 61 more when the close comes.
                                       answer.resize(50);
                                       link.Send(answer);
                                   },
                                   OSTREL_ERR_TCP_CLOSED},
                      RequestFault{"WrongPduReference", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       Bytes answer = AnswerFor(request, kDb1Answer);
                                       // Byte 12 of the frame is byte 5 of the S7 part, behind 7
                                       // bytes of TPKT and COTP header: the low byte of the PDU
                                       // reference. Flipping one bit makes a reference the client
                                       // did not send.
                                       answer[12] ^= 0x01;
                                       link.Send(answer);
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_PDU_REFERENCE},
                      RequestFault{"S7LengthsPromiseMoreThanTheFrame", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       std::string cut(kDb1Answer);
                                       // Twenty hex digits are 10 bytes. The S7 header still
                                       // announces 0052 = 82 data bytes, but only 72 are left.
                                       link.Send(AnswerFor(request, cut.substr(0, cut.size() - 20)));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_MALFORMED},
                      RequestFault{"NotS7", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       std::string other(kDb1Answer);
                                       // Changes the first S7 byte, the protocol id, from 32 to 72
                                       // and leaves everything behind it intact.
                                       other.replace(0, 2, "72");
                                       link.Send(AnswerFor(request, other));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_PROTOCOL_ID},
                      RequestFault{"AnswerToAnotherFunction", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       // A correct clock answer with the right reference, sent in
                                       // reply to the block info request. Only the function in the
                                       // parameters tells that it does not belong here.
                                       link.Send(AnswerFor(request, kClockAnswer));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_UNEXPECTED},
                      RequestFault{"TpktLongerThanTheTpduSize", false,
                                   [](PeerLink& link, const Bytes&) {
                                       // The header announces 07D0 = 2000 bytes, more than the
                                       // 1024 of the connection request, and no body follows. The
                                       // client must reject the length itself; waiting for the
                                       // body would end in a timeout.
                                       link.Send(FromHex("030007d002f080"));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_ISO_TOO_LARGE},
                      RequestFault{"FragmentsBeyondTheNegotiatedPdu", false,
                                   [](PeerLink& link, const Bytes&) {
                                       // Each fragment is allowed by itself, but three make 300
                                       // bytes without an end mark, more than the negotiated 240.
                                       // The limit has to hold for the sum, or a peer could make
                                       // the answer grow without end.
                                       Bytes fragment = FromHex("0300006b02f000");  // 100 bytes of data, EOT=0
                                       fragment.resize(107, 0x32);
                                       for (int i = 0; i < 3; ++i) link.Send(fragment);
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_ISO_TOO_LARGE},
                      RequestFault{"NotTpktAtAll", false,
                                   [](PeerLink& link, const Bytes&) {
                                       // The first byte is 'H' = 48 where a TPKT header must start
                                       // with 03.
                                       std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
                                       link.Send(Bytes(text.begin(), text.end()));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_ISO_TPKT},
                      RequestFault{"DisconnectRequestInsteadOfData", false,
                                   [](PeerLink& link, const Bytes&) {
                                       // A disconnect request to the client's reference 0001, well
                                       // formed but not the data TPDU expected at this point.
                                       link.Send(FromHex("0300000b06800001000380"));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_ISO_UNEXPECTED_TPDU},
                      // Information on DB 2, or on OB 1, in answer to a request for DB 1.
                      RequestFault{"AnswerForAnotherBlockNumber", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       std::string other(kDb1Answer);
                                       // Bytes 38 and 39 hold the block number. Only this field
                                       // differs from the good answer, so the client has to
                                       // compare it with what it asked for.
                                       other.replace(2 * 38, 4, "0002");
                                       link.Send(AnswerFor(request, other));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_WRONG_BLOCK},
                      RequestFault{"AnswerForAnotherBlockType", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       std::string other(kDb1Answer);
                                       other.replace(2 * 37, 2, "08");
                                       link.Send(AnswerFor(request, other));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_WRONG_BLOCK},
                      RequestFault{"MultiPartAnswer", false,
                                   [](PeerLink& link, const Bytes& request) {
                                       std::string multi(kDb1Answer);
                                       multi.replace(2 * 18, 4, "0101");  // data unit ref 1, last data unit: no
                                       link.Send(AnswerFor(request, multi));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_MULTIPART},
                      RequestFault{"ClockNotBcd", true,
                                   [](PeerLink& link, const Bytes& request) {
                                       // The month byte is 1A instead of 08. A is no decimal
                                       // digit; taken at face value it would become month 20.
                                       link.Send(AnswerFor(
                                           request,
                                           "320700000700000c000e000112081287010100000000ff09000a0019141a201159439124"));
                                       StayUntilClientCloses(link);
                                   },
                                   OSTREL_ERR_S7_BAD_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

// The default bounds, waited out once each: 3000 ms.
TEST(Loopback, SilentPeerTimesOutWithinTheDefaultRequestBound) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    // Taken before the call, so the measured time holds the whole wait. The lower limit shows that
    // the bound is not cut short, the upper one leaves a second for a busy machine.
    auto start = steady_clock::now();
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_ERR_TCP_TIMEOUT);
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 3.0);
    EXPECT_LE(elapsed, 4.0);
    EXPECT_EQ(TextOf(OSTREL_ERR_TCP_TIMEOUT), "TCP : no complete answer within the request time bound of 3000 ms");
    ExpectClosedBy(client, OSTREL_ERR_TCP_TIMEOUT);
}

TEST(Loopback, SilentPeerTimesOutWithinTheDefaultConnectBound) {
    FakePlc plc([](PeerLink& link) {
        link.ReadFrame();  // takes the CR, never confirms
        link.WaitForClientClose();
    });
    ClientHandle client;
    auto start = steady_clock::now();
    // TCP is up and only the confirm is missing, so the code and its text differ from a TCP
    // timeout and point to the COTP level.
    EXPECT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_ERR_ISO_CONFIRM_TIMEOUT);
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 3.0);
    EXPECT_LE(elapsed, 4.0);
    EXPECT_EQ(TextOf(OSTREL_ERR_ISO_CONFIRM_TIMEOUT),
              "ISO : TCP connected, but no COTP connection confirm within the connect time bound of 3000 ms");
    // It never was connected: nothing closed a connection.
    ExpectConnectionDropped(client, OSTREL_ERR_NOT_CONNECTED);
}

// Bounds set by the caller: each wait takes the time it was given, not less
// and not much more, and the texts name the bound that ran out.
TEST(Loopback, SilentPeerTimesOutWithinASetRequestBound) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    });
    ClientHandle client;
    // Set before the connect and expected to hold for the request made after it. The same order is
    // used with the connect bound, which has to be in place before the wait it limits.
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 250), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    auto start = steady_clock::now();
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_ERR_TCP_TIMEOUT);
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.25);
    EXPECT_LE(elapsed, 0.25 + 1.0);
    EXPECT_EQ(TextOf(OSTREL_ERR_TCP_TIMEOUT), "TCP : no complete answer within the request time bound of 250 ms");
    ExpectClosedBy(client, OSTREL_ERR_TCP_TIMEOUT);
    // The closing parenthesis in the search text ties the match to the end of the nested failure
    // text, so the wrapped message must name the 250 ms too and not the default.
    EXPECT_NE(TextOf(OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_TCP_TIMEOUT).find("request time bound of 250 ms)"),
              std::string::npos);
}

TEST(Loopback, SilentPeerTimesOutWithinASetConnectBound) {
    FakePlc plc([](PeerLink& link) {
        link.ReadFrame();  // takes the CR, never confirms
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_CONNECT_TIMEOUT, 300), OSTREL_OK);
    auto start = steady_clock::now();
    EXPECT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_ERR_ISO_CONFIRM_TIMEOUT);
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LE(elapsed, 0.3 + 1.0);
    EXPECT_EQ(TextOf(OSTREL_ERR_ISO_CONFIRM_TIMEOUT),
              "ISO : TCP connected, but no COTP connection confirm within the connect time bound of 300 ms");
    ExpectConnectionDropped(client, OSTREL_ERR_NOT_CONNECTED);
}

// A short bound is a bound, not a failure: an answer that takes most of it
// is taken.
TEST(Loopback, AnswerLateWithinASetRequestBoundIsTaken) {
    FakePlc plc([](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        Bytes request = link.ReadFrame();
        // 200 ms of a 600 ms bound leaves 400 ms of slack, so a slow machine does not turn the
        // late answer into a timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        link.Send(AnswerFor(request, kClockAnswer));
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 600), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    auto start = steady_clock::now();
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
    // The clock started before the request was sent, so less than 0.2 s would mean that the result
    // did not come from the delayed answer.
    EXPECT_GE(SecondsSince(start), 0.2);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// What closed the connection is kept until the caller disconnects or
// connects again; nothing is sent in between (no reconnect).
TEST(Loopback, ClosedByFailureLastsUntilTheCallerDisconnectsOrConnects) {
    std::atomic<int> frames_after_fault{0};
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        // On the third connection no request is made, so this read takes whatever the disconnect
        // sends, and the counter stays at zero.
        if (link.ReadFrame().empty()) return;  // the request that gets no answer
        while (!link.ReadFrame().empty()) ++frames_after_fault;
    });
    ClientHandle client;
    ASSERT_EQ(Cli_SetParam(client.get(), OSTREL_PARAM_REQUEST_TIMEOUT, 200), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    PlcTime time;
    ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_ERR_TCP_TIMEOUT);
    ExpectClosedBy(client, OSTREL_ERR_TCP_TIMEOUT);
    ExpectClosedBy(client, OSTREL_ERR_TCP_TIMEOUT);  // asking again changes nothing

    // Disconnecting a client whose connection is already gone succeeds and clears the remembered
    // cause, so the calls go back to plain OSTREL_ERR_NOT_CONNECTED.
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    ExpectConnectionDropped(client, OSTREL_ERR_NOT_CONNECTED);

    // A new connection that then fails: closed by that failure; a successful
    // connect clears it.
    ASSERT_EQ(Cli_Connect(client.get()), OSTREL_OK);
    ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_ERR_TCP_TIMEOUT);
    ExpectClosedBy(client, OSTREL_ERR_TCP_TIMEOUT);
    ASSERT_EQ(Cli_Connect(client.get()), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 1);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    // One for Cli_ConnectTo and one for each Cli_Connect. Both checks need WaitForScripts first,
    // since a script may still be counting until it has seen the close.
    EXPECT_EQ(plc.connections(), 3);
    EXPECT_EQ(frames_after_fault, 0);
}

// A connect that fails after a connection was closed by a failure: it never
// was connected, so not connected it is.
TEST(Loopback, FailedConnectAfterAFailureIsNotConnected) {
    std::atomic<int> connection{0};
    FakePlc plc([&](PeerLink& link) {
        // The counter tells the two connections apart: the first gets a full handshake and then a
        // close in place of an answer, the second is closed straight after its connection request.
        if (++connection == 1) {
            if (AcceptS7Connection(link)) link.ReadFrame();  // a request, then a close
            return;
        }
        link.ReadFrame();  // the second connection request: closed, refused
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    PlcTime time;
    ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_ERR_TCP_CLOSED);
    ExpectClosedBy(client, OSTREL_ERR_TCP_CLOSED);
    // A close before the confirm counts as a refusal, not as OSTREL_ERR_TCP_CLOSED, and replaces
    // the cause remembered from the first connection.
    EXPECT_EQ(Cli_Connect(client.get()), OSTREL_ERR_ISO_REFUSED);
    ExpectConnectionDropped(client, OSTREL_ERR_NOT_CONNECTED);
}

TEST(Loopback, PeerClosingWhileIdleShowsAsNotConnected) {
    FakePlc plc([](PeerLink& link) { AcceptS7Connection(link); });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    // The script ends right after the handshake, which closes the peer's side. Once this returns,
    // no further action of the peer is to come.
    plc.WaitForScripts();
    auto limit = steady_clock::now() + std::chrono::seconds(5);
    // The close may take a moment to reach the client's socket, so the flag is polled for up to 5
    // s. No request is sent: asking for the flag alone must reveal the closed peer.
    while (ConnectedFlag(client) != 0 && steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The client found the peer gone and closed its side: that is the cause.
    ExpectClosedBy(client, OSTREL_ERR_TCP_CLOSED);
}

#if !defined(_WIN32)
// The client's own socket, found by its peer's port: the only way to see from
// outside the library what the client's end of the connection has received.
int ClientSocketConnectedTo(std::uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port) return fd;
    }
    return -1;
}
#endif

TEST(Loopback, DisconnectAfterPeerResetDoesNotKillTheProcess) {
#if defined(_WIN32)
    GTEST_SKIP() << "Winsock raises no signal on a reset connection: nothing to test here";
#else
    // The farewell DR meets a socket the peer has reset. Once the reset's
    // error has been taken from the socket, a send fails with EPIPE, which
    // ends the process with SIGPIPE unless the library suppresses it.
    std::promise<void> reset_now;
    // A shared future can be copied, so the script holds its own copy and does not depend on a
    // local of the test.
    std::shared_future<void> reset_signal = reset_now.get_future().share();
    FakePlc plc([reset_signal](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        reset_signal.wait_for(std::chrono::seconds(5));  // until the test has found the client's socket
        link.ResetOnClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    // Must happen before the reset, because getpeername fails on a socket that is no longer
    // connected.
    const int client_socket = ClientSocketConnectedTo(plc.port());
    // Released before the search result is checked, so that a failing assertion does not leave the
    // script waiting out its 5 s.
    reset_now.set_value();
    ASSERT_GE(client_socket, 0) << "the client's socket was not found";
    plc.WaitForScripts();

    // Proof that the reset arrived: the socket reports an error, and the error
    // is ECONNRESET. Reading it clears it, so the library's send meets EPIPE.
    pollfd entry{client_socket, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1) << "no reset reached the client's socket within 5 s";
    ASSERT_NE(entry.revents & POLLERR, 0) << "the peer's close arrived, but not as a reset";
    int error = 0;
    socklen_t length = sizeof error;
    ASSERT_EQ(getsockopt(client_socket, SOL_SOCKET, SO_ERROR, &error, &length), 0);
    ASSERT_EQ(error, ECONNRESET);

    // A missing protection would end the whole test process here, not just fail this check. The
    // call still has to report OK, though its farewell cannot be delivered.
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 0);
#endif
}

// Cli_Disconnect drops the connection but keeps the address, rack and slot given to Cli_ConnectTo,
// so Cli_Connect can use them again.
TEST(Loopback, ConnectAgainWithTheStoredParameters) {
    FakePlc plc([](PeerLink& link) {
        if (AcceptS7Connection(link)) link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    EXPECT_EQ(Cli_Disconnect(client.get()), OSTREL_OK);
    EXPECT_EQ(Cli_Connect(client.get()), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 1);
    Cli_Disconnect(client.get());
    plc.WaitForScripts();
    EXPECT_EQ(plc.connections(), 2);
}

// ---- Connecting to a peer that refuses or misbehaves --------------------

struct ConnectFault {
    const char* name;
    std::function<void(PeerLink&)> script;
    int32_t result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConnectFault& c, std::ostream* os) { *os << c.name; }

class ConnectFaultTest : public ::testing::TestWithParam<ConnectFault> {};

// After any of these failures the client must report plain not connected, without a
// closed-by-failure code, even where COTP was already confirmed and only the S7 setup failed.
TEST_P(ConnectFaultTest, FailsWithTheCodeAndStaysUnconnected) {
    FakePlc plc(GetParam().script);
    ClientHandle client;
    EXPECT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), GetParam().result);
    // A connection that never was set up: not connected, whatever failed.
    ExpectConnectionDropped(client, OSTREL_ERR_NOT_CONNECTED);
}

// Takes the client past the COTP step, so that the fault meets the S7 setup. The job is returned
// because AnswerFor needs its PDU reference to make an answer the client will look into.
Bytes ReadAndConfirm(PeerLink& link) {
    link.Send(ConfirmFor(link.ReadFrame()));
    return link.ReadFrame();  // the setup communication job
}

// The cases follow the handshake. A close or reset before the confirm gives
// OSTREL_ERR_ISO_REFUSED; the same close after it, in the last case, gives OSTREL_ERR_TCP_CLOSED,
// so the result shows how far the connect got.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectFaultTest,
    ::testing::Values(
        ConnectFault{"ClosedAfterRequest", [](PeerLink& link) { link.ReadFrame(); }, OSTREL_ERR_ISO_REFUSED},
        ConnectFault{"ResetAfterRequest",
                     [](PeerLink& link) {
                         link.ReadFrame();
                         link.ResetOnClose();
                     },
                     OSTREL_ERR_ISO_REFUSED},
        ConnectFault{"DisconnectRequestAddressUnknown",
                     [](PeerLink& link) {
                         link.ReadFrame();
                         link.Send(FromHex("0300000b06800001000303"));
                         link.WaitForClientClose();
                     },
                     OSTREL_ERR_ISO_REFUSED},
        ConnectFault{"ConfirmForAnotherReference",
                     [](PeerLink& link) {
                         link.ReadFrame();
                         // The confirm is addressed to reference 000A, while the client's
                         // connection request carried 0001.
                         link.Send(FromHex("0300001611d0000a000300c0010ac1020100c2020102"));
                         link.WaitForClientClose();
                     },
                     OSTREL_ERR_ISO_MALFORMED},
        ConnectFault{"SetupRefusedByTheController",
                     [](PeerLink& link) {
                         Bytes job = ReadAndConfirm(link);
                         // The setup answer has its error in header bytes 10 and 11, D2 A9, not in
                         // the parameters as the block info answer does. Both are returned the
                         // same way, OR-ed with OSTREL_ERR_PLC.
                         link.Send(AnswerFor(job, "32030000020000080000d2a9f0000001000100f0"));
                         link.WaitForClientClose();
                     },
                     OSTREL_ERR_PLC | 0xD2A9},
        ConnectFault{"GrantedPduTooSmall",
                     [](PeerLink& link) {
                         Bytes job = ReadAndConfirm(link);
                         // Grants a PDU of 0064 = 100 bytes, which the client turns down although
                         // the answer is well formed and reports no error.
                         link.Send(AnswerFor(job,
                                             "320300000200000800000000f00000010001"
                                             "0064"));
                         link.WaitForClientClose();
                     },
                     OSTREL_ERR_S7_PDU_SIZE},
        ConnectFault{"SetupAnswerLargerThanProposed",
                     [](PeerLink& link) {
                         ReadAndConfirm(link);
                         // 01FB = 507 = 7 + 500 bytes. This is within the 1024-byte TPDU size but
                         // above the 480 bytes proposed, so it is the proposed PDU length that has
                         // to stop it while nothing is negotiated yet.
                         Bytes big = FromHex("030001fb02f080");  // 500 bytes of data
                         big.resize(0x1fb, 0x32);
                         link.Send(big);
                         link.WaitForClientClose();
                     },
                     OSTREL_ERR_ISO_TOO_LARGE},
        ConnectFault{"ClosedDuringSetup", [](PeerLink& link) { ReadAndConfirm(link); }, OSTREL_ERR_TCP_CLOSED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loopback, NothingListeningIsRefused) {
    // Here TCP itself is refused and no connection request goes out, which must stay distinct from
    // the OSTREL_ERR_ISO_REFUSED of a peer that accepts TCP and then closes.
    const vondrik::test::RefusingPort nothing_listens;
    ClientHandle client;
    EXPECT_EQ(Cli_ConnectTo(client.get(), nothing_listens.Address().c_str(), 0, 2), OSTREL_ERR_TCP_REFUSED);
    EXPECT_EQ(ConnectedFlag(client), 0);
}

}  // namespace
