// A block's image by upload through libostrel.so against plcsim on
// loopback: the real images served from their fields come back byte for
// byte, long images in parts of the PDU less 18 bytes, refusals per block,
// by protection level and for a second upload, a header-only image, a DB
// whose data moves, a body changed under an unchanged header, and the
// bounds. Every upload opened is ended (the simulator counts).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "hex.h"
#include "plcsim/config.h"
#include "plcsim/frames.h"
#include "plcsim/uploads.h"
#include "simulated_plc.h"

namespace ostrel_sim_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
    std::int32_t code = -100;
    Bytes bytes;
};

Image ReadImage(const ClientHandle& client, std::int32_t type, std::int32_t number, std::int32_t capacity = 65536) {
    Image image;
    image.bytes.assign(static_cast<std::size_t>(capacity), 0);
    std::int32_t size = capacity;
    image.code = Cli_ReadBlockImage(client.get(), type, number, image.bytes.data(), &size);
    image.bytes.resize(static_cast<std::size_t>(size));
    return image;
}

// Starts the simulator with config and connects client to it.
::testing::AssertionResult StartAndConnect(SimulatedPlc& plc, std::string_view config, const ClientHandle& client) {
    if (::testing::AssertionResult started = plc.Start(config); !started) return started;
    const std::int32_t code = Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2);
    if (code != OSTREL_OK) return ::testing::AssertionFailure() << "connecting: " << DescribeCode(code);
    return ::testing::AssertionSuccess();
}

std::size_t UploadParts(SimulatedPlc& plc) {
    std::size_t parts = 0;
    for (const plcsim::RequestRecord& r : plc.server().Requests())
        if (r.kind == plcsim::RequestKind::Upload) ++parts;
    return parts;
}

// Every upload the simulator started was ended, and none was refused as a
// second one.
void ExpectEveryUploadEnded(SimulatedPlc& plc) {
    const plcsim::Counters counters = plc.server().GetCounters();
    EXPECT_EQ(counters.uploads_started, counters.uploads_ended);
    EXPECT_EQ(counters.uploads_refused_busy, 0);
}

// ---- The real images, served from their own fields ---------------------------

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
std::uint16_t U16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// "YYYY-MM-DD HH:MM:SS.mmm" of an S7 timestamp: ms since midnight, days since 1984.
std::string Timestamp(const Bytes& b, std::size_t at) {
    const std::uint32_t ms = U32(b, at);
    long z = U16(b, at + 4) + 719468L + 5113L;  // days since 0000-03-01 (1984-01-01 is day 5113 of 1970's count)
    const long era = z / 146097, doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02u:%02u:%02u.%03u", year, month, day, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string Text(const Bytes& b, std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < at + 8 && b[i] != 0; ++i) text += static_cast<char>(b[i]);
    return text;
}

// A "block" line that gives every field of a real image.
std::string BlockLine(const Bytes& image) {
    const std::size_t t = image.size() - 36;  // the trailer
    std::ostringstream line;
    line << "block " << int{image[5]} << " " << U16(image, 6) << " byte8=" << int{image[2]}
         << " flags=" << int{image[3]} << " lang=" << int{image[4]} << " load=" << U32(image, 8)
         << " security=" << U32(image, 12) << " code-date=" << Timestamp(image, 16)
         << " intf-date=" << Timestamp(image, 22) << " sbb=" << U16(image, 28) << " add=" << U16(image, 30)
         << " local=" << U16(image, 32) << " mc7=" << U16(image, 34);
    for (auto [name, offset] : {std::pair<const char*, std::size_t>{"author", 0}, {"family", 8}, {"header", 16}})
        if (!Text(image, t + offset).empty()) line << " " << name << "=\"" << Text(image, t + offset) << "\"";
    line << " version=" << int{image[t + 24]} << " checksum=" << U16(image, t + 26)
         << " reserved1=" << U32(image, t + 28) << " reserved2=" << U32(image, t + 32)
         << " body=" << vondrik::test::ToHex(Bytes(image.begin() + 36, image.begin() + static_cast<long>(t)));
    return line.str();
}

