// The lists of a health run, decoded from real S7-300 answers to the values
// tshark shows for them, and from damaged copies of them.
#include "plc/s7/health_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

namespace vondrik {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::FromHex;

// CPU 315-2 PN/DP (tia_s300_goOnline.pcapng frame 194): SZL 0x00A0, ten
// entries, newest first.
const Bytes kRealBuffer = FromHex(
    "00 A0 00 00 00 14 00 0A"
    " 43 02 FF 68 C7 00 00 00 08 14 77 14 16 02 08 23 08 10 26 42"
    " 13 81 1B 64 C7 72 43 04 08 14 77 14 16 02 08 23 08 10 26 32"
    " 43 01 FF 46 C7 72 43 04 08 14 77 14 16 02 08 23 08 10 16 62"
    " 43 04 FF 84 00 00 00 00 00 00 00 00 16 02 08 23 08 10 03 12"
    " 43 02 FF 68 C7 00 00 00 08 14 77 14 15 12 15 16 47 25 73 33"
    " 13 81 1B 64 C7 72 43 04 08 14 77 14 15 12 15 16 47 25 73 23"
    " 43 01 FF 46 C7 72 43 04 08 14 77 14 15 12 15 16 47 25 63 03"
    " 43 04 FF 84 00 00 00 00 00 00 00 00 15 12 15 16 47 20 01 53"
    " 43 02 FF 68 C7 00 00 00 08 14 77 14 15 12 15 16 22 29 04 13"
    " 13 81 1B 64 C7 72 43 04 08 14 77 14 15 12 15 16 22 29 04 03");

// IM151-8 PN/DP CPU (s7comm_reading_plc_status.pcap frame 103): a power
// failure and the restart after it, twice.
const Bytes kRealPowerFailureBuffer = FromHex(
    "00 A0 00 00 00 14 00 0A"
    " 43 02 FF 68 C7 00 00 00 0B 10 77 10 14 08 20 11 53 59 20 24"
    " 13 82 1B 64 C7 72 49 4E 0B 10 77 10 14 08 20 11 53 59 20 14"
    " 43 01 FF 46 C7 72 49 4E 08 10 77 10 14 08 20 11 53 59 11 64"
    " 43 00 FF F3 00 00 00 00 00 00 00 00 14 08 20 11 53 43 49 84"
    " 49 4E FF 8F C0 00 00 00 00 00 00 00 14 08 14 22 55 35 68 85"
    " 43 02 FF 68 C7 00 00 00 0B 10 77 10 14 08 14 22 31 55 98 65"
    " 13 82 1B 64 C7 72 49 4E 0B 10 77 10 14 08 14 22 31 55 98 55"
    " 43 01 FF 46 C7 72 49 4E 08 10 77 10 14 08 14 22 31 55 90 15"
    " 43 00 FF F3 00 00 00 00 00 00 00 00 14 08 14 22 31 40 30 45"
    " 49 4E FF 8F C0 00 00 00 00 00 00 00 14 07 10 22 17 07 68 15");

// tia_s300_goOnline.pcapng frame 196: SZL 0x0222 index 1, OB 1.
const Bytes kRealCycleTimes = FromHex(
    "02 22 00 01 00 1C 00 01 11 03 01 01 C8 58 00 00 00 00 00 03 16 02 08 23 17 58 21 12 00 10 00 08 00 00 00 00");

// s7comm_reading_plc_status.pcap frame 78 (0x0074, SF and BUS1F lit, BUS1F
// flashing) and tia_s300_goOnline.pcapng frame 180 (0x0019, only RUN).
const Bytes kRealLeds = FromHex(
    "00 74 00 00 00 04 00 07 00 01 01 00 00 04 01 00 00 05 00 00 00 06 00 00 00 0B 01 01 00 0C 00 00 00 15 00 00");
// The same seven LEDs in the same order as above, under the older list number. Both have 4-byte
// records, so one decoder serves both; here SF and BUS1F are dark.
const Bytes kRealOlderLeds = FromHex(
    "00 19 00 00 00 04 00 07 00 01 00 00 00 04 01 00 00 05 00 00 00 06 00 00 00 0B 00 00 00 0C 00 00 00 15 00 00");

// Throws when the bytes do not form a list, so a test that expects a decoder to give nothing
// cannot pass merely because the parser had already refused the bytes.
SzlList Parsed(const Bytes& bytes) {
    const std::optional<SzlList> list = ParseSzlList(bytes);
    if (!list) throw std::runtime_error("list does not parse");
    return *list;
}

// Picks one field out of every entry through a member pointer and casts it to T. Fields of 8 and
// 16 bits thus compare with plain numbers, and a mismatch prints as numbers, not characters.
template <typename T, typename Field>
std::vector<T> Column(const std::vector<DiagnosticRecord>& entries, Field field) {
    std::vector<T> values;
    for (const DiagnosticRecord& entry : entries) values.push_back(static_cast<T>(entry.*field));
    return values;
}

TEST(HealthRecords, RealDiagnosticBufferGivesTsharksFields) {
    const auto entries = DecodeDiagnosticBuffer(Parsed(kRealBuffer));
    ASSERT_TRUE(entries);
    // Asserted, because the checks below index entries up to 4 directly.
    ASSERT_EQ(entries->size(), 10u);
    using V = std::vector<unsigned>;
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::eventId),
              (V{0x4302, 0x1381, 0x4301, 0x4304, 0x4302, 0x1381, 0x4301, 0x4304, 0x4302, 0x1381}));
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::priority),
              (V{255, 27, 255, 255, 255, 27, 255, 255, 255, 27}));
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::obNumber),
              (V{104, 100, 70, 132, 104, 100, 70, 132, 104, 100}));
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::dataIds),
              (V{0xC700, 0xC772, 0xC772, 0x0000, 0xC700, 0xC772, 0xC772, 0x0000, 0xC700, 0xC772}));
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::info1),
              (V{0, 0x4304, 0x4304, 0, 0, 0x4304, 0x4304, 0, 0, 0x4304}));
    // The four bytes 08 14 77 14 are read as one number, high byte first.
    EXPECT_EQ((*entries)[0].info2, 0x08147714u);
    EXPECT_EQ((*entries)[3].info2, 0u);
    ASSERT_TRUE((*entries)[0].time);
    EXPECT_EQ((*entries)[0].time->Text(), "2016-02-08 23:08:10.264");
    // The weekday is the last digit of the eight time bytes, counted from Sunday as 1. In "26 42"
    // the first three digits are the milliseconds, 264, and the 2 is the weekday.
    EXPECT_EQ((*entries)[0].time->weekday, 2);  // Monday
    ASSERT_TRUE((*entries)[4].time);
    EXPECT_EQ((*entries)[4].time->Text(), "2015-12-15 16:47:25.733");
    EXPECT_EQ((*entries)[4].time->weekday, 3);  // Tuesday
    // The entry keeps its 20 bytes as sent.
    EXPECT_EQ(Bytes((*entries)[3].bytes.begin(), (*entries)[3].bytes.end()),
              Bytes(kRealBuffer.begin() + 8 + 3 * 20, kRealBuffer.begin() + 8 + 4 * 20));
}

