#include "szl_health.h"

#include <algorithm>

#include "big_endian.h"
#include "plcsim/frames.h"

namespace plcsim {
namespace {

constexpr uint16_t kDiagRecordLength = 20;
constexpr uint16_t kLedRecordLength = 4;
constexpr uint16_t kCycleRecordLength = 28;
constexpr uint8_t kLedRun = 0x04;
constexpr uint8_t kLedStop = 0x05;
constexpr uint8_t kModeRun = 8;
constexpr uint8_t kModeHold = 10;

Bytes ListHeader(uint16_t szl_id, uint16_t szl_index, uint16_t record_length, size_t record_count) {
    Bytes out;
    Put16(out, szl_id);
    Put16(out, szl_index);
    Put16(out, record_length);
    Put16(out, static_cast<uint32_t>(record_count));
    return out;
}

// The 8 BCD bytes of a date and time as the clock answer has them after its
// century byte: year, month, day, hour, minute, second, ms / 10, ms units
// with the weekday.
void PutBcdTime(Bytes& out, const DateTime& time, std::optional<int> weekday) {
    ClockSetting clock;
    clock.source = ClockSetting::Source::Fixed;
    clock.fixed = time;
    clock.weekday = weekday;
    const std::array<uint8_t, 10> bytes = EncodeClockBytes(clock, DateTime{});
    out.insert(out.end(), bytes.begin() + 2, bytes.end());
}

void PutDiagRecord(Bytes& out, const DiagEvent& event) {
    Put16(out, event.id);
    out.push_back(event.priority);
    out.push_back(event.ob);
    Put16(out, event.data_id);
    Put16(out, event.info1);
    Put32(out, event.info2);
    PutBcdTime(out, event.time, event.weekday);
}

// The entries the buffer holds: the newest, as many as its size allows; the
// older ones a real ring has already pushed out.
size_t HeldEntries(const SzlSetting& szl) {
    return std::min(szl.diag_events.size(), static_cast<size_t>(std::max(szl.diag_buffer_size, 0)));
}

std::optional<Bytes> DiagnosticBuffer(const SzlSetting& szl, uint16_t szl_id, uint16_t szl_index) {
    const size_t held = HeldEntries(szl);
    size_t count = held;
    if (szl_id == 0x0FA0 && szl_index == 0) return ListHeader(szl_id, szl_index, kDiagRecordLength, held);
    if (szl_id == 0x01A0) {
        count = std::min(held, static_cast<size_t>(szl_index));
    } else if (szl_id != 0x00A0 || szl_index != 0) {
        return std::nullopt;
    }
    Bytes out = ListHeader(szl_id, szl_index, kDiagRecordLength, count);
    for (size_t i = 0; i < count; ++i) PutDiagRecord(out, szl.diag_events[i]);
    return out;
}

void PutLedRecord(Bytes& out, const SzlSetting& szl, const Led& led) {
    const LedState state = EffectiveLedState(szl, led);
    out.push_back(0x00);  // a standard CPU: no rack or master bits
    out.push_back(led.id);
    out.push_back(state == LedState::Off ? 0 : 1);
    out.push_back(state == LedState::Flashing ? 1 : state == LedState::FlashingSlow ? 2 : 0);
}

// 0x0074 and 0x0019 carry the same records under their own IDs.
std::optional<Bytes> Leds(const SzlSetting& szl, uint16_t szl_id, uint16_t szl_index) {
    const uint16_t all = szl_id & 0x00FF;  // 0x0074 or 0x0019
    if (szl_id == (0x0F00 | all) && szl_index == 0) return ListHeader(szl_id, 0, kLedRecordLength, szl.leds.size());
    if (szl_id == all && szl_index == 0) {
        Bytes out = ListHeader(szl_id, 0, kLedRecordLength, szl.leds.size());
        for (const Led& led : szl.leds) PutLedRecord(out, szl, led);
        return out;
    }
    if (szl_id == (0x0100 | all)) {
        auto led = std::find_if(szl.leds.begin(), szl.leds.end(), [&](const Led& l) { return l.id == szl_index; });
        if (led == szl.leds.end()) return std::nullopt;
        Bytes out = ListHeader(szl_id, szl_index, kLedRecordLength, 1);
        PutLedRecord(out, szl, *led);
        return out;
    }
    return std::nullopt;
}

// OB 1's start information (event class 0x11, scan type, priority 1, OB 1,
// data IDs 0xC858, last/min/max cycle time, start time) and al1..al3.
Bytes CycleTimeList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp) {
    const CycleTimes& cycle = szl.cycle;
    Bytes out = ListHeader(0x0222, 1, kCycleRecordLength, 1);
    out.insert(out.end(), {0x11, cycle.scan_type, 0x01, 0x01, 0xC8, 0x58});
    Put16(out, cycle.last);
    Put16(out, cycle.min);
    Put16(out, cycle.max);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    Put16(out, cycle.al1);
    Put16(out, cycle.al2);
    Put32(out, cycle.al3);
    return out;
}

}  // namespace

LedState EffectiveLedState(const SzlSetting& szl, const Led& led) {
    if (led.state) return *led.state;
    const uint8_t mode = szl.mode & 0x0F;
    if (led.id == kLedRun) {
        if (mode == kModeRun) return LedState::On;
        if (mode >= 5 && mode <= 7) return LedState::Flashing;  // startup: 2 Hz
        if (mode == kModeHold) return LedState::FlashingSlow;
        return LedState::Off;
    }
    if (led.id == kLedStop) return mode == kModeRun ? LedState::Off : LedState::On;
    return LedState::Off;
}

std::optional<Bytes> EncodeHealthList(const SzlSetting& szl, const std::array<uint8_t, 8>& timestamp, uint16_t szl_id,
                                      uint16_t szl_index) {
    switch (szl_id) {
        case 0x00A0:
        case 0x01A0:
        case 0x0FA0: return DiagnosticBuffer(szl, szl_id, szl_index);
        case 0x0074:
        case 0x0174:
        case 0x0F74:
        case 0x0019:
        case 0x0119:
        case 0x0F19: return Leds(szl, szl_id, szl_index);
        case 0x0222:
            if (szl_index == 1) return CycleTimeList(szl, timestamp);
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace plcsim
