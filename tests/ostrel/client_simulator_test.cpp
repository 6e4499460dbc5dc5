// libostrel.so through its C API against the real simulator over loopback TCP:
// both ways of connecting, every function, every address form, and every
// fault the simulator can inject, each with its time bound and what the
// connection is worth afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel.h"
#include "simulated_plc.h"

namespace ostrel_sim_test {
namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kPlc = OSTREL_ERR_PLC;

// Every field of a record, texts with their padding made visible.
std::string Describe(const BlockRecord& r) {
    std::ostringstream out;
    out << "type=" << r.block_type << " number=" << r.block_number << " lang=" << r.language << " flags=" << r.flags
        << " mc7=" << r.mc7_size << " load=" << r.load_size << " local=" << r.local_data << " sbb=" << r.sbb_length
        << " checksum=" << r.checksum << " version=" << r.version;
    auto text = [&](const char* name, const char* field, std::size_t size) {
        out << " " << name << "=[" << std::string(field, strnlen(field, size)) << "]";
    };
    text("code", r.code_date, sizeof r.code_date);
    text("intf", r.intf_date, sizeof r.intf_date);
    text("author", r.author, sizeof r.author);
    text("family", r.family, sizeof r.family);
    text("header", r.header, sizeof r.header);
    return out.str();
}

std::string Describe(const PlcTime& t) {
    std::ostringstream out;
    out << "sec=" << t.sec << " min=" << t.min << " hour=" << t.hour << " mday=" << t.mday << " mon=" << t.mon
        << " year=" << t.year << " wday=" << t.wday << " yday=" << t.yday << " isdst=" << t.isdst;
    return out.str();
}

bool IsZero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// ---- Connecting ----------------------------------------------------------

// The remote TSAP a rack/slot connection sends is (type << 8) | rack * 32 + slot,
// the local one 0x0100; the simulator accepts only the exact value.
struct RackSlotCase {
    const char* name;
    std::uint16_t connection_type;
    std::int32_t rack, slot;
    std::uint16_t called_tsap;
};

class RackSlotConnection : public ::testing::TestWithParam<RackSlotCase> {};

TEST_P(RackSlotConnection, SendsTheDerivedTsapsAndIsAccepted) {
    const RackSlotCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("rack " + std::to_string(c.rack) + "\nslot " + std::to_string(c.slot) +
                          "\nconnection-types PG OP S7Basic 0\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_SetConnectionType(client.get(), c.connection_type), OSTREL_OK);
    std::int32_t result = Cli_ConnectTo(client.get(), plc.Address().c_str(), c.rack, c.slot);
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    EXPECT_EQ(ConnectedFlag(client), 1);

    auto request = plc.server().LastConnectionRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->CalledTsap(), c.called_tsap);
    EXPECT_EQ(request->CallingTsap(), 0x0100);
    EXPECT_EQ(request->called_tsap.size(), 2u);
    EXPECT_EQ(request->calling_tsap.size(), 2u);
    EXPECT_EQ(request->tpdu_size, std::optional<std::uint8_t>(0x0A));  // 1024
    EXPECT_TRUE(request->accepted);
}

INSTANTIATE_TEST_SUITE_P(Types, RackSlotConnection,
                         ::testing::Values(RackSlotCase{"PG_rack0_slot2", OSTREL_CONNTYPE_PG, 0, 2, 0x0102},
                                           RackSlotCase{"OP_rack1_slot2", OSTREL_CONNTYPE_OP, 1, 2, 0x0222},
                                           RackSlotCase{"S7Basic_rack2_slot4", OSTREL_CONNTYPE_S7BASIC, 2, 4, 0x0344},
                                           RackSlotCase{"Type0_rack7_slot31", 0, 7, 31, 0x00FF}),
                         [](const auto& info) { return std::string(info.param.name); });

// LOGO!: the pair goes out as it was given, local in the calling and remote in
// the called TSAP, and every request works over such a connection.
TEST(ExplicitTsaps, LogoPairConnectsAndServesEveryRequest) {
    SimulatedPlc plc;
    ASSERT_TRUE(
        plc.Start("model logo\ntsap local=10.00 remote=20.00\nclock 2025-03-14 10:30:15.123\n"
                  "block DB 1 mc7=42\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_SetConnectionParams(client.get(), plc.Address().c_str(), 0x1000, 0x2000), OSTREL_OK);
    std::int32_t result = Cli_Connect(client.get());
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    auto request = plc.server().LastConnectionRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->CallingTsap(), 0x1000);
    EXPECT_EQ(request->CalledTsap(), 0x2000);

    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
    EXPECT_EQ(time.mday, 14);
    BlockRecord record;
    EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 1, &record), OSTREL_OK);
    EXPECT_EQ(record.mc7_size, 42);
    std::int32_t requested = 0, negotiated = 0;
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 240);
}

