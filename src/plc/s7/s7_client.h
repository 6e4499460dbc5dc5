// TS7Client: the program's only view of the S7 client library. It owns one
// library client and offers one operation per library function, plus a
// connected test, the two PDU sizes as separate values and the controller
// clock as a date-time value. What it hands up are the sensor's own values
// (BlockInformation, DateTime, bytes): no type of the library's C interface
// is seen above this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/deadline.h"
#include "plc/block_image.h"
#include "plc/block_information.h"
#include "plc/block_listing.h"
#include "plc/time_bounds.h"

namespace vondrik {

// One block whose information is read together with many others: the caller
// sets the type code (as for TS7Client::GetBlockInfo) and the number; the read
// sets its result (0, or the block's own refusal such as 0xD209, or the
// failure that ended the whole read before this block) and, for 0, the
// information with the security field.
struct S7BlockRead {
    std::int32_t typeCode = 0;
    std::int32_t number = 0;
    std::int32_t result = 0;
    BlockInformation info;
};

class TS7Client {
public:
    // The handle is stored as the library returns it, unchecked: a failed
    // creation shows up as the library's own error on the first call. Every
    // call that waits for the controller ends by the deadline: it gets the
    // time left as the library's time budget, and once the deadline has
    // passed it fails with OSTREL_ERR_TIME_BUDGET without reaching the
    // library (so that the text names the budget, not a connection the
    // spent budget closed).
    explicit TS7Client(Deadline deadline = Deadline());
    ~TS7Client();
    TS7Client(const TS7Client&) = delete;
    TS7Client& operator=(const TS7Client&) = delete;

    // How long each connection attempt and each request may wait (the
    // library's own bounds); the deadline still ends every wait.
    void SetStepBounds(const StepBounds& bounds);
    int32_t SetConnectionType(uint16_t type);
    int32_t ConnectTo(const std::string& address, int32_t rack, int32_t slot);
    int32_t SetConnectionParams(const std::string& address, uint16_t localTsap, uint16_t remoteTsap);
    int32_t Connect();
    int32_t Disconnect();
    // The block's information record; cleared to zeros before the query, so
    // that a failed one leaves a zero record.
    int32_t GetBlockInfo(int32_t typeCode, int32_t number, BlockInformation& info);
    // The same single request, with the block's security field.
    int32_t GetBlockInfoWithSecurity(int32_t typeCode, int32_t number, BlockInformation& info);
    // One system status list, header and records as sent, into bytes (resized
    // to what arrived; empty on failure). At most capacity bytes are taken.
    int32_t ReadSzl(uint16_t id, uint16_t index, std::vector<uint8_t>& bytes, int32_t capacity);

    // The requests the next connection asks to have open at once (its setup
    // communication); the library keeps to what the controller grants. A
    // client never asked keeps the setup it always sent (one job).
    int32_t AskForParallelJobs(int32_t jobs);
    // The requests the controller lets this connection have open at once: the
    // smaller of the granted calling and called jobs; 0 when not connected.
    int32_t GrantedJobs();
    // How many blocks of each type the controller holds; all zeros on failure.
    int32_t ListBlocks(BlockCountsByType& counts);
    // The list of one type (a type code as for GetBlockInfo), in the order
    // the controller sent it; room is the number of entries expected. A list
    // longer than that is read once more with the room it needs. Empty on
    // failure. parts: how many parts of the list arrived before the read
    // ended; a refusal with parts above 0 broke the list off after them.
    int32_t ListBlocksOfType(int32_t typeCode, int32_t room, std::vector<ListedBlock>& entries, int32_t& parts);
    // The information of every block in reads, with as many requests open at
    // once as the connection allows. 0 when every read has its own result;
    // otherwise the failure that ended the call, which the reads it did not
    // finish carry as their result.
    int32_t GetBlockInfoMany(std::vector<S7BlockRead>& reads);

    // A block's complete image by upload (a type code as for GetBlockInfo),
    // at most capacity bytes, into image (resized to what arrived; empty on
    // failure); its parts into layout. A capacity too small is read once
    // more with the size the controller announced. An observer, when given,
    // sees each S7 PDU of the read as it went out (sent) or came in, and
    // nothing else: the library's exchange trace is on only during the read.
    using PduObserver = std::function<void(bool sent, std::span<const uint8_t> pdu)>;
    int32_t ReadBlockImage(int32_t typeCode, int32_t number, int32_t capacity, std::vector<uint8_t>& image,
                           BlockImageParts& layout, const PduObserver& observer = {});

    // On success the value is the controller's clock, or the zero date-time
    // when the controller holds an invalid date or time; on failure the value
    // is left as it was.
    int32_t GetPlcDateTime(DateTime& value);

    // True only when the library answers and reports a connection.
    bool Connected();

    // Read afresh from the library on every call; 0 when it cannot tell.
    int32_t PduRequested();
    int32_t PduNegotiated();

    // The run's deadline, for the pauses between calls.
    const Deadline& TimeLimit() const { return deadline_; }

private:
    // Hands the time left to the library; false when nothing is left.
    bool GiveTimeLeft();
    // Returns result; a wait the library's budget ended counts as a spent
    // deadline from then on, even when the deadline itself is a fraction of a
    // millisecond away (the library's budget is in whole milliseconds).
    int32_t Noted(int32_t result);

    // The library's client handle (an opaque pointer-sized value).
    std::uintptr_t handle_;
    Deadline deadline_;
    bool budgetSpent_ = false;
};

// The clock a controller sent (the fields of a struct tm: year since 1900,
// month from 0) as a date-time value: the zero date-time when its date or
// time is not valid.
DateTime ClockToDateTime(int32_t yearsSince1900, int32_t monthFrom0, int32_t day, int32_t hour, int32_t minute,
                         int32_t second);

// The library's text for a result code, or "LIB : Error getting text".
std::string ErrorText(int32_t code);

}  // namespace vondrik