std::vector<Bytes> RealImages() {
    std::ifstream file(std::string(OSTREL_TEST_DATA_DIR) + "/real_block_images.txt");
    std::vector<Bytes> images;
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') images.push_back(vondrik::test::FromHex(line));
    return images;
}

TEST(UploadAgainstSimulator, RealImagesComeBackByteForByte) {
    const std::vector<Bytes> images = RealImages();
    ASSERT_EQ(images.size(), 11u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Bytes& real = images[i];
        SCOPED_TRACE("image " + std::to_string(i) + ": " + BlockLine(real).substr(0, 60));
        SimulatedPlc plc;
        ClientHandle client;
        ASSERT_TRUE(StartAndConnect(plc, BlockLine(real), client));
        BlockRecordEx info;
        const std::int32_t type = real[5] == 0x08 ? OSTREL_BLOCK_OB : 'A' + real[5] - 0x0A;
        ASSERT_EQ(Cli_GetAgBlockInfoEx(client.get(), type, U16(real, 6), &info), OSTREL_OK);
        // The block information's load size is the capacity the image needs.
        const Image image = ReadImage(client, type, U16(real, 6), info.info.load_size);
        ASSERT_EQ(image.code, OSTREL_OK) << DescribeCode(image.code);
        EXPECT_EQ(image.bytes, real);
        // 222 bytes a part at PDU 240: a part more for every 222 bytes begun.
        EXPECT_EQ(UploadParts(plc), (real.size() + 221) / 222);
        ExpectEveryUploadEnded(plc);
    }
}

// ---- Parts, the simulator's image, bounds --------------------------------------

constexpr const char* kProgram =
    "block OB 1 lang=3 mc7=212 sbb=28 add=20 local=26 load=332 checksum=0x5935 version=0x01\n"
    "block FB 49 mc7=10414 load=10486 security=3 author=SIEMENS\n"
    "block FB 50 mc7=372 load=444\n"
    "block DB 5 mc7=40 sbb=12 load=124 data=moving\n"
    "block DB 6 mc7=40 sbb=12 load=124\n"
    "block FC 12 mc7=100 load=172 body-seed=1\n"
    "block FC 13 mc7=100 load=172 image=header-only\n"
    "block FC 14 mc7=100 load=172 upload-error=0xD2A4\n";

TEST(UploadAgainstSimulator, LongImageInPartsOfThePduLess18) {
    for (int pdu : {240, 480}) {
        SCOPED_TRACE("PDU " + std::to_string(pdu));
        const std::string text = "pdu " + std::to_string(pdu) + "\n" + kProgram;
        SimulatedPlc plc;
        ClientHandle client;
        ASSERT_TRUE(StartAndConnect(plc, text, client));
        const Image image = ReadImage(client, OSTREL_BLOCK_FB, 49);
        ASSERT_EQ(image.code, OSTREL_OK) << DescribeCode(image.code);
        ASSERT_EQ(image.bytes.size(), 10486u);
        std::istringstream in(text);
        std::string error;
        const std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
        ASSERT_TRUE(config) << error;
        const plcsim::BlockInfo* fb49 = plcsim::FindBlock(*config, 0x0E, 49);
        EXPECT_EQ(image.bytes, plcsim::EncodeBlockImage(*fb49, 0));
        // Header and trailer as in the block information.
        const Bytes info = plcsim::EncodeBlockInfoPayload(*fb49);
        EXPECT_EQ(Bytes(image.bytes.begin(), image.bytes.begin() + 36), Bytes(info.begin() + 6, info.begin() + 42));
        EXPECT_EQ(Bytes(image.bytes.end() - 36, image.bytes.end()), Bytes(info.end() - 36, info.end()));
        const std::size_t part = static_cast<std::size_t>(pdu) - 18;
        EXPECT_EQ(UploadParts(plc), (10486 + part - 1) / part);
        BlockImageLayout layout;
        ASSERT_EQ(Cli_GetBlockImageLayout(image.bytes.data(), 10486, &layout), OSTREL_OK);
        EXPECT_EQ(layout.code_length, 10414);
        // Exactly two full parts at PDU 240 (one at 480): not a byte less a part.
        const Image two_parts = ReadImage(client, OSTREL_BLOCK_FB, 50);
        ASSERT_EQ(two_parts.code, OSTREL_OK);
        EXPECT_EQ(two_parts.bytes.size(), 444u);
        EXPECT_EQ(UploadParts(plc), (10486 + part - 1) / part + (pdu == 240 ? 2 : 1));
        ExpectEveryUploadEnded(plc);
        // One upload open at a time on the connection.
        EXPECT_EQ(plc.server().MaxOpenRequests(), 1);
    }
}