// The same controller refuses the pair swapped and any rack/slot connection:
// the TSAPs really decide, and a refusal leaves the client unconnected.
TEST(ExplicitTsaps, SwappedPairAndRackSlotAreRefused) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("model logo\ntsap local=0x1000 remote=0x2000\n"));
    ClientHandle client;
    ASSERT_EQ(Cli_SetConnectionParams(client.get(), plc.Address().c_str(), 0x2000, 0x1000), OSTREL_OK);
    std::int32_t result = Cli_Connect(client.get());
    EXPECT_EQ(result, OSTREL_ERR_ISO_REFUSED) << DescribeCode(result);
    EXPECT_EQ(ConnectedFlag(client), 0);
    result = Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
    EXPECT_EQ(result, OSTREL_ERR_ISO_REFUSED) << DescribeCode(result);
    EXPECT_EQ(ConnectedFlag(client), 0);
    EXPECT_EQ(plc.server().GetCounters().connections_refused, 2);
}

// Address forms: IPv4, bracketed IPv6 with port, host name with port.
struct AddressCase {
    const char* name;
    const char* bind_address;
    const char* host;  // as the client writes it, before ":port"
};

class AddressForm : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressForm, ConnectsAndReadsTheClock) {
    const AddressCase& c = GetParam();
    SimulatedPlc plc;
    ::testing::AssertionResult started = plc.Start("clock 2025-03-14 10:30:15.123\n", c.bind_address);
    if (!started && std::string(c.bind_address) == "::1") GTEST_SKIP() << "no IPv6 loopback: " << started.message();
    ASSERT_TRUE(started);
    std::string address = std::string(c.host) + ":" + std::to_string(plc.Port());
    ClientHandle client;
    std::int32_t result = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
    ASSERT_EQ(result, OSTREL_OK) << address << ": " << DescribeCode(result);
    PlcTime time;
    EXPECT_EQ(Cli_GetPlcDateTime(client.get(), &time), OSTREL_OK);
    EXPECT_EQ(time.sec, 15);
    EXPECT_EQ(plc.server().GetCounters().connections_accepted, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, AddressForm,
                         ::testing::Values(AddressCase{"Ipv4", "127.0.0.1", "127.0.0.1"},
                                           AddressCase{"Ipv6", "::1", "[::1]"},
                                           AddressCase{"HostName", "127.0.0.1", "localhost"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Setup asks for 480; the connection works with what the controller grants,
// never more than asked; a grant too small for a block-info answer fails.
struct PduCase {
    int configured;
    std::int32_t connect_result;
    std::int32_t negotiated;
};

class PduLength : public ::testing::TestWithParam<PduCase> {};

TEST_P(PduLength, RequestedAndGrantedSizes) {
    const PduCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start("pdu " + std::to_string(c.configured) + "\n"));
    ClientHandle client;
    std::int32_t result = Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
    ASSERT_EQ(result, c.connect_result) << DescribeCode(result);
    auto requests = plc.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, plcsim::RequestKind::Setup);
    EXPECT_EQ(requests[0].requested_pdu_size, 480);

    std::int32_t requested = -1, negotiated = -1;
    std::int32_t expected_code = c.connect_result == OSTREL_OK ? OSTREL_OK : OSTREL_ERR_NOT_CONNECTED;
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), expected_code);
    EXPECT_EQ(requested, 480);
    EXPECT_EQ(negotiated, c.negotiated);

    Cli_Disconnect(client.get());
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), OSTREL_ERR_NOT_CONNECTED);
    EXPECT_EQ(requested, 480);
    EXPECT_EQ(negotiated, 0);
}

INSTANTIATE_TEST_SUITE_P(Grants, PduLength,
                         ::testing::Values(PduCase{240, OSTREL_OK, 240}, PduCase{480, OSTREL_OK, 480},
                                           PduCase{960, OSTREL_OK, 480}, PduCase{104, OSTREL_OK, 104},
                                           PduCase{103, OSTREL_ERR_S7_PDU_SIZE, 0}),
                         [](const auto& info) { return "Pdu" + std::to_string(info.param.configured); });

// A controller that refuses the first connection(s): the first attempt fails
// with a positive code and leaves the client unconnected, the retry succeeds.
class RefuseFirst : public ::testing::TestWithParam<const char*> {};

TEST_P(RefuseFirst, RetrySucceeds) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string("refuse-first 1\nrefuse-with ") + GetParam() + "\n"));
    ClientHandle client;
    std::int32_t first = Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
    EXPECT_EQ(first, OSTREL_ERR_ISO_REFUSED) << DescribeCode(first);
    EXPECT_EQ(ConnectedFlag(client), 0);
    std::int32_t second = Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
    EXPECT_EQ(second, OSTREL_OK) << DescribeCode(second);
    EXPECT_EQ(ConnectedFlag(client), 1);
    plcsim::Counters counters = plc.server().GetCounters();
    EXPECT_EQ(counters.tcp_connections, 2);
    EXPECT_EQ(counters.connections_refused, 1);
    EXPECT_EQ(counters.connections_accepted, 1);
}

INSTANTIATE_TEST_SUITE_P(Methods, RefuseFirst, ::testing::Values("close", "dr"),
                         [](const auto& info) { return std::string(info.param) == "dr" ? "ByDr" : "ByClose"; });

