// Every real S7-300 exchange in data/real_answers.tsv (extracted from public
// captures, see extract_real_answers.py) replayed through the C API over
// loopback: the request the library sends must match the real one, and the
// record, clock or code it returns must match the independent decode.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "ostrel.h"

namespace {

using namespace ostrel_test;

struct Row {
    std::vector<std::string> fields;
    const std::string &operator[](std::size_t i) const { return fields.at(i); }
};

std::vector<Row> LoadRows(const std::string &kind) {
    std::ifstream file(std::string(OSTREL_TEST_DATA_DIR) + "/real_answers.tsv");
    EXPECT_TRUE(file.good());
    std::vector<Row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row row;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            row.fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (row[0] == kind) rows.push_back(row);
    }
    return rows;
}

int32_t Number(const std::string &text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 0)); }

// A request as the library must send it: the real one with the PDU reference
// cleared and the filesystem letter 'A' (older captures asked with 'B').
std::string ExpectedRequest(const std::string &real_hex, bool block_info) {
    Bytes s7 = FromHex(real_hex);
    s7[4] = s7[5] = 0;
    if (block_info) s7.back() = 'A';
    return ToHex(s7);
}

std::string SentRequest(const Bytes &frame) {
    Bytes s7 = S7Of(frame);
    if (s7.size() >= 6) s7[4] = s7[5] = 0;
    return ToHex(s7);
}

// Block info, read clock and error answers, all over one connection.
TEST(RealCaptures, EveryBlockInfoClockAndErrorAnswer) {
    std::vector<Row> exchanges = LoadRows("blockinfo");
    std::vector<Row> clocks = LoadRows("clock");
    ASSERT_EQ(exchanges.size(), 51u);  // 48 answers with a record, 3 errors
    ASSERT_EQ(clocks.size(), 6u);
    exchanges.insert(exchanges.end(), clocks.begin(), clocks.end());

    std::vector<Bytes> sent;
    FakePlc plc([&](PeerLink &link) {
        if (!AcceptS7Connection(link)) return;
        for (const Row &row : exchanges) {
            Bytes request = link.ReadFrame();
            if (request.empty()) return;
            sent.push_back(request);
            link.Send(AnswerFor(request, row[3]));
        }
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);

    for (const Row &row : exchanges) {
        SCOPED_TRACE(row[1]);
        int32_t expected_code = Number(row[4]);
        if (row[0] == "clock") {
            PlcTime time;
            ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), expected_code);
            const int32_t got[] = {time.sec, time.min, time.hour, time.mday, time.mon,
                                   time.year, time.wday, time.yday, time.isdst};
            for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(got[i], Number(row[5 + i])) << "PlcTime field " << i;
            continue;
        }
        BlockRecord record;
        ASSERT_EQ(Cli_GetAgBlockInfo(client.get(), row[5][0], Number(row[6]), &record), expected_code);
        if (expected_code != OSTREL_OK) {
            const BlockRecord zero{};
            EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
            continue;
        }
        const int32_t numbers[] = {record.block_type, record.block_number, record.language, record.flags,
                                   record.mc7_size,   record.load_size,    record.local_data, record.sbb_length,
                                   record.checksum,   record.version};
        const char *names[] = {"block_type", "block_number", "language", "flags", "mc7_size",
                               "load_size",  "local_data",   "sbb_length", "checksum", "version"};
        for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(numbers[i], Number(row[7 + i])) << names[i];
        EXPECT_EQ(std::string(record.code_date), row[17]);
        EXPECT_EQ(std::string(record.intf_date), row[18]);
        EXPECT_EQ(std::string(record.author), row[19]);
        EXPECT_EQ(std::string(record.family), row[20]);
        EXPECT_EQ(std::string(record.header), row[21]);
    }
    int32_t connected = 0;
    Cli_GetConnected(client.get(), &connected);
    EXPECT_EQ(connected, 1);  // controller errors left the connection up
    Cli_Disconnect(client.get());
    plc.WaitForScripts();

    ASSERT_EQ(sent.size(), exchanges.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(SentRequest(sent[i]), ExpectedRequest(exchanges[i][2], exchanges[i][0] == "blockinfo"))
            << exchanges[i][1];
}

// Every real connection confirm and setup answer: the S7-300 grants PDU 240.
TEST(RealCaptures, EveryConnectionSetUp) {
    std::map<std::string, std::vector<Bytes>> frames_by_capture;
    for (const Row &row : LoadRows("frame"))
        frames_by_capture[row[1].substr(0, row[1].find(':'))].push_back(FromHex(row[2]));
    ASSERT_GE(frames_by_capture.size(), 7u);

    for (const auto &[capture, frames] : frames_by_capture) {
        SCOPED_TRACE(capture);
        std::string confirm_hex = "0300001611d0000a000300c0010ac1020100c2020102";
        Bytes real_job, real_ack;
        for (const Bytes &frame : frames) {
            if (frame.size() > 5 && frame[5] == 0xD0) confirm_hex = ToHex(frame);
            if (frame.size() > 8 && frame[7] == 0x32 && frame[8] == 0x01) real_job = frame;
            if (frame.size() > 8 && frame[7] == 0x32 && frame[8] == 0x03) real_ack = frame;
        }
        ASSERT_FALSE(real_ack.empty());
        Bytes job;
        FakePlc plc([&](PeerLink &link) {
            link.Send(ConfirmFor(link.ReadFrame(), confirm_hex));
            job = link.ReadFrame();
            link.Send(AnswerFor(job, ToHex(S7Of(real_ack))));
            link.WaitForClientClose();
        });
        ClientHandle client;
        ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);
        int32_t requested = 0, negotiated = 0;
        EXPECT_EQ(Cli_GetPduLength(client.get(), &requested, &negotiated), OSTREL_OK);
        EXPECT_EQ(requested, 480);
        EXPECT_EQ(negotiated, 240);
        Cli_Disconnect(client.get());
        plc.WaitForScripts();
        // Where the engineering tool proposed 480 too, our job is the same bytes.
        if (real_job.size() >= 2 && real_job.end()[-2] == 0x01 && real_job.end()[-1] == 0xE0) {
            EXPECT_EQ(SentRequest(job), SentRequest(real_job));
        }
    }
}

}  // namespace
