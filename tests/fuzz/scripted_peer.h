// A controller played from bytes, in place of the TCP connection under the
// library's ISO transport. Answer i becomes readable once the client has sent
// its i-th message, as a real peer answers only what it was asked; when the
// readable bytes run out, the peer is silent (a time-out) while answers are
// still to come, and has closed the stream after the last one. An empty answer
// is where the peer stops: it stays silent from there on, and the answers
// after it are never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_stream.h"
#include "fuzz_targets.h"

namespace vondrik::fuzz {

// The answers in a fuzz input: the pieces between kAnswerSeparator.
std::vector<std::vector<std::uint8_t>> SplitAnswers(Input input);

class ScriptedPeer final : public ostrel::ByteStream {
public:
    explicit ScriptedPeer(std::vector<std::vector<std::uint8_t>> answers);

    std::int32_t Open(const ostrel::Endpoint& endpoint, ostrel::Deadline deadline) override;
    std::int32_t SendAll(std::span<const std::uint8_t> bytes, ostrel::Deadline deadline) override;
    void SendWithoutWaiting(std::span<const std::uint8_t> bytes) override;
    std::int32_t ReceiveExact(std::span<std::uint8_t> buffer, ostrel::Deadline deadline) override;
    bool PeerHasClosed() override;
    void Close() override;
    bool IsOpen() const override;

    // Messages the client has sent (the farewell without waiting included).
    std::size_t SentMessages() const { return sent_; }
    // Requests after the first that the client sent without having read at
    // least a TPKT header since its previous request: asking again without an
    // answer. A peer may send several answers in one piece, so this, not the
    // number of pieces, is what bounds the client's requests.
    std::size_t RequestsWithoutAnAnswer() const { return requestsWithoutAnAnswer_; }

private:
    std::vector<std::uint8_t> stream_;     // every answer, one after the other
    std::vector<std::size_t> answerEnds_;  // where each answer ends in stream_
    std::size_t readable_ = 0;             // bytes released so far
    std::size_t position_ = 0;             // bytes the client has read
    std::size_t sent_ = 0;
    std::size_t positionAtLastRequest_ = 0;
    std::size_t requestsWithoutAnAnswer_ = 0;
    bool open_ = false;
    bool silentAtTheEnd_ = false;  // the script stopped at an empty answer
};

}  // namespace vondrik::fuzz
