// A block's image by upload (Cli_ReadBlockImage) against a scripted
// controller on loopback: the real S7-300 upload of SDB 0 and its refusal of
// OB 0 replayed frame by frame, then answers that do not add up. Every case
// checks which jobs the library sent, in order: the upload is ended (0x1F)
// whenever one was opened and the stream is still in step.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "ostrel.h"

namespace {

using namespace ostrel_test;

constexpr std::uint8_t kStart = 0x1D;
constexpr std::uint8_t kUpload = 0x1E;
constexpr std::uint8_t kEnd = 0x1F;

// The real SDB 0 image the S7-300 of capture U uploaded (the file's last image).
Bytes RealSdb0() {
    std::ifstream file(std::string(OSTREL_TEST_DATA_DIR) + "/real_block_images.txt");
    std::string line, last;
    while (std::getline(file, line))
        if (!line.empty() && line[0] != '#') last = line;
    return FromHex(last);
}

// Real answers of capture U (frames 18, 20, 22, 44) and their variations.
std::string StartAnswer(const std::string& length_digits) {
    Bytes parameter = {0x1D, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07, static_cast<std::uint8_t>(length_digits.size())};
    parameter.insert(parameter.end(), length_digits.begin(), length_digits.end());
    Bytes pdu = {0x32, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(parameter.size()),
                 0x00, 0x00, 0x00, 0x00};
    pdu.insert(pdu.end(), parameter.begin(), parameter.end());
    return ToHex(pdu);
}

std::string PartAnswer(const Bytes& bytes, bool more, std::size_t length_field = SIZE_MAX) {
    const std::size_t length = length_field == SIZE_MAX ? bytes.size() : length_field;
    const std::size_t data = 4 + bytes.size();
    Bytes pdu = {0x32,
                 0x03,
                 0x00,
                 0x00,
                 0x00,
                 0x00,
                 0x00,
                 0x02,
                 static_cast<std::uint8_t>(data >> 8),
                 static_cast<std::uint8_t>(data),
                 0x00,
                 0x00,
                 0x1E,
                 static_cast<std::uint8_t>(more ? 0x01 : 0x00),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length),
                 0x00,
                 0xFB};
    pdu.insert(pdu.end(), bytes.begin(), bytes.end());
    return ToHex(pdu);
}

constexpr const char* kEndAnswer =
    "320300000000000100000000"
    "1f";  // parameter 1F
constexpr const char* kRefusedOb0 =
    "32020000000000000000"
    "d20c";  // Ack, header error 0xD20C
// An Ack (ROSCTR 2) carrying the error in its header, as the real refusal.
std::string AckError(std::uint16_t code) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "32020000000000000000%04x", code);
    return hex;
}

// What the controller answers to the n-th job of a function ("" for none:
// it stays silent and reads on).
using Respond = std::function<std::string(std::uint8_t function, int nth)>;

// A controller that accepts the connection and answers each job as told,
// noting the function of every request.
class ScriptedUpload {
public:
    explicit ScriptedUpload(Respond respond)
        : respond_(std::move(respond)), plc_([this](PeerLink& link) { Serve(link); }) {}

    std::vector<std::uint8_t> Functions() {
        plc_.WaitForScripts();
        std::lock_guard lock(mutex_);
        return functions_;
    }
    std::vector<Bytes> Requests() {
        plc_.WaitForScripts();
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string Address() const { return plc_.Address(); }

private:
    void Serve(PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        std::map<std::uint8_t, int> counts;
        for (;;) {
            const Bytes request = link.ReadFrame();
            if (request.size() < 18 || request[5] != 0xF0) return;  // closed, or its DR
            const std::uint8_t function = request[17];
            {
                std::lock_guard lock(mutex_);
                functions_.push_back(function);
                requests_.push_back(S7Of(request));
            }
            const std::string answer = respond_(function, counts[function]++);
            if (!answer.empty()) link.Send(AnswerFor(request, answer));
        }
    }

    Respond respond_;
    std::mutex mutex_;
    std::vector<std::uint8_t> functions_;
    std::vector<Bytes> requests_;
    FakePlc plc_;
};

struct Read {
    std::int32_t code = 0;
    std::int32_t size = 0;
    Bytes image;
    std::int32_t connected = -1;
};

Read ReadImage(const std::string& address, std::int32_t type, std::int32_t number, std::int32_t capacity = 4096) {
    ClientHandle client;
    Read read;
    if (Cli_ConnectTo(client.get(), address.c_str(), 0, 2) != OSTREL_OK) return read;
    read.image.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 1), 0xEE);
    read.size = capacity;
    read.code = Cli_ReadBlockImage(client.get(), type, number, read.image.data(), &read.size);
    read.image.resize(read.code == OSTREL_OK ? static_cast<std::size_t>(read.size) : 0);
    Cli_GetConnected(client.get(), &read.connected);
    Cli_Disconnect(client.get());
    return read;
}