// The exchange trace of an upload in many parts: start upload, each upload
// and the end upload, each request followed by its answer, the answers'
// data the image itself; a refused start upload shows its request and the
// refusal. Nothing is traced once it is switched off.
TEST(UploadAgainstSimulator, ExchangeTraceShowsEveryJobAndAnswerInOrder) {
    SimulatedPlc plc;
    ClientHandle client;
    ASSERT_TRUE(StartAndConnect(plc, kProgram, client));
    struct Traced {
        int direction;
        Bytes pdu;
    };
    std::vector<Traced> traced;
    auto record = [](void* context, int direction, const unsigned char* pdu, int size) {
        static_cast<std::vector<Traced>*>(context)->push_back({direction, Bytes(pdu, pdu + size)});
    };
    ASSERT_EQ(Cli_SetExchangeTrace(client.get(), record, &traced), OSTREL_OK);
    const Image image = ReadImage(client, OSTREL_BLOCK_FB, 49);
    ASSERT_EQ(image.code, OSTREL_OK) << DescribeCode(image.code);
    const std::size_t parts = UploadParts(plc);
    ASSERT_GT(parts, 2u);
    ASSERT_EQ(traced.size(), 2 * (parts + 2));
    Bytes joined;
    for (std::size_t i = 0; i < traced.size(); ++i) {
        SCOPED_TRACE("PDU " + std::to_string(i));
        const Traced& t = traced[i];
        const std::uint8_t function = i < 2 ? 0x1D : i + 2 < traced.size() ? 0x1E : 0x1F;
        const bool sent = i % 2 == 0;
        EXPECT_EQ(t.direction, sent ? OSTREL_TRACE_SENT : OSTREL_TRACE_RECEIVED);
        ASSERT_GE(t.pdu.size(), sent ? 11u : 13u);
        EXPECT_EQ(t.pdu[1], sent ? 0x01 : 0x03);  // job, Ack_Data
        EXPECT_EQ(t.pdu[sent ? 10 : 12], function);
        if (!sent) {
            EXPECT_EQ(t.pdu[4], traced[i - 1].pdu[4]);  // the answer to the request before it
            EXPECT_EQ(t.pdu[5], traced[i - 1].pdu[5]);
            if (function == 0x1E) joined.insert(joined.end(), t.pdu.begin() + 18, t.pdu.end());
        }
    }
    EXPECT_EQ(joined, image.bytes);

    traced.clear();
    EXPECT_EQ(ReadImage(client, OSTREL_BLOCK_FC, 14).code, OSTREL_ERR_PLC | 0xD2A4);
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0].pdu[10], 0x1D);
    ASSERT_GE(traced[1].pdu.size(), 12u);
    EXPECT_EQ(traced[1].pdu[1], 0x02);  // an Ack with the error in its header
    EXPECT_EQ(traced[1].pdu[10], 0xD2);
    EXPECT_EQ(traced[1].pdu[11], 0xA4);

    ASSERT_EQ(Cli_SetExchangeTrace(client.get(), nullptr, nullptr), OSTREL_OK);
    traced.clear();
    EXPECT_EQ(ReadImage(client, OSTREL_BLOCK_FB, 49).code, OSTREL_OK);
    EXPECT_TRUE(traced.empty());
    ExpectEveryUploadEnded(plc);
}

