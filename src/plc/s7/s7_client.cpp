#include "plc/s7/s7_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>

#include "common/text.h"
#include "plc/s7/s7_client_api.h"

namespace vondrik {

static_assert(std::is_same_v<OstrelHandle, std::uintptr_t>, "the handle is kept as a pointer-sized integer");

namespace {

constexpr int32_t kErrorTextSize = 1024;

// Little-endian, as the library lays the record out on every platform we
// build for.
std::array<std::uint8_t, kBlockRecordSize> RecordBytes(const BlockRecord& record) {
    std::array<std::uint8_t, kBlockRecordSize> bytes{};
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

BlockInformation InformationOf(const BlockRecord& record, int32_t security) {
    BlockInformation info;
    info.blockType = record.block_type;
    info.blockNumber = record.block_number;
    info.language = record.language;
    info.flags = record.flags;
    info.mc7Size = record.mc7_size;
    info.loadSize = record.load_size;
    info.localData = record.local_data;
    info.sbbLength = record.sbb_length;
    info.checksum = record.checksum;
    info.version = record.version;
    info.codeDate = TextUpToNul(record.code_date, sizeof record.code_date);
    info.interfaceDate = TextUpToNul(record.intf_date, sizeof record.intf_date);
    info.author = TextUpToNul(record.author, sizeof record.author);
    info.family = TextUpToNul(record.family, sizeof record.family);
    info.header = TextUpToNul(record.header, sizeof record.header);
    info.security = security;
    info.recordBytes = RecordBytes(record);
    return info;
}

int32_t Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int32_t>(std::min<std::chrono::milliseconds::rep>(duration.count(), INT32_MAX));
}

}  // namespace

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

void TS7Client::SetStepBounds(const StepBounds& bounds) {
    Cli_SetParam(handle_, OSTREL_PARAM_CONNECT_TIMEOUT, Milliseconds(bounds.connect));
    Cli_SetParam(handle_, OSTREL_PARAM_REQUEST_TIMEOUT, Milliseconds(bounds.request));
}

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

int32_t TS7Client::GetBlockInfo(int32_t typeCode, int32_t number, BlockInformation& info) {
    BlockRecord record;
    std::memset(&record, 0, sizeof record);
    int32_t result = OSTREL_ERR_TIME_BUDGET;
    if (GiveTimeLeft()) result = Noted(Cli_GetAgBlockInfo(handle_, typeCode, number, &record));
    info = InformationOf(record, 0);
    return result;
}

int32_t TS7Client::GetBlockInfoWithSecurity(int32_t typeCode, int32_t number, BlockInformation& info) {
    BlockRecordEx record;
    std::memset(&record, 0, sizeof record);
    int32_t result = OSTREL_ERR_TIME_BUDGET;
    if (GiveTimeLeft()) result = Noted(Cli_GetAgBlockInfoEx(handle_, typeCode, number, &record));
    info = InformationOf(record.info, record.security);
    return result;
}

int32_t TS7Client::ReadSzl(uint16_t id, uint16_t index, std::vector<uint8_t>& bytes, int32_t capacity) {
    bytes.clear();
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    bytes.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    int32_t size = capacity;
    const int32_t result = Noted(Cli_ReadSzl(handle_, id, index, bytes.data(), &size));
    const bool filled = result == 0 && size >= 0 && size <= capacity;
    bytes.resize(filled ? static_cast<std::size_t>(size) : 0);
    return result;
}

int32_t TS7Client::AskForParallelJobs(int32_t jobs) { return Cli_SetParam(handle_, OSTREL_PARAM_MAX_JOBS, jobs); }

int32_t TS7Client::GrantedJobs() {
    int32_t granted = 0;
    Cli_GetParam(handle_, OSTREL_PARAM_GRANTED_JOBS, &granted);
    return granted;
}

int32_t TS7Client::ListBlocks(BlockCountsByType& counts) {
    counts.fill(0);
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    BlockCounts listed{};
    const int32_t result = Noted(Cli_ListBlocks(handle_, &listed));
    if (result == 0) counts = {listed.ob, listed.fb, listed.fc, listed.db, listed.sdb, listed.sfc, listed.sfb};
    return result;
}

int32_t TS7Client::ListBlocksOfType(int32_t typeCode, int32_t room, std::vector<ListedBlock>& entries, int32_t& parts) {
    entries.clear();
    parts = 0;
    std::vector<BlockListEntry> listed;
    int32_t result = OSTREL_ERR_BUFFER_TOO_SMALL;
    int32_t count = std::max(room, 1);
    // The count may have grown since the controller gave it: a second read
    // with the room the first one said it needs.
    for (int attempt = 0; attempt < 2 && result == OSTREL_ERR_BUFFER_TOO_SMALL; ++attempt) {
        if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
        listed.assign(static_cast<std::size_t>(std::max(count, 1)), BlockListEntry{});
        count = static_cast<int32_t>(listed.size());
        result = Noted(Cli_ListBlocksOfTypeEx(handle_, typeCode, listed.data(), &count, &parts));
    }
    if (result != 0 || count < 0 || static_cast<std::size_t>(count) > listed.size()) return result;
    entries.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const BlockListEntry& entry = listed[static_cast<std::size_t>(i)];
        entries.push_back({entry.number, entry.flags, entry.language, {}});
    }
    return result;
}