// The real upload: the requests as the real client sent them (frames 17, 19,
// 21, with the library's own PDU references), the image as it came.
TEST(UploadLoopback, RealSdb0UploadReplayed) {
    const Bytes sdb0 = RealSdb0();
    ASSERT_EQ(sdb0.size(), 216u);
    ScriptedUpload plc([&](std::uint8_t function, int) -> std::string {
        if (function == kStart) return StartAnswer("0000216");
        if (function == kUpload) return PartAnswer(sdb0, false);
        if (function == kEnd) return kEndAnswer;
        return "";
    });
    const Read read = ReadImage(plc.Address(), OSTREL_BLOCK_SDB, 0);
    ASSERT_EQ(read.code, OSTREL_OK);
    EXPECT_EQ(read.size, 216);
    EXPECT_EQ(read.image, sdb0);
    EXPECT_EQ(read.connected, 1);
    const std::vector<Bytes> requests = plc.Requests();
    ASSERT_EQ(requests.size(), 3u);
    auto without_reference = [](Bytes pdu) {
        pdu[4] = pdu[5] = 0;
        return ToHex(pdu);
    };
    EXPECT_EQ(without_reference(requests[0]),
              "320100000000001200001d0000000000000009"
              "5f30423030303030" /* _0B00000 */ "41" /* A */);
    EXPECT_EQ(without_reference(requests[1]), "320100000000000800001e00000000000007");
    EXPECT_EQ(without_reference(requests[2]), "320100000000000800001f00000000000007");
    // Each job its own PDU reference, counting up.
    EXPECT_EQ(requests[1][5], requests[0][5] + 1);
    EXPECT_EQ(requests[2][5], requests[1][5] + 1);
}

// The real refusal of OB 0: an Ack with the error in its header. No upload
// was opened, so none is ended; the connection stays.
TEST(UploadLoopback, RealRefusalOfOb0) {
    ScriptedUpload plc(
        [&](std::uint8_t function, int) -> std::string { return function == kStart ? kRefusedOb0 : ""; });
    const Read read = ReadImage(plc.Address(), OSTREL_BLOCK_OB, 0);
    EXPECT_EQ(read.code, OSTREL_ERR_PLC | 0xD20C);
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(read.connected, 1);
    EXPECT_EQ(plc.Functions(), (std::vector<std::uint8_t>{kStart}));
}

