// Every real S7-300 exchange in data/real_answers.tsv (extracted from public
// captures, see extract_real_answers.py) replayed through the C API over
// loopback: the request the library sends must match the real one, and the
// record, clock or code it returns must match the independent decode.
#include <cstdio>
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

// One table line split into columns, numbered from 0. Column 0 is the kind and column 1 labels the
// row in failure messages; the meaning of the others depends on the kind. at() throws on a missing
// column, so a row that is too short ends the test instead of reading past the vector.
struct Row {
    std::vector<std::string> fields;
    const std::string& operator[](std::size_t i) const { return fields.at(i); }
};

// Returns the rows whose first column equals kind, in file order. A file that cannot be opened is
// only a non-fatal failure here and yields an empty vector, so the tests assert how much was
// loaded before they replay it.
std::vector<Row> LoadRows(const std::string& kind, const std::string& table = "real_answers.tsv") {
    std::ifstream file(std::string(OSTREL_TEST_DATA_DIR) + "/" + table);
    EXPECT_TRUE(file.good());
    std::vector<Row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row row;
        std::size_t start = 0;
        // Empty columns are kept so that later column numbers do not shift: two tabs in a row give
        // an empty field between them, and a trailing tab gives an empty last field.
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

// Base 0 lets the table mix decimal and 0x notation: "0xD402" gives 54274. A leading zero would be
// read as octal, and text that is no number gives 0.
int32_t Number(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 0)); }

// A request as the library must send it: the real one with the PDU reference
// cleared and the filesystem letter 'A' (older captures asked with 'B').
std::string ExpectedRequest(const std::string& real_hex, bool block_info) {
    Bytes s7 = FromHex(real_hex);
    // Bytes 4 and 5 of the S7 header are the PDU reference, which the library counts for itself
    // and which therefore cannot match the capture.
    s7[4] = s7[5] = 0;
    // The filesystem letter is the last byte of a block info request only. Clock and SZL requests
    // pass false, because their last byte must be compared as recorded.
    if (block_info) s7.back() = 'A';
    return ToHex(s7);
}

std::string SentRequest(const Bytes& frame) {
    Bytes s7 = S7Of(frame);
    // A frame too short for a PDU reference is left as it is, so it shows up as a mismatch in the
    // comparison instead of a write out of range.
    if (s7.size() >= 6) s7[4] = s7[5] = 0;
    return ToHex(s7);
}

