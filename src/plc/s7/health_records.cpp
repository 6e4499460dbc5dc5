/*
 * Turns the raw bytes of system status lists into LED, cycle-time and diagnostic records, and
 * names and classifies LEDs. The three list decoders check the list ID first, then index and
 * record length through HasRecordsOf, and only then cut out records and read fields. That order
 * matters because Word, DoubleWord and Record check no bounds themselves. Diagnostic entries pass
 * on to DecodeDiagnosticRecord, which leaves the time stamp to DecodeEventTime.
 */
#include "plc/s7/health_records.h"

#include <cstddef>

#include "common/date_time.h"
#include "common/hex.h"

namespace vondrik {

namespace {

constexpr std::size_t kLedRecordSize = 4;
constexpr std::size_t kCycleFieldsEnd = 12;  // through the maximum cycle time
constexpr std::size_t kEntryTimeOffset = 12;

// Big-endian: 0x43, 0x02 gives 0x4302. The caller must make sure that offset + 1 lies inside the
// span.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::uint32_t DoubleWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The high word is widened to 32 unsigned bits before the shift; as a plain int, a word of
    // 0x8000 or more would be shifted into the sign bit.
    return (std::uint32_t{Word(bytes, offset)} << 16) | Word(bytes, offset + 2);
}

// Two BCD digits; nothing when either is no decimal digit.
std::optional<int> Bcd(std::uint8_t byte) {
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    if (high > 9 || low > 9) return std::nullopt;
    return high * 10 + low;
}

// The records of the list asked for, each at least size bytes long.
bool HasRecordsOf(const SzlList& list, std::uint16_t index, std::size_t size) {
    // An empty list passes whatever its record length, since no record will be read. A decoder
    // that needs a record must check the count too, as DecodeCycleTimes does.
    return list.index == index && (list.recordCount == 0 || list.recordLength >= size);
}

// Steps by the length the list declares, not by the size a decoder needs: with 24-byte records the
// second starts at byte 24 even when only 20 are used. The number must be below recordCount.
std::span<const std::uint8_t> Record(const SzlList& list, std::size_t number) {
    return list.records.subspan(number * list.recordLength, list.recordLength);
}

}  // namespace

std::optional<std::vector<LedRecord>> DecodeLeds(const SzlList& list) {
    if (list.id != kSzlLeds && list.id != kSzlLedsOlder) return std::nullopt;
    if (!HasRecordsOf(list, kSzlLedsIndex, kLedRecordSize)) return std::nullopt;
    std::vector<LedRecord> leds;
    for (std::size_t number = 0; number < list.recordCount; ++number) {
        const std::span<const std::uint8_t> record = Record(list, number);
        leds.push_back({record[0], record[1], record[2] != 0, record[3]});
    }
    return leds;
}

std::optional<CycleTimeRecord> DecodeCycleTimes(const SzlList& list) {
    if (list.id != kSzlObStatus || list.recordCount < 1) return std::nullopt;
    if (!HasRecordsOf(list, kSzlObStatusCycleIndex, kCycleFieldsEnd)) return std::nullopt;
    const std::span<const std::uint8_t> record = Record(list, 0);
    // The last word read covers bytes 10 and 11, hence the required length of 12. The fields are
    // filled by position: scan type, last, shortest, longest.
    return CycleTimeRecord{record[1], Word(record, 6), Word(record, 8), Word(record, 10)};
}

std::optional<std::vector<DiagnosticRecord>> DecodeDiagnosticBuffer(const SzlList& list) {
    if (list.id != kSzlDiagnosticBuffer) return std::nullopt;
    if (!HasRecordsOf(list, kSzlDiagnosticBufferIndex, kDiagnosticRecordSize)) return std::nullopt;
    std::vector<DiagnosticRecord> entries;
    entries.reserve(list.recordCount);
    for (std::size_t number = 0; number < list.recordCount; ++number) {
        // first<> yields the fixed-size span the decoder takes; it needs the record length checked
        // above.
        entries.push_back(DecodeDiagnosticRecord(Record(list, number).first<kDiagnosticRecordSize>()));
    }
    return entries;
}

DiagnosticRecord DecodeDiagnosticRecord(std::span<const std::uint8_t, kDiagnosticRecordSize> bytes) {
    DiagnosticRecord entry;
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    entry.eventId = Word(bytes, 0);
    entry.priority = bytes[2];
    entry.obNumber = bytes[3];
    entry.dataIds = Word(bytes, 4);
    entry.info1 = Word(bytes, 6);
    entry.info2 = DoubleWord(bytes, 8);
    entry.time = DecodeEventTime(bytes.subspan<kEntryTimeOffset, 8>());
    return entry;
}

// Example: 16 02 08 23 08 10 26 42 (hex) gives 2016-02-08 23:08:10.264, weekday 2. The seventh
// byte supplies 26 * 10 ms and the high nibble of the eighth the last 4.
std::optional<EventTime> DecodeEventTime(std::span<const std::uint8_t, 8> bytes) {
    std::array<int, 7> digits{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::optional<int> value = Bcd(bytes[i]);
        if (!value) return std::nullopt;
        digits[i] = *value;
    }
    // The eighth byte stays out of the loop because its nibbles belong to two different fields, so
    // only the high one is tested as a digit here.
    const int msUnits = bytes[7] >> 4;
    if (msUnits > 9) return std::nullopt;
    EventTime time;
    time.year = digits[0] + (digits[0] >= 90 ? 1900 : 2000);
    time.month = digits[1];
    time.day = digits[2];
    time.hour = digits[3];
    time.minute = digits[4];
    time.second = digits[5];
    time.millisecond = digits[6] * 10 + msUnits;
    time.weekday = bytes[7] & 0x0F;
    // Valid BCD can still spell month 13 or hour 25, so the ranges are tested separately. The
    // weekday is passed on unchecked.
    if (!IsValidDate(time.year, time.month, time.day) || !IsValidTime(time.hour, time.minute, time.second)) {
        return std::nullopt;
    }
    return time;
}

std::string LedName(std::uint8_t id) {
    static constexpr const char* kNames[] = {
        nullptr, "SF",   "INTF", "EXTF",  "RUN",   "STOP",  "FRCE",  "CRST",  "BAF",   "USR",   "USR1",  "BUS1F",
        "BUS2F", "REDF", "MSTR", "RACK0", "RACK1", "RACK2", "IFM1F", "IFM2F", "BUS3F", "MAINT", "DC24V",
    };
    static constexpr const char* kInterfaceNames[] = {"IF", "UF", "MF", "CF", "TF"};
    // The ID is the index into the table. Slot 0 is null, so ID 0 falls through to "LED 16#00";
    // 0x83 is the fourth interface name, "CF".
    if (id < std::size(kNames) && kNames[id]) return kNames[id];
    if (id >= 0x80 && id < 0x80 + std::size(kInterfaceNames)) return kInterfaceNames[id - 0x80];
    return "LED 16#" + HexNumber(id, 2);
}

// The case values are positions in LedName's table (0x0B is entry 11, BUS1F), so the two must
// change together. MAINT and the interface LEDs from 0x80 up do not count as faults.
bool IsFaultLed(std::uint8_t id) {
    switch (id) {
        case 0x01:  // SF
        case 0x02:  // INTF
        case 0x03:  // EXTF
        case 0x08:  // BAF
        case 0x0B:  // BUS1F
        case 0x0C:  // BUS2F
        case 0x0D:  // REDF
        case 0x12:  // IFM1F
        case 0x13:  // IFM2F
        case 0x14:  // BUS3F
            return true;
        default: return false;
    }
}

}  // namespace vondrik
