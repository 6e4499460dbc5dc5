// The exported functions: handle checks, argument checks and the
// translation from the C interface to the client object. The library is
// built without exceptions (see README.md, "Library code").
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "client.h"
#include "error_text.h"
#include "ostrel.h"
#include "upload_pdu.h"

static_assert(sizeof(BlockRecord) == 89, "BlockRecord must be 89 bytes without gaps");
static_assert(offsetof(BlockRecord, code_date) == 40 && offsetof(BlockRecord, intf_date) == 51 &&
                  offsetof(BlockRecord, author) == 62 && offsetof(BlockRecord, family) == 71 &&
                  offsetof(BlockRecord, header) == 80,
              "BlockRecord text offsets");
static_assert(sizeof(BlockRecordEx) == 93 && offsetof(BlockRecordEx, security) == 89,
              "BlockRecordEx is the record and the security word without gaps");
static_assert(sizeof(PlcTime) == 36, "PlcTime is nine 32-bit integers");
static_assert(sizeof(BlockCounts) == 28, "BlockCounts is seven 32-bit integers");
static_assert(sizeof(BlockListEntry) == 4 && offsetof(BlockListEntry, flags) == 2 &&
                  offsetof(BlockListEntry, language) == 3,
              "BlockListEntry is number, flags and language without gaps");
static_assert(sizeof(BlockImageLayout) == 32, "BlockImageLayout is eight 32-bit integers");
static_assert(sizeof(BlockInfoJob) == 108 && offsetof(BlockInfoJob, result) == 8 &&
                  offsetof(BlockInfoJob, record) == 12,
              "BlockInfoJob: three aligned integers, the packed record, padding to a multiple of 4");

namespace {

using ostrel::Client;

// Handles are serial numbers, never addresses: a destroyed or made-up handle
// is recognised instead of being followed into freed memory.
class Registry {
public:
    OstrelHandle Add(std::shared_ptr<Client> client) {
        std::lock_guard lock(mutex_);
        OstrelHandle handle = ++last_handle_;
        clients_.push_back({handle, std::move(client)});
        return handle;
    }

    std::shared_ptr<Client> Find(OstrelHandle handle) {
        std::lock_guard lock(mutex_);
        auto found = Position(handle);
        return found == clients_.end() ? nullptr : found->client;
    }

    std::shared_ptr<Client> Remove(OstrelHandle handle) {
        std::lock_guard lock(mutex_);
        auto found = Position(handle);
        if (found == clients_.end()) return nullptr;
        auto client = std::move(found->client);
        clients_.erase(found);
        return client;
    }

private:
    struct Entry {
        OstrelHandle handle;
        std::shared_ptr<Client> client;
    };
    // A process holds a few clients: a search through them is as quick as
    // any map.
    std::vector<Entry>::iterator Position(OstrelHandle handle) {
        return std::find_if(clients_.begin(), clients_.end(), [&](const Entry& e) { return e.handle == handle; });
    }

    std::mutex mutex_;
    OstrelHandle last_handle_ = 0;
    std::vector<Entry> clients_;
};

// At namespace scope, not a function's static: no guard on first use (the
// guard is the C++ runtime's). Constant-initialised where std::mutex is
// (glibc): nothing runs when the library is loaded.
Registry clients;

Registry& Clients() { return clients; }

// Runs an operation on the client behind a handle. Running out of memory
// ends the process (the library's operator new).
template <typename Operation>
std::int32_t WithClient(OstrelHandle handle, Operation operation) noexcept {
    std::shared_ptr<Client> client = Clients().Find(handle);
    if (!client) return OSTREL_ERR_INVALID_HANDLE;
    return operation(*client);
}

// A caller's buffer of *size elements: what it holds, with *size set to
// nothing read, so that a failure hands back no stale size.
std::size_t TakeCapacity(int32_t* size) {
    const std::size_t capacity = *size > 0 ? static_cast<std::size_t>(*size) : 0;
    *size = 0;
    return capacity;
}

// Hands what was read to the caller's buffer. *size becomes the number read
// even when the buffer is too small for it, so the caller learns what to
// offer; the library's limits keep that number within int32_t.
template <typename Item>
int32_t HandOver(const std::vector<Item>& items, std::size_t capacity, Item* buffer, int32_t* size) {
    *size = static_cast<int32_t>(items.size());
    if (items.size() > capacity) return OSTREL_ERR_BUFFER_TOO_SMALL;
    std::copy(items.begin(), items.end(), buffer);
    return OSTREL_OK;
}

// Cli_ListBlocksOfType and Cli_ListBlocksOfTypeEx: the list into the
// caller's buffer, and the parts taken in.
int32_t ListOfTypeInto(OstrelHandle client, int32_t block_type, BlockListEntry* entries, int32_t* count,
                       int32_t& parts) {
    parts = 0;
    const std::size_t capacity = TakeCapacity(count);
    return WithClient(client, [&](Client& c) {
        std::vector<BlockListEntry> list;
        std::size_t taken = 0;
        std::int32_t result = c.ListBlocksOfType(block_type, list, taken);
        // At most the part limit (4096): the number fits.
        parts = static_cast<int32_t>(taken);
        if (result != OSTREL_OK) return result;
        // At most OSTREL_BLOCK_LIST_MAX_ENTRIES entries.
        return HandOver(list, capacity, entries, count);
    });
}

}  // namespace