TEST(HealthRecords, RealPowerFailureBufferGivesTsharksFields) {
    const auto entries = DecodeDiagnosticBuffer(Parsed(kRealPowerFailureBuffer));
    ASSERT_TRUE(entries);
    using V = std::vector<unsigned>;
    EXPECT_EQ(Column<unsigned>(*entries, &DiagnosticRecord::eventId),
              (V{0x4302, 0x1382, 0x4301, 0x4300, 0x494E, 0x4302, 0x1382, 0x4301, 0x4300, 0x494E}));
    // The list runs newest first, so the last entry is the oldest, here the earlier of the two
    // power failures.
    const DiagnosticRecord& oldest = entries->back();
    EXPECT_EQ(oldest.priority, 0xFF);
    EXPECT_EQ(oldest.obNumber, 0x8F);
    EXPECT_EQ(oldest.dataIds, 0xC000);
    EXPECT_EQ((*entries)[1].info1, 0x494E);  // the STOP cause of the automatic restart
    ASSERT_TRUE(oldest.time);
    // The bytes "07 68 15" split into second 07, millisecond 681 and weekday 5.
    EXPECT_EQ(oldest.time->Text(), "2014-07-10 22:17:07.681");
    EXPECT_EQ(oldest.time->weekday, 5);  // Thursday
}