int32_t TS7Client::GetBlockInfoMany(std::vector<S7BlockRead>& reads) {
    std::vector<BlockInfoJob> jobs(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        jobs[i].block_type = reads[i].typeCode;
        jobs[i].block_number = reads[i].number;
    }
    if (!GiveTimeLeft()) {
        for (S7BlockRead& read : reads) read.result = OSTREL_ERR_TIME_BUDGET;
        return OSTREL_ERR_TIME_BUDGET;
    }
    const auto count = static_cast<int32_t>(std::min<std::size_t>(jobs.size(), INT32_MAX));
    const int32_t result = Noted(Cli_GetAgBlockInfoMany(handle_, jobs.data(), count));
    for (std::size_t i = 0; i < reads.size(); ++i) {
        reads[i].result = jobs[i].result;
        reads[i].info = InformationOf(jobs[i].record.info, jobs[i].record.security);
    }
    return result;
}

namespace {

// The library's exchange trace on for as long as it lives, handing each PDU
// to an observer. Nothing may be thrown through the library: the first
// failure of the observer is kept, later PDUs pass unobserved, and the owner
// throws it again once the library call has returned.
class ExchangeTraceScope {
public:
    ExchangeTraceScope(std::uintptr_t handle, const TS7Client::PduObserver& observer)
        : handle_(handle), observer_(observer) {
        if (observer_) Cli_SetExchangeTrace(handle_, &ExchangeTraceScope::Observe, this);
    }
    ~ExchangeTraceScope() {
        if (observer_) Cli_SetExchangeTrace(handle_, nullptr, nullptr);
    }
    ExchangeTraceScope(const ExchangeTraceScope&) = delete;
    ExchangeTraceScope& operator=(const ExchangeTraceScope&) = delete;

    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static void Observe(void* context, int direction, const unsigned char* pdu, int size) noexcept {
        auto* scope = static_cast<ExchangeTraceScope*>(context);
        if (scope->failure_ || pdu == nullptr || size < 0) return;
        try {
            scope->observer_(direction == OSTREL_TRACE_SENT, {pdu, static_cast<std::size_t>(size)});
        } catch (...) {
            scope->failure_ = std::current_exception();
        }
    }

    std::uintptr_t handle_;
    const TS7Client::PduObserver& observer_;
    std::exception_ptr failure_;
};

}  // namespace

int32_t TS7Client::ReadBlockImage(int32_t typeCode, int32_t number, int32_t capacity, std::vector<uint8_t>& image,
                                  BlockImageParts& layout, const PduObserver& observer) {
    image.clear();
    layout = BlockImageParts{};
    int32_t size = std::clamp(capacity, int32_t{72}, int32_t{OSTREL_BLOCK_IMAGE_MAX_SIZE});
    int32_t result = OSTREL_ERR_BUFFER_TOO_SMALL;
    // The size the block information gave may be stale (or a range's own):
    // the library says the size it needs, and a second read takes it.
    for (int attempt = 0; attempt < 2 && result == OSTREL_ERR_BUFFER_TOO_SMALL; ++attempt) {
        if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
        if (size <= 0 || size > OSTREL_BLOCK_IMAGE_MAX_SIZE) return OSTREL_ERR_S7_BAD_IMAGE;
        image.assign(static_cast<std::size_t>(size), 0);
        const ExchangeTraceScope trace(handle_, observer);
        result = Noted(Cli_ReadBlockImage(handle_, typeCode, number, image.data(), &size));
        trace.RethrowFailure();
    }
    if (result != 0 || size < 0 || static_cast<std::size_t>(size) > image.size()) {
        image.clear();
        return result;
    }
    image.resize(static_cast<std::size_t>(size));
    ::BlockImageLayout parts{};
    const int32_t decoded = Cli_GetBlockImageLayout(image.data(), size, &parts);
    if (decoded != 0) {
        image.clear();
        return decoded;
    }
    layout.total = parts.total;
    layout.bodyOffset = parts.body_offset;
    layout.bodyLength = parts.body_length;
    layout.codeLength = parts.code_length;
    layout.bodyWithheld = parts.body_withheld != 0;
    return 0;
}

int32_t TS7Client::GetPlcDateTime(DateTime& value) {
    if (!GiveTimeLeft()) return OSTREL_ERR_TIME_BUDGET;
    PlcTime time{};
    const int32_t result = Noted(Cli_GetPlcDateTime(handle_, &time));
    if (result == 0) value = ClockToDateTime(time.year, time.mon, time.mday, time.hour, time.min, time.sec);
    return result;
}

bool TS7Client::Connected() {
    int32_t connected = 0;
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

DateTime ClockToDateTime(int32_t yearsSince1900, int32_t monthFrom0, int32_t day, int32_t hour, int32_t minute,
                         int32_t second) {
    // Widened before adding: a controller's year field is untrusted.
    const int64_t year = int64_t{yearsSince1900} + 1900;
    const int64_t month = int64_t{monthFrom0} + 1;
    if (year < 1 || year > 9999 || month < 1 || month > 12) return DateTime();
    const auto value = DateTime::FromParts(static_cast<int>(year), static_cast<int>(month), day, hour, minute, second);
    return value ? *value : DateTime();
}

std::string ErrorText(int32_t code) {
    char buffer[kErrorTextSize] = {};
    if (Cli_ErrorText(code, buffer, kErrorTextSize) != 0) return "LIB : Error getting text";
    return TextUpToNul(buffer, sizeof buffer);
}

}  // namespace vondrik
