/*
 * Wraps a handle of the Cli_ interface so that connecting and reading share one deadline. Before
 * such a call GiveTimeLeft passes the remaining time to the library; after it Noted records in
 * budgetSpent_ whether the budget ran out, and from then on these calls return
 * OSTREL_ERR_TIME_BUDGET without reaching the library. Setting parameters, disconnecting and
 * asking for the connection's state go past this guard.
 */
#include "plc/s7_client.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/text.h"

namespace vondrik {

namespace {

constexpr int32_t kErrorTextSize = 1024;

// Capped at INT32_MAX, since a longer duration would change its value when narrowed.
int32_t Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int32_t>(std::min<std::chrono::milliseconds::rep>(duration.count(), INT32_MAX));
}

}  // namespace

// Must run before each timed call, because the remaining time shrinks from one to the next.
// Nothing here resets budgetSpent_, so a client whose budget ran out stays refused.
bool TS7Client::GiveTimeLeft() {
    if (budgetSpent_ || deadline_.Spent()) return false;
    Cli_SetTimeBudget(handle_, Milliseconds(deadline_.Remaining()));
    return true;
}

int32_t TS7Client::Noted(int32_t result) {
    if (result == OSTREL_ERR_TIME_BUDGET) budgetSpent_ = true;
    return result;
}

TS7Client::TS7Client(Deadline deadline) : handle_(Cli_Create()), deadline_(deadline) {}

TS7Client::~TS7Client() { Cli_Destroy(&handle_); }

int32_t TS7Client::SetConnectionType(uint16_t type) { return Cli_SetConnectionType(handle_, type); }

int32_t TS7Client::ConnectTo(const std::string& address, int32_t rack, int32_t slot) {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    return Noted(Cli_ConnectTo(handle_, address.c_str(), rack, slot));
}

int32_t TS7Client::SetConnectionParams(const std::string& address, uint16_t localTsap, uint16_t remoteTsap) {
    return Cli_SetConnectionParams(handle_, address.c_str(), localTsap, remoteTsap);
}

int32_t TS7Client::Connect() {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    return Noted(Cli_Connect(handle_));
}

int32_t TS7Client::Disconnect() { return Cli_Disconnect(handle_); }

int32_t TS7Client::GetBlockRecord(int32_t typeCode, int32_t number, BlockRecord& record) {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    return Noted(Cli_GetAgBlockInfo(handle_, typeCode, number, &record));
}

int32_t TS7Client::GetBlockRecordEx(int32_t typeCode, int32_t number, BlockRecordEx& record) {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    return Noted(Cli_GetAgBlockInfoEx(handle_, typeCode, number, &record));
}

int32_t TS7Client::ReadSzl(uint16_t id, uint16_t index, std::vector<uint8_t>& bytes, int32_t capacity) {
    // Cleared before the time check, so that a refused call does not leave the bytes of an earlier
    // read.
    bytes.clear();
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    bytes.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    // Goes in as the room available and comes back as the size the library reports.
    int32_t size = capacity;
    const int32_t result = Noted(Cli_ReadSzl(handle_, id, index, bytes.data(), &size));
    // The reported size is checked before it is used: with a capacity of 100 and a size of 120 the
    // vector ends up empty while the result is still 0, so a result of 0 does not promise bytes.
    const bool filled = result == 0 && size >= 0 && size <= capacity;
    bytes.resize(filled ? static_cast<std::size_t>(size) : 0);
    return result;
}

int32_t TS7Client::GetPlcDateTime(DateTime& value) {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    PlcTime time{};
    const int32_t result = Noted(Cli_GetPlcDateTime(handle_, &time));
    // On failure value keeps what the caller had in it.
    if (result == 0) value = PlcTimeToDateTime(time);
    return result;
}

bool TS7Client::Connected() {
    int32_t connected = 0;
    // A query that fails counts as not connected.
    return Cli_GetConnected(handle_, &connected) == 0 && connected != 0;
}

int32_t TS7Client::PduRequested() {
    int32_t requested = 0;
    int32_t negotiated = 0;
    Cli_GetPduLength(handle_, &requested, &negotiated);
    return requested;
}

int32_t TS7Client::PduNegotiated() {
    int32_t requested = 0;
    int32_t negotiated = 0;
    Cli_GetPduLength(handle_, &requested, &negotiated);
    return negotiated;
}

DateTime PlcTimeToDateTime(const PlcTime& time) {
    // Widened before adding: a controller's year field is untrusted.
    const int64_t year = int64_t{time.year} + 1900;
    // Years count from 1900 and months from 0: year 126 and mon 0 mean January 2026. The range
    // check comes before the casts to int, so they lose nothing.
    const int64_t month = int64_t{time.mon} + 1;
    if (year < 1 || year > 9999 || month < 1 || month > 12) return DateTime();
    const auto value =
        DateTime::FromParts(static_cast<int>(year), static_cast<int>(month), time.mday, time.hour, time.min, time.sec);
    // Parts that FromParts turns down give the same default DateTime as a year or month out of
    // range.
    return value ? *value : DateTime();
}

std::string ErrorText(int32_t code) {
    char buffer[kErrorTextSize] = {};
    if (Cli_ErrorText(code, buffer, kErrorTextSize) != 0) return "LIB : Error getting text";
    return TextUpToNul(buffer, sizeof buffer);
}

}  // namespace vondrik