// Block info, read clock and error answers, all over one connection.
TEST(RealCaptures, EveryBlockInfoClockAndErrorAnswer) {
    std::vector<Row> exchanges = LoadRows("blockinfo");
    std::vector<Row> clocks = LoadRows("clock");
    // Exact counts keep an empty or truncated table from passing with nothing replayed.
    ASSERT_EQ(exchanges.size(), 51u);  // 48 answers with a record, 3 errors
    ASSERT_EQ(clocks.size(), 6u);
    // The client loop and the controller script both walk this one vector, and answers are chosen
    // by position, not by looking at the request. Both sides must therefore keep the same order.
    exchanges.insert(exchanges.end(), clocks.begin(), clocks.end());

    std::vector<Bytes> sent;
    // The script holds exchanges and sent by reference, so both are declared before plc and
    // outlive it.
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (const Row& row : exchanges) {
            Bytes request = link.ReadFrame();
            // An empty frame ends the script early; sent then stays short and the size check at
            // the end reports it.
            if (request.empty()) return;
            sent.push_back(request);
            link.Send(AnswerFor(request, row[3]));
        }
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);

    for (const Row& row : exchanges) {
        SCOPED_TRACE(row[1]);
        int32_t expected_code = Number(row[4]);
        if (row[0] == "clock") {
            PlcTime time;
            ASSERT_EQ(Cli_GetPlcDateTime(client.get(), &time), expected_code);
            // Same order as columns 5 to 13 of a clock row.
            const int32_t got[] = {time.sec,  time.min,  time.hour, time.mday, time.mon,
                                   time.year, time.wday, time.yday, time.isdst};
            for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(got[i], Number(row[5 + i])) << "PlcTime field " << i;
            continue;
        }
        // Not initialised here, so the comparison with a zero record after a refused request
        // checks that the library clears the output itself.
        BlockRecord record;
        ASSERT_EQ(Cli_GetAgBlockInfo(client.get(), row[5][0], Number(row[6]), &record), expected_code);
        if (expected_code != OSTREL_OK) {
            const BlockRecord zero{};
            EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
            continue;
        }
        // Columns 7 to 16 in table order. The names below run parallel to these values and must be
        // changed together with them.
        const int32_t numbers[] = {record.block_type, record.block_number, record.language,   record.flags,
                                   record.mc7_size,   record.load_size,    record.local_data, record.sbb_length,
                                   record.checksum,   record.version};
        const char* names[] = {"block_type", "block_number", "language",   "flags",    "mc7_size",
                               "load_size",  "local_data",   "sbb_length", "checksum", "version"};
        for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(numbers[i], Number(row[7 + i])) << names[i];
        // The text columns are compared whole, so blanks count, and an empty text still needs its
        // column in the table.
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

    // Requests are paired with rows by index, so a difference in count has to stop the test before
    // the loop.
    ASSERT_EQ(sent.size(), exchanges.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(SentRequest(sent[i]), ExpectedRequest(exchanges[i][2], exchanges[i][0] == "blockinfo"))
            << exchanges[i][1];
}

// Unlike the column split in LoadRows, this drops an empty last part: "a b " split at blanks gives
// two parts, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// How tshark prints a field of a system status list, at an offset of the list
// (header 0..7, the first record from 8).
enum class Shown { Hex16, Hex8, Low4, Decimal16, LittleEndianHex16, Bytes8, Text20, Every16 };

struct ListField {
    const char* name;
    // Counted from the start of the whole list, its 8-byte header included, so a record field at 8
    // is the first byte of the first record.
    std::size_t offset;
    // Decides both how many bytes FieldOf needs and how it prints them.
    Shown shown;
};

constexpr ListField kListFields[] = {
    {"szl_id", 0, Shown::Hex16},
    {"szl_index", 2, Shown::Hex16},
    {"record_length", 4, Shown::Decimal16},
    {"record_count", 6, Shown::Decimal16},
    {"0000.szl_ids", 8, Shown::Every16},
    {"0424.ereig", 8, Shown::Hex16},
    {"0424.bzu_id", 11, Shown::Hex8},
    {"0424.mode", 11, Shown::Low4},
    {"0424.time", 20, Shown::Bytes8},
    {"0132.index", 8, Shown::Hex16},
    {"0132.key", 10, Shown::Decimal16},
    {"0132.param", 12, Shown::Decimal16},
    {"0132.real", 14, Shown::Decimal16},
    {"0132.bart_sch", 16, Shown::Decimal16},
    {"0132.crst_wrst", 18, Shown::Decimal16},
    {"0132.ken_rel", 22, Shown::Hex16},
    // tshark shows the four checksum words little-endian.
    {"0132.ken_ver1_hw", 24, Shown::LittleEndianHex16},
    {"0132.ken_ver2_hw", 26, Shown::LittleEndianHex16},
    {"0132.ken_ver1_awp", 28, Shown::LittleEndianHex16},
    {"0132.ken_ver2_awp", 30, Shown::LittleEndianHex16},
    {"0111.index", 8, Shown::Hex16},
    {"0111.order_number", 10, Shown::Text20},
    {"0111.module_type", 30, Shown::Hex16},
    {"0111.ausbg", 32, Shown::Decimal16},
    {"0111.ausbe", 34, Shown::Decimal16},
};

// Formats one field of the list as tshark would, for comparison with the table. An unknown name or
// a short list returns a text in parentheses, which makes the comparison fail with its reason
// visible.
std::string FieldOf(const Bytes& list, const std::string& name) {
    const ListField* field = nullptr;
    for (const ListField& f : kListFields)
        if (name == f.name) field = &f;
    if (field == nullptr) return "(no such field in the test's table)";
    const std::size_t at = field->offset;
    // Bytes that must be present at the offset. Every16 asks for one entry of 2 bytes and then
    // runs to the end of the list.
    const std::size_t size = field->shown == Shown::Hex8 || field->shown == Shown::Low4 ? 1
                             : field->shown == Shown::Bytes8                            ? 8
                             : field->shown == Shown::Text20                            ? 20
                                                                                        : 2;
    if (list.size() < at + size) return "(list too short)";
    char text[32];
    unsigned u16 = static_cast<unsigned>(list[at] << 8 | list[at + 1]);
    switch (field->shown) {
        case Shown::Hex16: std::snprintf(text, sizeof text, "0x%04x", u16); return text;
        case Shown::Hex8: std::snprintf(text, sizeof text, "0x%02x", list[at]); return text;
        case Shown::Low4: std::snprintf(text, sizeof text, "0x%02x", list[at] & 0x0F); return text;
        case Shown::Decimal16: return std::to_string(u16);
        // Bytes 12 34 print as 0x3412 here, where Hex16 prints 0x1234.
        case Shown::LittleEndianHex16:
            std::snprintf(text, sizeof text, "0x%02x%02x", list[at + 1], list[at]);
            return text;
        case Shown::Bytes8: return ToHex(std::span<const std::uint8_t>(list).subspan(at, 8));
        // The 20 characters are returned with their padding, so the expected text must carry it
        // too.
        case Shown::Text20:
            return std::string(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at + 20));
        case Shown::Every16: {
            std::string all;
            // Joins the 16-bit entries with commas: 00 11 01 31 gives "0x0011,0x0131". An odd last
            // byte is ignored.
            for (std::size_t i = at; i + 1 < list.size(); i += 2) {
                std::snprintf(text, sizeof text, "%s0x%02x%02x", all.empty() ? "" : ",", list[i], list[i + 1]);
                all += text;
            }
            return all;
        }
    }
    return "";
}