TEST(HealthRecords, RealCycleTimesGiveTsharksFields) {
    const std::optional<CycleTimeRecord> times = DecodeCycleTimes(Parsed(kRealCycleTimes));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->scanType, 3);
    EXPECT_EQ(times->last, 0);
    EXPECT_EQ(times->shortest, 0);
    // The longest time sits in bytes 10 and 11 of the record, "00 03". A record therefore needs at
    // least 12 bytes, which is why one of 11 is refused further down.
    EXPECT_EQ(times->longest, 3);
}

TEST(HealthRecords, RealLedListsGiveTsharksFields) {
    // Both answers go through the same decoder and must name the same LEDs; what differs is which
    // of them are on or flashing.
    for (const Bytes* answer : {&kRealLeds, &kRealOlderLeds}) {
        const auto leds = DecodeLeds(Parsed(*answer));
        ASSERT_TRUE(leds);
        std::string ids;
        std::string on;
        std::string blink;
        for (const LedRecord& led : *leds) {
            ids += LedName(led.id) + " ";
            on += led.on ? '1' : '0';
            // Turns the blink value into one digit, so that each position in the three texts
            // stands for the same LED. In "0000100" the fifth is BUS1F. This works for values up
            // to 9.
            blink += static_cast<char>('0' + led.blink);
        }
        EXPECT_EQ(ids, "SF RUN STOP FRCE BUS1F BUS2F MAINT ");
        EXPECT_EQ(on, answer == &kRealLeds ? "1100100" : "0100000");
        EXPECT_EQ(blink, answer == &kRealLeds ? "0000100" : "0000000");
    }
}

// Lists that are not what was asked, or whose records are too short, give
// nothing; an empty buffer is an empty list.
TEST(HealthRecords, ListsThatDoNotFitGiveNothing) {
    // Changes one byte in a copy and leaves the shared sample as it is. Offsets 1, 3, 5 and 7 are
    // the low bytes of the list number, the index, the record length and the record count.
    const auto withHeader = [](const Bytes& bytes, std::size_t offset, std::uint8_t value) {
        Bytes changed = bytes;
        changed[offset] = value;
        return changed;
    };
    EXPECT_FALSE(DecodeDiagnosticBuffer(Parsed(withHeader(kRealBuffer, 1, 0xA1))));    // SZL 0x00A1
    EXPECT_FALSE(DecodeDiagnosticBuffer(Parsed(withHeader(kRealBuffer, 3, 0x01))));    // index 1
    // Ten records of 19 bytes still fit into the 200 bytes present, so the list parses and the
    // refusal comes from the decoder.
    EXPECT_FALSE(DecodeDiagnosticBuffer(Parsed(withHeader(kRealBuffer, 5, 0x13))));    // 19-byte records
    EXPECT_FALSE(DecodeCycleTimes(Parsed(withHeader(kRealCycleTimes, 3, 0x50))));      // OB 80's
    EXPECT_FALSE(DecodeCycleTimes(Parsed(withHeader(kRealCycleTimes, 5, 0x0B))));      // 11-byte record
    // A cycle time list without a record is refused, since there is no value to return; an empty
    // diagnostic buffer, tested below, is a valid answer.
    EXPECT_FALSE(DecodeCycleTimes(Parsed(withHeader(kRealCycleTimes, 7, 0x00))));      // no record
    EXPECT_FALSE(DecodeLeds(Parsed(withHeader(kRealLeds, 1, 0x75))));                  // SZL 0x0075
    EXPECT_FALSE(DecodeLeds(Parsed(withHeader(kRealLeds, 5, 0x03))));                  // 3-byte records
    // List 0x0174 with index 6 carries a single LED. Taken as the full list it would make all
    // other LEDs look absent.
    EXPECT_FALSE(DecodeLeds(Parsed(FromHex("01 74 00 06 00 04 00 01 00 06 00 00"))));  // one LED
    // Record count beyond the bytes: the list itself does not parse.
    EXPECT_FALSE(ParseSzlList(withHeader(kRealBuffer, 7, 0x0B)));

    const auto empty = DecodeDiagnosticBuffer(Parsed(FromHex("00 A0 00 00 00 14 00 00")));
    ASSERT_TRUE(empty);
    // A buffer without entries has to stay distinct from one that could not be decoded: the first
    // gives an empty vector, the second no value.
    EXPECT_TRUE(empty->empty());
    // Longer records are taken by their first 20 bytes.
    Bytes longer = FromHex("00 A0 00 00 00 16 00 01 43 04 FF 84 00 00 00 00 00 00 00 00 16 02 08 23 08 10 03 12 EE EE");
    const auto entries = DecodeDiagnosticBuffer(Parsed(longer));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().eventId, 0x4304);
    EXPECT_EQ(entries->front().time->Text(), "2016-02-08 23:08:10.031");
}