TEST(UploadAgainstSimulator, RefusalsKeepTheConnection) {
    struct Case {
        const char* what;
        std::string config;
        std::int32_t type;
        std::int32_t number;
        std::int32_t code;
    };
    const Case cases[] = {
        {"an OB the CPU does not have", "", OSTREL_BLOCK_OB, 7, OSTREL_ERR_PLC | 0xD20C},
        {"an FC it does not have", "", OSTREL_BLOCK_FC, 9, OSTREL_ERR_PLC | 0xD209},
        {"a block refused", "", OSTREL_BLOCK_FC, 14, OSTREL_ERR_PLC | 0xD2A4},
        {"protection level 3", "protection key=3 valid=3\n", OSTREL_BLOCK_OB, 1, OSTREL_ERR_PLC | 0xD241},
        {"protection level 3, another code", "protection valid=3\nupload-protection-error 0x8703\n", OSTREL_BLOCK_FC,
         12, OSTREL_ERR_PLC | 0x8703},
        {"another upload open", "fault upload s7-error 0x8304\n", OSTREL_BLOCK_FC, 12, OSTREL_ERR_PLC_UPLOAD_BUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedPlc plc;
        ClientHandle client;
        ASSERT_TRUE(StartAndConnect(plc, c.config + kProgram, client));
        const Image image = ReadImage(client, c.type, c.number);
        EXPECT_EQ(image.code, c.code) << DescribeCode(image.code);
        EXPECT_TRUE(image.bytes.empty());
        EXPECT_EQ(ConnectedFlag(client), 1);
        BlockRecord record;
        EXPECT_EQ(Cli_GetAgBlockInfo(client.get(), OSTREL_BLOCK_OB, 1, &record), OSTREL_OK);
        EXPECT_EQ(plc.server().GetCounters().uploads_started, 0);
    }
    EXPECT_NE(ErrorText(OSTREL_ERR_PLC_UPLOAD_BUSY).find("No further parallel upload possible"), std::string::npos);
}

TEST(UploadAgainstSimulator, HeaderOnlyImageIsABodyWithheld) {
    SimulatedPlc plc;
    ClientHandle client;
    ASSERT_TRUE(StartAndConnect(plc, kProgram, client));
    const Image image = ReadImage(client, OSTREL_BLOCK_FC, 13);
    ASSERT_EQ(image.code, OSTREL_OK) << DescribeCode(image.code);
    ASSERT_EQ(image.bytes.size(), 72u);
    BlockImageLayout layout;
    ASSERT_EQ(Cli_GetBlockImageLayout(image.bytes.data(), 72, &layout), OSTREL_OK);
    EXPECT_EQ(layout.body_withheld, 1);
    EXPECT_EQ(layout.body_length, 0);
    ExpectEveryUploadEnded(plc);
}

// The data of a DB that moves between two uploads, its interface not; a DB
// without moving data twice the same.
TEST(UploadAgainstSimulator, MovingDataChangesOnlyTheDataPart) {
    SimulatedPlc plc;
    ClientHandle client;
    ASSERT_TRUE(StartAndConnect(plc, kProgram, client));
    const Image first = ReadImage(client, OSTREL_BLOCK_DB, 5);
    const Image second = ReadImage(client, OSTREL_BLOCK_DB, 5);
    ASSERT_EQ(first.code, OSTREL_OK);
    ASSERT_EQ(second.code, OSTREL_OK);
    ASSERT_EQ(first.bytes.size(), 124u);
    ASSERT_EQ(second.bytes.size(), 124u);
    auto part = [](const Bytes& b, std::size_t from, std::size_t to) {
        return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
    };
    EXPECT_EQ(part(first.bytes, 0, 36), part(second.bytes, 0, 36));      // header
    EXPECT_NE(part(first.bytes, 36, 76), part(second.bytes, 36, 76));    // data
    EXPECT_EQ(part(first.bytes, 76, 124), part(second.bytes, 76, 124));  // interface, trailer
    EXPECT_EQ(ReadImage(client, OSTREL_BLOCK_DB, 6).bytes, ReadImage(client, OSTREL_BLOCK_DB, 6).bytes);
    ExpectEveryUploadEnded(plc);
}

// Another body under the same header (another seed), as a tool that keeps
// the header would leave it: only an upload sees it.
TEST(UploadAgainstSimulator, BodyChangedUnderAnUnchangedHeader) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(kProgram));
    auto read_fc12 = [&](BlockRecordEx& info) {
        ClientHandle client;
        EXPECT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
        EXPECT_EQ(Cli_GetAgBlockInfoEx(client.get(), OSTREL_BLOCK_FC, 12, &info), OSTREL_OK);
        return ReadImage(client, OSTREL_BLOCK_FC, 12);
    };
    BlockRecordEx before_info, after_info;
    const Image before = read_fc12(before_info);
    std::string text = kProgram;
    text.replace(text.find("body-seed=1"), 11, "body-seed=2");
    std::istringstream in(text);
    std::string error;
    std::optional<plcsim::Config> changed = plcsim::ParseConfig(in, error);
    ASSERT_TRUE(changed) << error;
    plc.server().SetConfig(*changed);
    const Image after = read_fc12(after_info);
    ASSERT_EQ(before.code, OSTREL_OK);
    ASSERT_EQ(after.code, OSTREL_OK);
    EXPECT_EQ(std::memcmp(&before_info, &after_info, sizeof before_info), 0);
    ASSERT_EQ(before.bytes.size(), after.bytes.size());
    EXPECT_EQ(Bytes(before.bytes.begin(), before.bytes.begin() + 36),
              Bytes(after.bytes.begin(), after.bytes.begin() + 36));
    EXPECT_EQ(Bytes(before.bytes.end() - 36, before.bytes.end()), Bytes(after.bytes.end() - 36, after.bytes.end()));
    EXPECT_NE(before.bytes, after.bytes);
}