// ---- Block information -----------------------------------------------------

// One block of every type, each field with its own value; the record must
// equal the configured block in every byte.
constexpr const char* kAllBlockTypes =
    "block OB 1 flags=0x01 lang=2 mc7=54 load=166 local=26 sbb=28 add=12 checksum=0x63CC version=0x01 \\\n"
    "  code-date=2015-11-06 10:21:53.945 intf-date=2007-08-03 16:55:08.419\n"
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 sbb=38 checksum=0x3A5F version=0x12 \\\n"
    "  code-date=2023-11-02 14:05:09.250 intf-date=2024-02-29 author=ACME family=PUMPS header=DB_PUMP\n"
    "block SDB 0 flags=0x02 lang=7 mc7=36 load=158 add=50 security=0x80000000 checksum=0x5BB1 byte8=3 \\\n"
    "  reserved1=0x31524814 code-date=2014-12-03 10:18:39.000 intf-date=1996-09-26 23:00:00.000 \\\n"
    "  author=\"STEP 7  \" family=\"        \" header=\"   X    \"\n"
    "block FC 65535 flags=0x09 lang=4 mc7=65535 load=100000 local=65535 sbb=65535 checksum=0xFFFF \\\n"
    "  version=0xFF code-date=1984-01-01 intf-date=2163-06-06 author=ABCDEFGH family=12345678 header=FC_VALVE\n"
    "block SFC 0 flags=0x09 lang=1 unknown2=0x4230 load=90 sbb=12 add=4 mc7=2 checksum=0xC5A0 version=0x10 \\\n"
    "  code-date=1994-11-02 12:50:46.600 intf-date=1994-11-02 12:50:46.600 \\\n"
    "  author=SIMATIC family=CLK_FUNC header=SET_CLK\n"
    "block FB 3 flags=0x01 lang=1 mc7=7764 load=8960 local=122 sbb=622 add=502 security=3 checksum=0x8127 \\\n"
    "  version=0x20 code-date=2003-02-11 intf-date=2002-08-12 author=AUT_1 family=STDCONT header=PID_CP\n"
    "block SFB 4 flags=0x00 lang=3 mc7=300 load=400 local=20 sbb=10 checksum=0x1234 version=0x21 \\\n"
    "  code-date=2000-02-29 intf-date=1999-12-31 author=A family=B header=C\n"
    "block SDB 1000 flags=0x02 lang=7 mc7=330 load=402 security=0x80000000 checksum=0x225A byte8=3 extra=14 \\\n"
    "  code-date=2021-03-25 21:48:41 intf-date=1996-09-26 23:00:00 author=\"STEP 7 #\" family=FAM header=HDR\n";

// Copies a text into a record's field, cut to leave its NUL (the field is
// zeroed before).
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

BlockRecord Record(std::int32_t type, std::int32_t number, std::int32_t language, std::int32_t flags, std::int32_t mc7,
                   std::int32_t load, std::int32_t local, std::int32_t sbb, std::int32_t checksum, std::int32_t version,
                   const char* code_date, const char* intf_date, const char* author, const char* family,
                   const char* header) {
    BlockRecord r;
    std::memset(&r, 0, sizeof r);  // texts end in NULs to their full length
    r.block_type = type;
    r.block_number = number;
    r.language = language;
    r.flags = flags;
    r.mc7_size = mc7;
    r.load_size = load;
    r.local_data = local;
    r.sbb_length = sbb;
    r.checksum = checksum;
    r.version = version;
    CopyText(r.code_date, code_date);
    CopyText(r.intf_date, intf_date);
    CopyText(r.author, author);
    CopyText(r.family, family);
    CopyText(r.header, header);
    return r;
}

struct BlockCase {
    const char* name;
    std::int32_t type_code;  // as passed to Cli_GetAgBlockInfo
    const char* type_chars;  // as the request carries it
    BlockRecord expected;
};

class BlockInfoOfEveryType : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockInfoOfEveryType, FillsEveryFieldAsConfigured) {
    const BlockCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(kAllBlockTypes));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    std::memset(&record, 0xA5, sizeof record);  // every byte must be written
    std::int32_t result = Cli_GetAgBlockInfo(client.get(), c.type_code, c.expected.block_number, &record);
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    EXPECT_EQ(Describe(record), Describe(c.expected));
    EXPECT_EQ(std::memcmp(&record, &c.expected, sizeof record), 0) << "record differs in its bytes";

    auto requests = plc.server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, plcsim::RequestKind::BlockInfo);
    EXPECT_EQ(requests[1].block_type_chars, c.type_chars);
    char number[8];
    std::snprintf(number, sizeof number, "%05d", c.expected.block_number);
    EXPECT_EQ(requests[1].block_number_chars, number);
    EXPECT_EQ(requests[1].filesystem, 'A');
}

