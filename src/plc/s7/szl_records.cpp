/*
 * Decodes a system status list in two steps. ParseSzlList splits the header from the records and
 * checks the announced size against the bytes at hand; a decoder then has FirstRecord check which
 * list it is and how long its records are, and reads fields at fixed offsets. SzlList holds a view
 * of the caller's buffer, so that buffer must outlive the list, while the decoded results own
 * their values.
 */
#include "plc/s7/szl_records.h"

#include <cstddef>

namespace vondrik {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kModeByte = 3;
constexpr std::size_t kProtectionFieldsEnd = 24;  // through the program checksums
constexpr std::size_t kOrderNumberOffset = 2;
constexpr std::size_t kOrderNumberLength = 20;

// Big-endian, so 0x04 0x24 gives 0x0424. Nothing is checked here: the caller must know that offset
// + 1 lies inside bytes.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::array<std::uint8_t, 4> FourBytes(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return {bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]};
}

// The first record of the list asked for, when it holds at least size bytes.
std::optional<std::span<const std::uint8_t>> FirstRecord(const SzlList& list, std::uint16_t id, std::uint16_t index,
                                                         std::size_t size) {
    // A record longer than size passes, so extra fields at its end do no harm.
    if (list.id != id || list.index != index || list.recordCount < 1 || list.recordLength < size) {
        return std::nullopt;
    }
    // ParseSzlList already ensures this; the check covers a list that was filled in another way.
    if (list.records.size() < list.recordLength) return std::nullopt;
    return list.records.first(list.recordLength);
}

}  // namespace

std::optional<SzlList> ParseSzlList(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return std::nullopt;
    SzlList list;
    list.id = Word(bytes, 0);
    list.index = Word(bytes, 2);
    list.recordLength = Word(bytes, 4);
    list.recordCount = Word(bytes, 6);
    // Widened before multiplying, as 65535 x 65535 does not fit an int. Bytes after the last
    // record are left out of the view.
    const std::size_t recordBytes = std::size_t{list.recordLength} * list.recordCount;
    if (bytes.size() - kHeaderSize < recordBytes) return std::nullopt;
    list.records = bytes.subspan(kHeaderSize, recordBytes);
    return list;
}

std::optional<CpuModeRecord> DecodeCpuMode(const SzlList& list) {
    const auto record = FirstRecord(list, kSzlCurrentMode, kSzlCurrentModeIndex, kModeByte + 1);
    if (!record) return std::nullopt;
    const std::uint8_t bzuId = (*record)[kModeByte];
    // Low half first, then high half: 0x48 gives 8 and 4.
    return CpuModeRecord{static_cast<std::uint8_t>(bzuId & 0x0F), static_cast<std::uint8_t>(bzuId >> 4)};
}

std::optional<ProtectionRecord> DecodeProtection(const SzlList& list) {
    const auto record = FirstRecord(list, kSzlProtection, kSzlProtectionIndex, kProtectionFieldsEnd);
    if (!record) return std::nullopt;
    ProtectionRecord protection;
    protection.keyLevel = Word(*record, 2);
    protection.paramLevel = Word(*record, 4);
    protection.validLevel = Word(*record, 6);
    protection.modeSwitch = Word(*record, 8);
    protection.hardwareChecksums = FourBytes(*record, 16);
    // Reads bytes 20 to 23, the last ones needed, hence the minimum length of 24.
    protection.programChecksums = FourBytes(*record, 20);
    return protection;
}

std::optional<std::string> DecodeOrderNumber(const SzlList& list) {
    const auto record =
        FirstRecord(list, kSzlIdentification, kSzlIdentificationIndex, kOrderNumberOffset + kOrderNumberLength);
    if (!record) return std::nullopt;
    const auto field = record->subspan(kOrderNumberOffset, kOrderNumberLength);
    std::string number(field.begin(), field.end());
    while (!number.empty() && number.back() == ' ') number.pop_back();
    // A field of nothing but spaces gives an empty string, not nullopt.
    return number;
}

}  // namespace vondrik