// Answers that do not add up, and refusals in the middle: the code, the jobs
// the library sent, and whether it kept the connection.
TEST(UploadLoopback, InconsistentAnswersAndRefusalsEndTheUpload) {
    const Bytes sdb0 = RealSdb0();
    Bytes longer_field = sdb0;
    longer_field[11] = 0xD9;  // the header says 217
    Bytes other_block = sdb0;
    other_block[7] = 1;  // SDB 1
    const Bytes first(sdb0.begin(), sdb0.begin() + 100);
    const Bytes rest(sdb0.begin() + 100, sdb0.end());
    // Each row says what differs from a whole upload of SDB 0 (216 bytes
    // announced, the end job answered, room for 4096 bytes) and what follows.
    struct Case {
        const char* what;
        std::string announced = "0000216";
        std::vector<std::string> parts = {};  // the answers to the upload jobs, in order
        std::string end_answer = kEndAnswer;
        std::int32_t capacity = 4096;
        std::int32_t code;
        std::vector<std::uint8_t> functions;
        bool stays;
        std::int32_t size;  // *size afterwards
    };
    const std::vector<Case> cases = {
        {.what = "two parts",
         .parts = {PartAnswer(first, true), PartAnswer(rest, false)},
         .code = OSTREL_OK,
         .functions = {kStart, kUpload, kUpload, kEnd},
         .stays = true,
         .size = 216},
        {.what = "parts short of the announced length",
         .parts = {PartAnswer(first, false)},
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "parts beyond the announced length",
         .announced = "0000100",
         .parts = {PartAnswer(sdb0, false)},
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "more said after the whole length",
         .parts = {PartAnswer(sdb0, true)},
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "more said without bytes",
         .parts = {PartAnswer({}, true)},
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "header length field differs",
         .parts = {PartAnswer(longer_field, false)},
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "image of another block",
         .parts = {PartAnswer(other_block, false)},
         .code = OSTREL_ERR_S7_WRONG_BLOCK,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "length not digits",
         .announced = "00002x6",
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kEnd},
         .stays = false,
         .size = 0},
        {.what = "length above the limit",
         .announced = "0262145",
         .code = OSTREL_ERR_S7_BAD_IMAGE,
         .functions = {kStart, kEnd},
         .stays = false,
         .size = 0},
        {.what = "does not fit the buffer",
         .capacity = 215,
         .code = OSTREL_ERR_BUFFER_TOO_SMALL,
         .functions = {kStart, kEnd},
         .stays = true,
         .size = 216},
        {.what = "part refused",
         .parts = {AckError(0xD2A4)},
         .code = OSTREL_ERR_PLC | 0xD2A4,
         .functions = {kStart, kUpload, kEnd},
         .stays = true,
         .size = 0},
        {.what = "end upload refused",
         .parts = {PartAnswer(sdb0, false)},
         .end_answer = AckError(0x8401),
         .code = OSTREL_ERR_PLC | 0x8401,
         .functions = {kStart, kUpload, kEnd},
         .stays = false,
         .size = 0},
        {.what = "part with a wrong length field",
         .parts = {PartAnswer(sdb0, false, 215)},
         .code = OSTREL_ERR_S7_MALFORMED,
         .functions = {kStart, kUpload},
         .stays = false,
         .size = 0},
        {.what = "part of another function",
         .parts = {kEndAnswer},
         .code = OSTREL_ERR_S7_UNEXPECTED,
         .functions = {kStart, kUpload},
         .stays = false,
         .size = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedUpload plc([&](std::uint8_t function, int nth) -> std::string {
            if (function == kStart) return StartAnswer(c.announced);
            if (function == kUpload)
                return static_cast<std::size_t>(nth) < c.parts.size() ? c.parts[static_cast<std::size_t>(nth)] : "";
            if (function == kEnd) return c.end_answer;
            return "";
        });
        const Read read = ReadImage(plc.Address(), OSTREL_BLOCK_SDB, 0, c.capacity);
        EXPECT_EQ(read.code, c.code);
        EXPECT_EQ(read.size, c.size);
        EXPECT_EQ(read.connected, c.stays ? 1 : 0);
        if (c.code == OSTREL_OK) {
            EXPECT_EQ(read.image, sdb0);
        }
        EXPECT_EQ(plc.Functions(), c.functions);
        // The upload is ended with the ID its start gave.
        const std::vector<Bytes> requests = plc.Requests();
        if (!requests.empty() && requests.back()[10] == kEnd) {
            EXPECT_EQ(ToHex(Bytes(requests.back().end() - 4, requests.back().end())), "00000007");
        }
    }
}