INSTANTIATE_TEST_SUITE_P(Types, BlockInfoOfEveryType,
                         ::testing::Values(BlockCase{"OB1", OSTREL_BLOCK_OB, "08",
                                                     Record(0x08, 1, 2, 0x01, 54, 166, 26, 28, 0x63CC, 0x01,
                                                            "2015/11/06", "2007/08/03", "", "", "")},
                                           BlockCase{"DB20", OSTREL_BLOCK_DB, "0A",
                                                     Record(0x0A, 20, 5, 0x42, 120, 218, 0, 38, 0x3A5F, 0x12,
                                                            "2023/11/02", "2024/02/29", "ACME", "PUMPS", "DB_PUMP")},
                                           BlockCase{"SDB0_SpacePadded", OSTREL_BLOCK_SDB, "0B",
                                                     Record(0x0B, 0, 7, 0x02, 36, 158, 0, 0, 0x5BB1, 0x00, "2014/12/03",
                                                            "1996/09/26", "STEP 7  ", "        ", "   X    ")},
                                           BlockCase{
                                               "FC65535_Extremes", OSTREL_BLOCK_FC, "0C",
                                               Record(0x0C, 65535, 4, 0x09, 65535, 100000, 65535, 65535, 0xFFFF, 0xFF,
                                                      "1984/01/01", "2163/06/06", "ABCDEFGH", "12345678", "FC_VALVE")},
                                           BlockCase{"SFC0", OSTREL_BLOCK_SFC, "0D",
                                                     Record(0x0D, 0, 1, 0x09, 2, 90, 0, 12, 0xC5A0, 0x10, "1994/11/02",
                                                            "1994/11/02", "SIMATIC", "CLK_FUNC", "SET_CLK")},
                                           BlockCase{"FB3", OSTREL_BLOCK_FB, "0E",
                                                     Record(0x0E, 3, 1, 0x01, 7764, 8960, 122, 622, 0x8127, 0x20,
                                                            "2003/02/11", "2002/08/12", "AUT_1", "STDCONT", "PID_CP")},
                                           BlockCase{"SFB4", OSTREL_BLOCK_SFB, "0F",
                                                     Record(0x0F, 4, 3, 0x00, 300, 400, 20, 10, 0x1234, 0x21,
                                                            "2000/02/29", "1999/12/31", "A", "B", "C")},
                                           // Information 14 bytes longer than usual, as a CPU 314C-2 PN/DP sends
                                           // for some system data blocks.
                                           BlockCase{"SDB1000_LongerInformation", OSTREL_BLOCK_SDB, "0B",
                                                     Record(0x0B, 1000, 7, 0x02, 330, 402, 0, 0, 0x225A, 0x00,
                                                            "2021/03/25", "1996/09/26", "STEP 7 #", "FAM", "HDR")}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block the controller refuses: its code with a text that names it, an
// empty record, and the connection stays usable (the controller answered).
struct RefusalCase {
    const char* name;
    const char* config;
    std::int32_t number;
    std::int32_t code;
    std::vector<std::string> text_parts;
};

class RefusedBlock : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedBlock, GivesTheControllersCodeAndKeepsTheConnection) {
    const RefusalCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string("block DB 20 mc7=120\nclock 2025-03-14 10:30:15.123\n") + c.config));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    BlockRecord record;
    std::memset(&record, 0xA5, sizeof record);
    std::int32_t result = Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, c.number, &record);
    EXPECT_EQ(result, c.code) << DescribeCode(result);
    EXPECT_TRUE(IsZero(&record, sizeof record)) << Describe(record);
    std::string text = ErrorText(result);
    for (const std::string& part : c.text_parts) EXPECT_NE(text.find(part), std::string::npos) << text;

    EXPECT_EQ(ConnectedFlag(client), 1);
    PlcTime time;
    result = Cli_GetPlcDateTime(client.get(), &time);
    EXPECT_EQ(result, OSTREL_OK) << DescribeCode(result);
    EXPECT_EQ(time.min, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedBlock,
    ::testing::Values(RefusalCase{"NotFound", "", 99, kPlc | 0xD209, {"0xD209", "not found"}},
                      RefusalCase{"S7_1500", "model s7-1500\n", 20, kPlc | 0x8104, {"0x8104", "not implemented"}},
                      RefusalCase{"S7_1200", "model s7-1200\n", 20, kPlc | 0x8104, {"0x8104", "S7-1200/1500"}},
                      RefusalCase{"AccessDenied",
                                  "fault blockinfo s7-error 0xD241\n",
                                  20,
                                  kPlc | 0xD241,
                                  {"0xD241", "protection level", "access denied"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Clock -------------------------------------------------------------------

// The clock as the controller holds it, impossible dates included: the
// library checks the BCD digits, not the calendar.
struct ClockCase {
    const char* name;
    const char* config;
    PlcTime expected;
};

class ClockValue : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockValue, PassesThroughAsSent) {
    const ClockCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(c.config));
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    PlcTime time;
    std::memset(&time, 0xA5, sizeof time);
    std::int32_t result = Cli_GetPlcDateTime(client.get(), &time);
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    EXPECT_EQ(Describe(time), Describe(c.expected));
}

//                                    sec min hour mday mon year wday yday isdst
INSTANTIATE_TEST_SUITE_P(
    Values, ClockValue,
    ::testing::Values(
        ClockCase{"Friday", "clock 2025-03-14 10:30:15.123\n", {15, 30, 10, 14, 2, 125, 5, 72, 0}},
        ClockCase{"February31st", "clock 2025-02-31 24:00:60 weekday=2\n", {60, 0, 24, 31, 1, 125, 1, 0, 0}},
        ClockCase{"Month13", "clock 2025-13-01 00:00:00 weekday=7\n", {0, 0, 0, 1, 12, 125, 6, 0, 0}},
        ClockCase{"LastYearOf1900s", "clock 1999-12-31 23:59:59.999\n", {59, 59, 23, 31, 11, 99, 5, 364, 0}},
        ClockCase{
            "LeapYearEndCenturyIgnored", "clock 2024-12-31 00:00:00 century=19\n", {0, 0, 0, 31, 11, 124, 2, 365, 0}},
        ClockCase{"LastYearOfWindow", "clock 2089-06-15 12:00:00\n", {0, 0, 12, 15, 5, 189, 3, 165, 0}},
        ClockCase{"RealS7_300", "clock raw 00191408201159439124\n", {43, 59, 11, 20, 7, 114, 3, 231, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Faults ------------------------------------------------------------------

enum class Call { kConnect, kBlockInfo, kClock };

// One injected fault: the configuration line that causes it, the call that
// meets it, the code(s) that call may give, whether it ends by running out its
// time bound, and what the next request gives: OSTREL_OK (the connection is
// still good), kClosed (the fault closed it: OSTREL_ERR_NOT_CONNECTED after a
// failed connect, the closed-by-failure code of the fault after a request) or
// another code (the fault left the stream out of step and the next request
// finds out). Each row runs with both bounds at `bound` (0: the library's
// default, 3000 ms), so that rows waiting out a bound wait little.
struct FaultCase {
    const char* name;
    const char* config;
    Call call;
    std::vector<std::int32_t> codes;
    bool bound_expires;
    std::int32_t next_request;
    std::int32_t slot = 2;
    milliseconds bound = kShortBound;
};

// The next request finds the connection closed by the fault.
constexpr std::int32_t kClosed = -1000;

// What every fault row adds its line to: the block the requests ask for (the
// clock is the host's unless a row sets one).
constexpr const char* kFaultBase = "block DB 20 mc7=120\n";

std::int32_t Request(const ClientHandle& client, Call call) {
    if (call == Call::kClock) {
        PlcTime time;
        return Cli_GetPlcDateTime(client.get(), &time);
    }
    BlockRecord record;
    return Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 20, &record);
}

bool IsControllerCode(std::int32_t code) { return (code & ~0xFFFF) == OSTREL_ERR_PLC; }

// Waits until the simulator has served the client's connection to its end, so
// that every request the client sent on it is among those it recorded.
void AwaitConnectionEnded(SimulatedPlc& plc) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (plc.server().GetCounters().connections_ended < 1 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_GE(plc.server().GetCounters().connections_ended, 1) << "the simulator still serves the connection";
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, CodeWithinTheBoundThenTheConnectionAsExpected) {
    const FaultCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string(kFaultBase) + c.config + "\n"));
    ClientHandle client;
    const std::string address = plc.Address();
    milliseconds bound = c.call == Call::kConnect ? kConnectBound : kRequestBound;
    if (c.bound.count() > 0) {
        ASSERT_TRUE(SetBounds(client, c.bound));
        bound = c.bound;
    }

    TimedResult faulted;
    Call next = Call::kBlockInfo;
    if (c.call == Call::kConnect) {
        faulted = Timed([&] { return Cli_ConnectTo(client.get(), address.c_str(), 0, c.slot); });
    } else {
        std::int32_t connected = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
        ASSERT_EQ(connected, OSTREL_OK) << DescribeCode(connected);
        faulted = Timed([&] { return Request(client, c.call); });
        next = c.call == Call::kBlockInfo ? Call::kClock : Call::kBlockInfo;
    }

    bool expected_code = std::find(c.codes.begin(), c.codes.end(), faulted.code) != c.codes.end();
    EXPECT_TRUE(expected_code) << "got " << DescribeCode(faulted.code);
    EXPECT_LE(faulted.elapsed, bound + kSlack);
    if (c.bound_expires) {
        EXPECT_GE(faulted.elapsed, bound - milliseconds(50)) << "gave up before its bound";
        // The text names the bound that ran out.
        const std::string named = "bound of " + std::to_string(bound.count()) + " ms";
        EXPECT_NE(ErrorText(faulted.code).find(named), std::string::npos) << ErrorText(faulted.code);
    }

    // What the connection is worth afterwards.
    const bool closed_by_fault = c.next_request == kClosed;
    std::int32_t expected_next = c.next_request;
    if (closed_by_fault)
        expected_next =
            c.call == Call::kConnect ? OSTREL_ERR_NOT_CONNECTED : OSTREL_ERR_CLOSED_BY_FAILURE | faulted.code;
    EXPECT_EQ(ConnectedFlag(client), closed_by_fault ? 0 : 1);
    std::int32_t result = Request(client, next);
    EXPECT_EQ(result, expected_next) << DescribeCode(result);
    if (result == OSTREL_OK || IsControllerCode(result)) {
        EXPECT_EQ(ConnectedFlag(client), 1);
        return;
    }
    // Closed now, by the fault or by the request that found the stream
    // broken; every later call names what closed it, and sends nothing.
    const std::int32_t closed = closed_by_fault ? expected_next : OSTREL_ERR_CLOSED_BY_FAILURE | result;
    AwaitConnectionEnded(plc);
    const std::size_t requests = plc.server().Requests().size();
    EXPECT_EQ(ConnectedFlag(client), 0);
    EXPECT_EQ(Request(client, Call::kClock), closed);
    EXPECT_EQ(Request(client, Call::kBlockInfo), closed);
    std::int32_t requested = 0, negotiated = -1;
    EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), closed);
    EXPECT_EQ(negotiated, 0);
    EXPECT_EQ(plc.server().Requests().size(), requests);
    if (closed != OSTREL_ERR_NOT_CONNECTED) {
        EXPECT_NE(ErrorText(closed).find("(" + ErrorText(closed & 0xFFFF) + ")"), std::string::npos)
            << ErrorText(closed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    ::testing::Values(
        // Connecting: one bound for TCP, COTP and setup together; the code
        // names the step that was waiting when it ran out.
        FaultCase{
            "ConnectSilent", "fault connect silent", Call::kConnect, {OSTREL_ERR_ISO_CONFIRM_TIMEOUT}, true, kClosed},
        FaultCase{"SetupSilent", "fault setup silent", Call::kConnect, {OSTREL_ERR_S7_SETUP_TIMEOUT}, true, kClosed},
        // 21 x 25 ms for the confirm and 26 x 25 ms for the setup answer: each
        // step fits in 1000 ms, both together do not.
        FaultCase{"ConnectStepsShareOneBound",
                  "fault any dribble 25",
                  Call::kConnect,
                  {OSTREL_ERR_S7_SETUP_TIMEOUT},
                  true,
                  kClosed,
                  2,
                  milliseconds(1000)},
        // An endless stream of empty COTP fragments: every wait still ends at
        // its bound. In place of the confirm, a data TPDU is a refusal.
        FaultCase{"ConnectEmptyFragments",
                  "fault connect empty-fragments",
                  Call::kConnect,
                  {OSTREL_ERR_ISO_REFUSED},
                  false,
                  kClosed},
        FaultCase{"SetupEmptyFragments",
                  "fault setup empty-fragments",
                  Call::kConnect,
                  {OSTREL_ERR_S7_SETUP_TIMEOUT},
                  true,
                  kClosed},
        FaultCase{"ClockEmptyFragments",
                  "fault clock empty-fragments",
                  Call::kClock,
                  {OSTREL_ERR_TCP_TIMEOUT},
                  true,
                  kClosed},
        FaultCase{"BlockInfoEmptyFragments",
                  "fault blockinfo empty-fragments",
                  Call::kBlockInfo,
                  {OSTREL_ERR_TCP_TIMEOUT},
                  true,
                  kClosed},
        FaultCase{"RefusedWrongSlot", "", Call::kConnect, {OSTREL_ERR_ISO_REFUSED}, false, kClosed, 3},
        FaultCase{"RefusedByDr", "refuse-with dr", Call::kConnect, {OSTREL_ERR_ISO_REFUSED}, false, kClosed, 3},
        FaultCase{"ConnectCloseMidAnswer",
                  "fault connect close-mid-answer",
                  Call::kConnect,
                  {OSTREL_ERR_ISO_REFUSED},
                  false,
                  kClosed},
        FaultCase{"SetupCloseMidAnswer",
                  "fault setup close-mid-answer",
                  Call::kConnect,
                  {OSTREL_ERR_TCP_CLOSED},
                  false,
                  kClosed},
        FaultCase{
            "SetupHeaderError", "fault setup header-error 0xD2A9", Call::kConnect, {kPlc | 0xD2A9}, false, kClosed},
        FaultCase{"SetupS7Error", "fault setup s7-error 0x8500", Call::kConnect, {kPlc | 0x8500}, false, kClosed},
        FaultCase{"SetupWrongPduRef",
                  "fault setup wrong-pduref",
                  Call::kConnect,
                  {OSTREL_ERR_S7_PDU_REFERENCE},
                  false,
                  kClosed},
        FaultCase{"SetupTruncated", "fault setup truncated", Call::kConnect, {OSTREL_ERR_S7_MALFORMED}, false, kClosed},
        // Requests: transport and protocol errors close the connection.
        FaultCase{"BlockInfoCloseMidAnswer",
                  "fault blockinfo close-mid-answer",
                  Call::kBlockInfo,
                  {OSTREL_ERR_TCP_CLOSED},
                  false,
                  kClosed},
        FaultCase{"ClockCloseMidAnswer",
                  "fault clock close-mid-answer",
                  Call::kClock,
                  {OSTREL_ERR_TCP_CLOSED},
                  false,
                  kClosed},
        FaultCase{"BlockInfoTruncated",
                  "fault blockinfo truncated",
                  Call::kBlockInfo,
                  {OSTREL_ERR_S7_MALFORMED},
                  false,
                  kClosed},
        FaultCase{"ClockTruncated", "fault clock truncated", Call::kClock, {OSTREL_ERR_S7_MALFORMED}, false, kClosed},
        FaultCase{"BlockInfoOversized",
                  "fault blockinfo oversized",
                  Call::kBlockInfo,
                  {OSTREL_ERR_ISO_TOO_LARGE},
                  false,
                  kClosed},
        // 500 fits the confirmed TPDU size (1024) but not the negotiated PDU
        // (240): refused from its header, not waited for.
        FaultCase{"BlockInfoOversizedPastPdu",
                  "fault blockinfo oversized 500",
                  Call::kBlockInfo,
                  {OSTREL_ERR_ISO_TOO_LARGE},
                  false,
                  kClosed},
        // 200 is allowed, but only 111 bytes follow: the frame never completes.
        FaultCase{"BlockInfoOversizedNeverComplete",
                  "fault blockinfo oversized 200",
                  Call::kBlockInfo,
                  {OSTREL_ERR_TCP_TIMEOUT},
                  true,
                  kClosed},
        FaultCase{"BlockInfoWrongPduRef",
                  "fault blockinfo wrong-pduref",
                  Call::kBlockInfo,
                  {OSTREL_ERR_S7_PDU_REFERENCE},
                  false,
                  kClosed},
        FaultCase{"ClockWrongPduRef",
                  "fault clock wrong-pduref",
                  Call::kClock,
                  {OSTREL_ERR_S7_PDU_REFERENCE},
                  false,
                  kClosed},
        FaultCase{
            "ClockNotBcd", "clock raw 00191A08201159439124", Call::kClock, {OSTREL_ERR_S7_BAD_DATA}, false, kClosed},
        // 111 bytes at 30 ms and 43 bytes at 80 ms: far beyond the bound.
        FaultCase{"BlockInfoDribbleSlow",
                  "fault blockinfo dribble 30",
                  Call::kBlockInfo,
                  {OSTREL_ERR_TCP_TIMEOUT},
                  true,
                  kClosed},
        FaultCase{"ClockDribbleSlow", "fault clock dribble 80", Call::kClock, {OSTREL_ERR_TCP_TIMEOUT}, true, kClosed},
        // Errors the controller reports: the connection stays good.
        FaultCase{"ClockS7Error", "fault clock s7-error 0xDC01", Call::kClock, {kPlc | 0xDC01}, false, OSTREL_OK},
        FaultCase{"BlockInfoHeaderError",
                  "fault blockinfo header-error 0x8104",
                  Call::kBlockInfo,
                  {kPlc | 0x8104},
                  false,
                  OSTREL_OK},
        // 111 bytes at 5 ms: slow, but well within the default bound.
        FaultCase{"BlockInfoDribbleFast",
                  "fault blockinfo dribble 5",
                  Call::kBlockInfo,
                  {OSTREL_OK},
                  false,
                  OSTREL_OK,
                  2,
                  milliseconds(0)},
        // Bytes after a good answer are no answer to the next request: that
        // request finds no TPKT header and the connection is closed.
        FaultCase{"BlockInfoGarbageAfter",
                  "fault blockinfo garbage-after",
                  Call::kBlockInfo,
                  {OSTREL_OK},
                  false,
                  OSTREL_ERR_ISO_TPKT},
        FaultCase{
            "ClockGarbageAfter", "fault clock garbage-after 3", Call::kClock, {OSTREL_OK}, false, OSTREL_ERR_ISO_TPKT}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time budget -------------------------------------------------------------

// A budget set before a run: each wait ends at the smaller of its own bound
// and the budget's end, and names the budget when that came first. The rows
// set both bounds to `bound` (0: the default, 3000 ms).
struct BudgetCase {
    const char* name;
    const char* config;
    std::int32_t budget_ms;
    milliseconds bound;
    Call call;  // the call that meets the fault (after a good connect for requests)
    std::int32_t code;
    milliseconds ends_after;  // from the moment the budget was set
};

class TimeBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(TimeBudget, EveryWaitEndsAtTheSmallerBound) {
    const BudgetCase& c = GetParam();
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string(kFaultBase) + c.config + "\n"));
    ClientHandle client;
    if (c.bound.count() > 0) {
        ASSERT_TRUE(SetBounds(client, c.bound));
    }
    const std::string address = plc.Address();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Cli_SetTimeBudget(client.get(), c.budget_ms), OSTREL_OK);
    std::int32_t result = OSTREL_OK;
    if (c.call == Call::kConnect) {
        result = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
    } else {
        std::int32_t connected = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
        ASSERT_EQ(connected, OSTREL_OK) << DescribeCode(connected);
        // A request before the faulty one costs budget time too.
        BlockRecord record;
        ASSERT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_DB, 20, &record), OSTREL_OK);
        result = Request(client, c.call);
    }
    auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(result, c.code) << DescribeCode(result);
    EXPECT_GE(elapsed, c.ends_after - milliseconds(50));
    EXPECT_LE(elapsed, c.ends_after + kSlack);
    EXPECT_EQ(ConnectedFlag(client), 0);
    if (c.call != Call::kConnect) {
        EXPECT_EQ(Request(client, Call::kClock), OSTREL_ERR_CLOSED_BY_FAILURE | c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, TimeBudget,
    ::testing::Values(BudgetCase{"ShorterThanTheRequestBound", "fault clock silent", 400, milliseconds(800),
                                 Call::kClock, OSTREL_ERR_TIME_BUDGET, milliseconds(400)},
                      BudgetCase{"ShorterThanTheConnectBound", "fault setup silent", 300, milliseconds(800),
                                 Call::kConnect, OSTREL_ERR_TIME_BUDGET, milliseconds(300)},
                      BudgetCase{"ShorterThanAStreamOfEmptyFragments", "fault clock empty-fragments", 400,
                                 milliseconds(800), Call::kClock, OSTREL_ERR_TIME_BUDGET, milliseconds(400)},
                      // Against the default bounds too.
                      BudgetCase{"ShorterThanTheDefaultRequestBound", "fault clock silent", 1200, milliseconds(0),
                                 Call::kClock, OSTREL_ERR_TIME_BUDGET, milliseconds(1200)},
                      // A budget longer than the step's own bound leaves the bound in charge.
                      BudgetCase{"LongerThanTheRequestBound", "fault clock silent", 20000, kShortBound, Call::kClock,
                                 OSTREL_ERR_TCP_TIMEOUT, kShortBound},
                      BudgetCase{"LongerThanTheConnectBound", "fault connect silent", 20000, kShortBound,
                                 Call::kConnect, OSTREL_ERR_ISO_CONFIRM_TIMEOUT, kShortBound}),
    [](const auto& info) { return std::string(info.param.name); });

// A budget under a second that the answers fit into: every call succeeds, and
// the slow answer really took its time.
TEST(TimeBudget, SubSecondBudgetThatTheAnswersFitInto) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string(kFaultBase) + "fault clock dribble 4\n"));  // 43 bytes: about 170 ms
    ClientHandle client;
    const std::string address = plc.Address();
    ASSERT_EQ(Cli_SetTimeBudget(client.get(), 700), OSTREL_OK);
    std::int32_t result = Cli_ConnectTo(client.get(), address.c_str(), 0, 2);
    ASSERT_EQ(result, OSTREL_OK) << DescribeCode(result);
    TimedResult clock = Timed([&] { return Request(client, Call::kClock); });
    EXPECT_EQ(clock.code, OSTREL_OK) << DescribeCode(clock.code);
    EXPECT_GE(clock.elapsed, milliseconds(150));
    EXPECT_EQ(Request(client, Call::kBlockInfo), OSTREL_OK);
    EXPECT_EQ(ConnectedFlag(client), 1);
}

