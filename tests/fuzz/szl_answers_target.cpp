// Everything a controller can send in answer to system status list reads,
// through the client the library's C API runs: connect, then a long list
// (0x0000, followed up part by part) and a short one (0x0132 index 4), as a
// posture read does. Each read must end with 0 or a positive code, give a
// list that adds up or none at all, and send a request (a follow-up
// included) only after reading an answer to the one before.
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

std::size_t U16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::size_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void CheckList(std::int32_t code, const std::vector<std::uint8_t>& list) {
    FUZZ_CHECK(code >= 0);
    FUZZ_CHECK(!ostrel::ErrorText(code).empty());
    if (code != OSTREL_OK) {
        FUZZ_CHECK(list.empty());
        return;
    }
    FUZZ_CHECK(list.size() >= 8 && list.size() <= OSTREL_SZL_MAX_SIZE);
    const bool header_only = (U16(list, 0) & 0x0F00) == 0x0F00 && list.size() == 8;
    FUZZ_CHECK(header_only || list.size() == 8 + U16(list, 4) * U16(list, 6));
}

}  // namespace

int SzlAnswers(Input input) {
    const std::vector<std::vector<std::uint8_t>> answers = SplitAnswers(input);
    auto owned_peer = std::make_unique<ScriptedPeer>(answers);
    const ScriptedPeer& peer = *owned_peer;
    ostrel::Client client(std::move(owned_peer));

    const std::int32_t connected = client.ConnectTo("127.0.0.1", 0, 2);
    std::vector<std::uint8_t> list{0xA5};
    const std::int32_t long_list = client.ReadSzl(0x0000, 0, list);
    CheckList(long_list, list);
    if (connected != OSTREL_OK) FUZZ_CHECK(long_list == OSTREL_ERR_NOT_CONNECTED);
    const std::int32_t short_list = client.ReadSzl(0x0132, 4, list);
    CheckList(short_list, list);

    client.Disconnect();
    FUZZ_CHECK(!client.Connected());
    FUZZ_CHECK(peer.RequestsWithoutAnAnswer() == 0);
    return 0;
}

}  // namespace vondrik::fuzz