TEST(UploadAgainstSimulator, BufferTooSmallSaysTheSizeAndEndsTheUpload) {
    SimulatedPlc plc;
    ClientHandle client;
    ASSERT_TRUE(StartAndConnect(plc, kProgram, client));
    std::vector<std::uint8_t> buffer(100);
    std::int32_t size = static_cast<std::int32_t>(buffer.size());
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_OB, 1, buffer.data(), &size), OSTREL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 332);
    EXPECT_EQ(UploadParts(plc), 0u);
    ExpectEveryUploadEnded(plc);
    buffer.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_OB, 1, buffer.data(), &size), OSTREL_OK);
    EXPECT_EQ(size, 332);
    ExpectEveryUploadEnded(plc);
    EXPECT_EQ(plc.server().GetCounters().uploads_started, 2);
}

// A part that never comes: the request bound ends the call and the
// connection; a spent time budget sends nothing.
TEST(UploadAgainstSimulator, BoundedByTheRequestBoundAndTheBudget) {
    SimulatedPlc plc;
    ASSERT_TRUE(plc.Start(std::string("fault upload silent\n") + kProgram));
    ClientHandle client;
    ASSERT_TRUE(SetBounds(client, kShortBound));
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::vector<std::uint8_t> buffer(400);
    std::int32_t size = 400;
    const TimedResult timed =
        Timed([&] { return Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_OB, 1, buffer.data(), &size); });
    EXPECT_EQ(timed.code, OSTREL_ERR_TCP_TIMEOUT);
    EXPECT_GE(timed.elapsed, kShortBound);
    EXPECT_LT(timed.elapsed, kShortBound + kSlack);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ConnectedFlag(client), 0);

    ClientHandle budgeted;
    ASSERT_EQ(Cli_ConnectTo(budgeted.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    ASSERT_EQ(Cli_SetTimeBudget(budgeted.get(), 0), OSTREL_OK);
    size = 400;
    EXPECT_EQ(Cli_ReadBlockImage(budgeted.get(), OSTREL_BLOCK_OB, 1, buffer.data(), &size), OSTREL_ERR_TIME_BUDGET);
}

}  // namespace
}  // namespace ostrel_sim_test