extern "C" {

// Not make_shared: its control block asks for the type information the
// library is built without.
OSTREL_API OstrelHandle Cli_Create(void) { return Clients().Add(std::shared_ptr<Client>(new Client)); }

OSTREL_API int32_t Cli_Destroy(OstrelHandle* client) {
    if (client == nullptr) return OSTREL_ERR_NULL_POINTER;
    std::shared_ptr<Client> removed = Clients().Remove(*client);
    if (!removed) return OSTREL_ERR_INVALID_HANDLE;
    removed->Disconnect();
    *client = 0;
    return OSTREL_OK;
}

OSTREL_API int32_t Cli_SetConnectionType(OstrelHandle client, uint16_t connection_type) {
    return WithClient(client, [&](Client& c) { return c.SetConnectionType(connection_type); });
}

OSTREL_API int32_t Cli_ConnectTo(OstrelHandle client, const char* address, int32_t rack, int32_t slot) {
    // Checked before the handle, so a null address is reported even for an unknown client.
    if (address == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.ConnectTo(address, rack, slot); });
}

OSTREL_API int32_t Cli_SetConnectionParams(OstrelHandle client, const char* address, uint16_t local_tsap,
                                           uint16_t remote_tsap) {
    if (address == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.SetConnectionParams(address, local_tsap, remote_tsap); });
}

OSTREL_API int32_t Cli_Connect(OstrelHandle client) {
    return WithClient(client, [](Client& c) { return c.Connect(); });
}

OSTREL_API int32_t Cli_Disconnect(OstrelHandle client) {
    return WithClient(client, [](Client& c) {
        c.Disconnect();
        return OSTREL_OK;
    });
}

OSTREL_API int32_t Cli_GetConnected(OstrelHandle client, int32_t* connected) {
    // The output is cleared before the handle is looked up: after a call with a bad handle the
    // caller reads 0, not an old value.
    if (connected == nullptr) return OSTREL_ERR_NULL_POINTER;
    *connected = 0;
    return WithClient(client, [&](Client& c) {
        *connected = c.Connected() ? 1 : 0;
        return OSTREL_OK;
    });
}

OSTREL_API int32_t Cli_GetPduLength(OstrelHandle client, int32_t* requested, int32_t* negotiated) {
    if (requested == nullptr || negotiated == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.GetPduLength(*requested, *negotiated); });
}

OSTREL_API int32_t Cli_GetPlcDateTime(OstrelHandle client, PlcTime* time) {
    if (time == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.ReadClock(*time); });
}

OSTREL_API int32_t Cli_GetAgBlockInfo(OstrelHandle client, int32_t block_type, int32_t block_number,
                                      BlockRecord* record) {
    if (record == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.ReadBlockInfo(block_type, block_number, *record); });
}

OSTREL_API int32_t Cli_GetAgBlockInfoEx(OstrelHandle client, int32_t block_type, int32_t block_number,
                                        BlockRecordEx* record) {
    if (record == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) {
        // The packed record's security member may be unaligned: no pointer to it.
        std::int32_t security = 0;
        // ReadBlockInfo leaves security at 0 on every failure, so storing it whatever the result
        // keeps it in line with the cleared record.
        std::int32_t result = c.ReadBlockInfo(block_type, block_number, record->info, &security);
        record->security = security;
        return result;
    });
}

OSTREL_API int32_t Cli_ReadSzl(OstrelHandle client, uint16_t szl_id, uint16_t szl_index, uint8_t* buffer,
                               int32_t* size) {
    if (buffer == nullptr || size == nullptr) return OSTREL_ERR_NULL_POINTER;
    const std::size_t capacity = TakeCapacity(size);
    return WithClient(client, [&](Client& c) {
        std::vector<std::uint8_t> list;
        std::int32_t result = c.ReadSzl(szl_id, szl_index, list);
        if (result != OSTREL_OK) return result;
        // At most OSTREL_SZL_MAX_SIZE bytes.
        return HandOver(list, capacity, buffer, size);
    });
}

OSTREL_API int32_t Cli_SetTimeBudget(OstrelHandle client, int32_t milliseconds) {
    return WithClient(client, [&](Client& c) {
        c.SetTimeBudget(std::chrono::milliseconds(milliseconds));
        return OSTREL_OK;
    });
}