// Every real Read SZL exchange (data/real_szl_answers.tsv, from
// extract_real_szl.py): the requests the library sends are the real ones,
// follow-up included, and the list it returns shows tshark's values.
TEST(RealCaptures, EverySzlAnswer) {
    std::vector<Row> rows = LoadRows("szl", "real_szl_answers.tsv");
    ASSERT_EQ(rows.size(), 5u);  // 0x0132, 0x0000 in two parts, 0x0111, 0x0424, 0xD402
    std::vector<Bytes> sent;
    FakePlc plc([&](PeerLink& link) {
        if (!AcceptS7Connection(link)) return;
        for (const Row& row : rows) {
            // A list sent in parts has several answers separated by blanks. Each part waits for a
            // request of its own, so the second goes out only after the library's follow-up.
            for (const std::string& answer : Split(row[3], ' ')) {
                Bytes request = link.ReadFrame();
                if (request.empty()) return;
                sent.push_back(request);
                link.Send(AnswerFor(request, answer));
            }
        }
        link.WaitForClientClose();
    });
    ClientHandle client;
    ASSERT_EQ(Cli_ConnectTo(client.get(), plc.Address().c_str(), 0, 2), OSTREL_OK);

    std::vector<std::string> expected_requests;
    for (const Row& row : rows) {
        SCOPED_TRACE(row[1]);
        // Collected before the call, so the request of a refused list is compared as well.
        for (const std::string& request : Split(row[2], ' '))
            expected_requests.push_back(ExpectedRequest(request, false));
        std::uint8_t buffer[1024];
        // Passes the buffer's capacity in and brings the list's length back, 0 when the list is
        // refused.
        std::int32_t size = sizeof buffer;
        ASSERT_EQ(Cli_ReadSzl(client.get(), static_cast<std::uint16_t>(Number(row[5])),
                              static_cast<std::uint16_t>(Number(row[6])), buffer, &size),
                  Number(row[4]));
        if (Number(row[4]) != OSTREL_OK) {
            EXPECT_EQ(size, 0);
            continue;
        }
        Bytes list(buffer, buffer + size);
        // The list is the answers' data after their headers, joined.
        Bytes joined;
        for (const std::string& answer : Split(row[3], ' ')) {
            Bytes pdu = FromHex(answer);
            // Skips 26 bytes: S7 header 10, parameter 12, data item header 4.
            joined.insert(joined.end(), pdu.begin() + 26, pdu.end());
        }
        EXPECT_EQ(ToHex(list), ToHex(joined));
        // Columns from 7 on are name=value pairs. A row without one would check no field, so it
        // fails.
        ASSERT_GT(row.fields.size(), 7u);
        for (std::size_t i = 7; i < row.fields.size(); ++i) {
            // Only the first equals sign separates, so a value may contain another.
            std::size_t equals = row[i].find('=');
            ASSERT_NE(equals, std::string::npos) << row[i];
            std::string name = row[i].substr(0, equals);
            EXPECT_EQ(FieldOf(list, name), row[i].substr(equals + 1)) << name;
        }
    }
    int32_t connected = 0;
    Cli_GetConnected(client.get(), &connected);
    EXPECT_EQ(connected, 1);  // the refused list left the connection up
    Cli_Disconnect(client.get());
    plc.WaitForScripts();

    ASSERT_EQ(sent.size(), expected_requests.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(SentRequest(sent[i]), expected_requests[i]);
}

// Every real connection confirm and setup answer: the S7-300 grants PDU 240.
TEST(RealCaptures, EveryConnectionSetUp) {
    // Groups frames by the part of column 1 before the colon; within a capture they stay in file
    // order.
    std::map<std::string, std::vector<Bytes>> frames_by_capture;
    for (const Row& row : LoadRows("frame"))
        frames_by_capture[row[1].substr(0, row[1].find(':'))].push_back(FromHex(row[2]));
    ASSERT_GE(frames_by_capture.size(), 7u);

    for (const auto& [capture, frames] : frames_by_capture) {
        SCOPED_TRACE(capture);
        // Used when a capture has no connection confirm of its own.
        std::string confirm_hex = "0300001611d0000a000300c0010ac1020100c2020102";
        Bytes real_job, real_ack;
        for (const Bytes& frame : frames) {
            // Byte 5 is the COTP type, 0xD0 for a confirm. In data frames the S7 part starts at
            // byte 7 with 0x32, and byte 8 tells a job (1) from an answer with data (3). A later
            // match replaces an earlier one.
            if (frame.size() > 5 && frame[5] == 0xD0) confirm_hex = ToHex(frame);
            if (frame.size() > 8 && frame[7] == 0x32 && frame[8] == 0x01) real_job = frame;
            if (frame.size() > 8 && frame[7] == 0x32 && frame[8] == 0x03) real_ack = frame;
        }
        // The script replays this answer, so a capture without one stops the whole test here,
        // later captures included.
        ASSERT_FALSE(real_ack.empty());
        // Filled by the script and read only after WaitForScripts.
        Bytes job;
        FakePlc plc([&](PeerLink& link) {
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
        // The script ends by waiting for the client to close, so the disconnect comes before
        // WaitForScripts.
        Cli_Disconnect(client.get());
        plc.WaitForScripts();
        // Where the engineering tool proposed 480 too, our job is the same bytes.
        if (real_job.size() >= 2 && real_job.end()[-2] == 0x01 && real_job.end()[-1] == 0xE0) {
            // SentRequest clears the PDU reference on both sides, the one field that may differ.
            EXPECT_EQ(SentRequest(job), SentRequest(real_job));
        }
    }
}

}  // namespace
