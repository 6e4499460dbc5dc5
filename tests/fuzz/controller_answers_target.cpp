// Everything a controller sends, through the client the library's C API runs:
// the in-memory peer stands where the TCP connection would be, and the client
// connects, reads the clock and reads a block's information, as a sensor run
// does. Each call must end with 0 or a positive code, leave nothing undefined
// behind, and ask nothing beyond the exchanges a run needs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "client.h"
#include "error_text.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "ostrel.h"
#include "scripted_peer.h"

namespace vondrik::fuzz {

namespace {

// Connection request, setup communication, read clock, get block info, and
// the disconnect request at the end.
constexpr std::size_t kMessagesOfARun = 5;

void CheckCode(std::int32_t code) {
    FUZZ_CHECK(code >= 0);
    FUZZ_CHECK(!ostrel::ErrorText(code).empty());
}

template <std::size_t N>
void CheckTerminated(const char (&field)[N]) {
    FUZZ_CHECK(std::memchr(field, '\0', N) != nullptr);
}

template <typename Record>
bool AllZero(const Record& record) {
    const Record zero{};
    return std::memcmp(&record, &zero, sizeof record) == 0;
}

}  // namespace

int ControllerAnswers(Input input) {
    auto owned_peer = std::make_unique<ScriptedPeer>(SplitAnswers(input));
    const ScriptedPeer& peer = *owned_peer;
    ostrel::Client client(std::move(owned_peer));

    const std::int32_t connected = client.ConnectTo("127.0.0.1", 0, 2);
    CheckCode(connected);
    std::int32_t requested = 0;
    std::int32_t negotiated = 0;
    const std::int32_t lengths = client.GetPduLength(requested, negotiated);
    if (connected == OSTREL_OK) {
        FUZZ_CHECK(lengths == OSTREL_OK);
        FUZZ_CHECK(negotiated >= 104 && negotiated <= requested);
    }

    PlcTime time;
    const std::int32_t clock = client.ReadClock(time);
    CheckCode(clock);
    if (connected != OSTREL_OK) FUZZ_CHECK(clock == OSTREL_ERR_NOT_CONNECTED);
    if (clock != OSTREL_OK) FUZZ_CHECK(AllZero(time));

    BlockRecord record;
    const std::int32_t info = client.ReadBlockInfo(OSTREL_BLOCK_DB, 20, record);
    CheckCode(info);
    if (info == OSTREL_OK) {
        CheckTerminated(record.code_date);
        CheckTerminated(record.intf_date);
        CheckTerminated(record.author);
        CheckTerminated(record.family);
        CheckTerminated(record.header);
        FUZZ_CHECK(record.flags >= 0 && record.flags <= 0xFF);
    } else {
        FUZZ_CHECK(AllZero(record));
    }

    (void)client.Connected();
    client.Disconnect();
    FUZZ_CHECK(!client.Connected());
    FUZZ_CHECK(peer.SentMessages() <= kMessagesOfARun);
    FUZZ_CHECK(peer.RequestsWithoutAnAnswer() == 0);
    return 0;
}

}  // namespace vondrik::fuzz