OSTREL_API int32_t Cli_GetVersion(int32_t* major, int32_t* minor, int32_t* patch) {
    if (major == nullptr || minor == nullptr || patch == nullptr) return OSTREL_ERR_NULL_POINTER;
    // The numbers this library was built with, whatever header the caller saw.
    *major = OSTREL_VERSION_MAJOR;
    *minor = OSTREL_VERSION_MINOR;
    *patch = OSTREL_VERSION_PATCH;
    return OSTREL_OK;
}

OSTREL_API int32_t Cli_SetParam(OstrelHandle client, int32_t param, int32_t value) {
    return WithClient(client, [&](Client& c) { return c.SetParam(param, value); });
}

OSTREL_API int32_t Cli_GetParam(OstrelHandle client, int32_t param, int32_t* value) {
    if (value == nullptr) return OSTREL_ERR_NULL_POINTER;
    *value = 0;
    return WithClient(client, [&](Client& c) { return c.GetParam(param, *value); });
}

OSTREL_API int32_t Cli_ListBlocks(OstrelHandle client, BlockCounts* counts) {
    if (counts == nullptr) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) { return c.ListBlocks(*counts); });
}

OSTREL_API int32_t Cli_ListBlocksOfType(OstrelHandle client, int32_t block_type, BlockListEntry* entries,
                                        int32_t* count) {
    if (entries == nullptr || count == nullptr) return OSTREL_ERR_NULL_POINTER;
    int32_t parts = 0;
    return ListOfTypeInto(client, block_type, entries, count, parts);
}

OSTREL_API int32_t Cli_ListBlocksOfTypeEx(OstrelHandle client, int32_t block_type, BlockListEntry* entries,
                                          int32_t* count, int32_t* parts) {
    if (entries == nullptr || count == nullptr || parts == nullptr) return OSTREL_ERR_NULL_POINTER;
    return ListOfTypeInto(client, block_type, entries, count, *parts);
}

OSTREL_API int32_t Cli_GetAgBlockInfoMany(OstrelHandle client, BlockInfoJob* jobs, int32_t count) {
    if (count < 0) return OSTREL_ERR_INVALID_COUNT;
    // A null array with a count of 0 is a valid call: the span is empty, and the result only tells
    // whether the client is connected.
    if (jobs == nullptr && count > 0) return OSTREL_ERR_NULL_POINTER;
    return WithClient(client, [&](Client& c) {
        // The span covers the caller's own array, so each job's result and record are written in
        // place. A block the controller refuses shows in its job alone; the return value reports
        // what ended the whole call early.
        return c.ReadBlockInfoMany(std::span<BlockInfoJob>(jobs, static_cast<std::size_t>(count)));
    });
}

OSTREL_API int32_t Cli_ErrorText(int32_t code, char* text, int32_t text_size) {
    if (text == nullptr) return OSTREL_ERR_NULL_POINTER;
    std::string message = ostrel::ErrorText(code);
    if (text_size <= 0) return OSTREL_ERR_TEXT_BUFFER;
    // A buffer that is too small still gets as much as fits, terminated.
    std::size_t capacity = static_cast<std::size_t>(text_size) - 1;
    std::size_t length = message.size() < capacity ? message.size() : capacity;
    std::memcpy(text, message.data(), length);
    text[length] = '\0';
    return message.size() <= capacity ? OSTREL_OK : OSTREL_ERR_TEXT_BUFFER;
}

OSTREL_API int32_t Cli_ReadBlockImage(OstrelHandle client, int32_t block_type, int32_t block_number, uint8_t* image,
                                      int32_t* size) {
    if (image == nullptr || size == nullptr) return OSTREL_ERR_NULL_POINTER;
    const std::size_t capacity = TakeCapacity(size);
    return WithClient(client, [&](Client& c) {
        std::vector<std::uint8_t> bytes;
        std::size_t needed = 0;
        std::int32_t result = c.ReadBlockImage(block_type, block_number, capacity, bytes, needed);
        // Images are at most OSTREL_BLOCK_IMAGE_MAX_SIZE bytes: their sizes fit *size.
        if (result == OSTREL_ERR_BUFFER_TOO_SMALL) *size = static_cast<int32_t>(needed);
        if (result != OSTREL_OK) return result;
        return HandOver(bytes, capacity, image, size);
    });
}

OSTREL_API int32_t Cli_GetBlockImageLayout(const uint8_t* image, int32_t size, BlockImageLayout* layout) {
    if (layout == nullptr) return OSTREL_ERR_NULL_POINTER;
    *layout = BlockImageLayout{};
    if (image == nullptr) return OSTREL_ERR_NULL_POINTER;
    if (size < 0) return OSTREL_ERR_S7_BAD_IMAGE;
    return ostrel::s7::DecodeImageLayout({image, static_cast<std::size_t>(size)}, *layout);
}

OSTREL_API int32_t Cli_SetExchangeTrace(OstrelHandle client, OstrelExchangeTrace callback, void* context) {
    return WithClient(client, [&](Client& c) {
        c.SetExchangeTrace(callback, context);
        return OSTREL_OK;
    });
}

}  // extern "C"