// The exchange trace shows every job and answer of an upload in order, and
// after a refused part the end upload that follows it: each PDU as it went
// out (the controller's copy) or came in (the script's answer).
TEST(UploadLoopback, ExchangeTraceShowsEveryJobAndAnswerAfterARefusedPart) {
    const Bytes sdb0 = RealSdb0();
    const Bytes first(sdb0.begin(), sdb0.begin() + 100);
    ScriptedUpload plc([&](std::uint8_t function, int nth) -> std::string {
        if (function == kStart) return StartAnswer("0000216");
        if (function == kUpload) return nth == 0 ? PartAnswer(first, true) : AckError(0xD2A4);
        if (function == kEnd) return kEndAnswer;
        return "";
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    struct Traced {
        int direction;
        Bytes pdu;
    };
    std::vector<Traced> traced;
    auto record = [](void* context, int direction, const unsigned char* pdu, int size) {
        static_cast<std::vector<Traced>*>(context)->push_back({direction, Bytes(pdu, pdu + size)});
    };
    ASSERT_EQ(Cli_SetExchangeTrace(client.get(), record, &traced), OSTREL_OK);
    Bytes image(4096);
    std::int32_t size = 4096;
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_SDB, 0, image.data(), &size), OSTREL_ERR_PLC | 0xD2A4);
    const std::vector<Bytes> requests = plc.Requests();
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(traced.size(), 8u);
    const std::string answers[] = {StartAnswer("0000216"), PartAnswer(first, true), AckError(0xD2A4), kEndAnswer};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i));
        EXPECT_EQ(traced[2 * i].direction, OSTREL_TRACE_SENT);
        EXPECT_EQ(traced[2 * i].pdu, requests[i]);
        EXPECT_EQ(traced[2 * i + 1].direction, OSTREL_TRACE_RECEIVED);
        // The answer as sent: the script's bytes with the request's PDU reference.
        Bytes answer = FromHex(answers[i]);
        answer[4] = requests[i][4];
        answer[5] = requests[i][5];
        EXPECT_EQ(traced[2 * i + 1].pdu, answer);
    }
    EXPECT_EQ(plc.Functions(), (std::vector<std::uint8_t>{kStart, kUpload, kUpload, kEnd}));
    // Switched off, the next call hands over nothing.
    ASSERT_EQ(Cli_SetExchangeTrace(client.get(), nullptr, nullptr), OSTREL_OK);
    PlcTime time{};
    Cli_GetPlcDateTime(client.get(), &time);
    EXPECT_EQ(traced.size(), 8u);
    EXPECT_EQ(Cli_SetExchangeTrace(0, record, &traced), OSTREL_ERR_INVALID_HANDLE);
}

// A controller that keeps saying "more" with one byte a part is stopped at
// the parts limit, not only by the bound.
TEST(UploadLoopback, PartsAreBounded) {
    ScriptedUpload plc([&](std::uint8_t function, int) -> std::string {
        if (function == kStart) return StartAnswer("0262144");
        if (function == kUpload) return PartAnswer({0x70}, true);
        if (function == kEnd) return kEndAnswer;
        return "";
    });
    const Read read = ReadImage(plc.Address(), OSTREL_BLOCK_SDB, 0, OSTREL_BLOCK_IMAGE_MAX_SIZE);
    EXPECT_EQ(read.code, OSTREL_ERR_S7_BAD_IMAGE);
    const std::vector<std::uint8_t> functions = plc.Functions();
    ASSERT_EQ(functions.size(), 2u + OSTREL_BLOCK_IMAGE_MAX_PARTS);
    EXPECT_EQ(functions.back(), kEnd);
}

// Arguments are checked before anything is sent.
TEST(UploadLoopback, ArgumentErrorsSendNothing) {
    ScriptedUpload plc([&](std::uint8_t, int) -> std::string { return ""; });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
    std::uint8_t image[300];
    std::int32_t size = sizeof image;
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), 'X', 1, image, &size), OSTREL_ERR_INVALID_BLOCK_TYPE);
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 65536, image, &size), OSTREL_ERR_INVALID_BLOCK_NUMBER);
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 1, nullptr, &size), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ReadBlockImage(client.get(), OSTREL_BLOCK_DB, 1, image, nullptr), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_ReadBlockImage(0, OSTREL_BLOCK_DB, 1, image, &size), OSTREL_ERR_INVALID_HANDLE);
    Cli_Disconnect(client.get());
    EXPECT_TRUE(plc.Functions().empty());
}

}  // namespace