// A spent budget (zero or less) fails every call at once, before anything is
// sent; a new budget makes the client usable again.
TEST(TimeBudget, SpentBudgetSendsNothing) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(kFaultBase));
    ClientHandle client;
    const std::string address = plc.Address();
    for (std::int32_t spent : {0, -5}) {
        ASSERT_EQ(Cli_SetTimeBudget(client.get(), spent), OSTREL_OK);
        TimedResult connect = Timed([&] { return Cli_ConnectTo(client.get(), address.c_str(), 0, 2); });
        EXPECT_EQ(connect.code, OSTREL_ERR_TIME_BUDGET) << DescribeCode(connect.code);
        EXPECT_LE(connect.elapsed, kSlack);
        EXPECT_EQ(ConnectedFlag(client), 0);
    }
    EXPECT_EQ(plc.server().GetCounters().tcp_connections, 0);

    ASSERT_EQ(Cli_SetTimeBudget(client.get(), 10000), OSTREL_OK);
    ASSERT_EQ(Cli_ConnectTo(client.get(), address.c_str(), 0, 2), OSTREL_OK);
    ASSERT_EQ(Cli_SetTimeBudget(client.get(), 0), OSTREL_OK);
    EXPECT_EQ(Request(client, Call::kClock), OSTREL_ERR_TIME_BUDGET);
    EXPECT_EQ(ConnectedFlag(client), 0);
    EXPECT_EQ(Request(client, Call::kClock), OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_TIME_BUDGET);
    AwaitConnectionEnded(plc);
    EXPECT_EQ(plc.server().Requests().size(), 1u);  // the setup communication alone
}

}  // namespace
}  // namespace ostrel_sim_test