TEST(HealthRecords, EventTimesAndTheirLimits) {
    // Two-digit years from 90 up fall in the 1900s and those up to 89 in the 2000s, as the 1990
    // and 2089 rows show. The 1990 row carries weekday digit 1 although that day was a Monday,
    // which is 2: the weekday is not checked against the date.
    const struct {
        const char* bcd;
        const char* text;  // nullptr: no valid time
    } cases[] = {
        {"16 02 08 23 08 10 26 42", "2016-02-08 23:08:10.264"},
        {"89 12 31 23 59 59 99 97", "2089-12-31 23:59:59.999"},
        {"90 01 01 00 00 00 00 01", "1990-01-01 00:00:00.000"},
        {"00 02 29 12 00 00 00 03", "2000-02-29 12:00:00.000"},
        {"01 02 29 12 00 00 00 03", nullptr},  // no 29 February in 2001
        {"16 13 01 00 00 00 00 01", nullptr},  // month 13
        {"16 00 01 00 00 00 00 01", nullptr},  // month 0
        {"16 02 08 24 00 00 00 01", nullptr},  // hour 24
        {"16 02 08 23 60 00 00 01", nullptr},  // minute 60
        {"16 0A 08 23 08 10 26 42", nullptr},  // no BCD digit
        {"16 02 08 23 08 10 26 A2", nullptr},  // ms units above 9
        {"00 00 00 00 00 00 00 00", nullptr},  // an entry never written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bcd);
        const Bytes bytes = FromHex(c.bcd);
        // The span has a fixed length of 8, so each row must supply eight bytes.
        const std::optional<EventTime> time = DecodeEventTime(std::span<const std::uint8_t, 8>(bytes.data(), 8));
        if (c.text) {
            // Asserted before the text is read, as an empty optional must not be dereferenced.
            ASSERT_TRUE(time);
            EXPECT_EQ(time->Text(), c.text);
        } else {
            EXPECT_FALSE(time);
        }
    }
}

TEST(HealthRecords, LedNamesAndFaultLeds) {
    std::string faults;
    // The counter is wider than the ID on purpose: an 8-bit one would wrap from 255 to 0 and the
    // loop would never end.
    for (unsigned id = 0; id < 256; ++id) {
        if (IsFaultLed(static_cast<std::uint8_t>(id))) faults += LedName(static_cast<std::uint8_t>(id)) + " ";
    }
    // The names appear in the order of their IDs. RUN, STOP, FRCE and MAINT are absent, so a
    // controller that shows them is not counted as faulty for it.
    EXPECT_EQ(faults, "SF INTF EXTF BAF BUS1F BUS2F REDF IFM1F IFM2F BUS3F ");
    EXPECT_EQ(LedName(0x06), "FRCE");
    EXPECT_EQ(LedName(0x16), "DC24V");
    EXPECT_EQ(LedName(0x80), "IF");
    EXPECT_EQ(LedName(0x84), "TF");
    // An ID without a name gets a text with its number in hex, two digits wide. The three tried
    // here lie just outside named ranges: below 0x01, above 0x16 and above 0x84.
    EXPECT_EQ(LedName(0x00), "LED 16#00");
    EXPECT_EQ(LedName(0x17), "LED 16#17");
    EXPECT_EQ(LedName(0x85), "LED 16#85");
}

}  // namespace
}  // namespace vondrik
