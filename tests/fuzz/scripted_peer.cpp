/*
 * Cuts a fuzz input into answers, joins them into one stream and plays it back to the client.
 * Sending moves the limit of readable bytes forward, and receiving moves the read position up to
 * that limit. Both need Open first.
 */
#include "scripted_peer.h"

#include <algorithm>
#include <string_view>

#include "ostrel.h"

namespace vondrik::fuzz {

// Input without a separator, even empty input, gives one answer; a trailing separator adds an
// empty last one.
std::vector<std::vector<std::uint8_t>> SplitAnswers(Input input) {
    std::vector<std::vector<std::uint8_t>> answers;
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = text.find(kAnswerSeparator, start);
        const std::size_t end = separator == std::string_view::npos ? text.size() : separator;
        answers.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(start),
                             input.begin() + static_cast<std::ptrdiff_t>(end));
        if (separator == std::string_view::npos) return answers;
        start = separator + kAnswerSeparator.size();
    }
}

ScriptedPeer::ScriptedPeer(std::vector<std::vector<std::uint8_t>> answers) {
    for (const std::vector<std::uint8_t>& answer : answers) {
        // Compared by address, so only the final element may be empty: {1,2},{} gives ends 2,2,
        // while {1,2},{},{3,4} keeps just end 2.
        if (answer.empty() && &answer != &answers.back()) {
            silentAtTheEnd_ = true;
            return;
        }
        stream_.insert(stream_.end(), answer.begin(), answer.end());
        answerEnds_.push_back(stream_.size());
    }
}

std::int32_t ScriptedPeer::Open(const ostrel::Endpoint&, ostrel::Deadline) {
    open_ = true;
    return OSTREL_OK;
}

std::int32_t ScriptedPeer::SendAll(std::span<const std::uint8_t>, ostrel::Deadline) {
    if (!open_) return OSTREL_ERR_TCP_SEND;
    constexpr std::size_t kTpktHeaderSize = 4;
    // Must run before the position is overwritten: with 10 bytes read at the last request and 13
    // now, 13 < 14 counts.
    if (sent_ > 0 && position_ < positionAtLastRequest_ + kTpktHeaderSize) ++requestsWithoutAnAnswer_;
    positionAtLastRequest_ = position_;
    if (sent_ < answerEnds_.size()) readable_ = answerEnds_[sent_];
    ++sent_;
    return OSTREL_OK;
}

void ScriptedPeer::SendWithoutWaiting(std::span<const std::uint8_t>) {
    // Uses up an answer's turn without releasing it; a later SendAll releases past it.
    if (open_) ++sent_;
}

std::int32_t ScriptedPeer::ReceiveExact(std::span<std::uint8_t> buffer, ostrel::Deadline) {
    if (!open_) return OSTREL_ERR_TCP_RECV;
    // Like a socket, a read that cannot be filled still takes what is there.
    const std::size_t count = std::min(buffer.size(), readable_ - position_);
    // The subtraction above cannot wrap, since position_ never passes readable_, which never
    // shrinks.
    std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    if (count == buffer.size()) return OSTREL_OK;
    return !silentAtTheEnd_ && readable_ == stream_.size() && sent_ >= answerEnds_.size() ? OSTREL_ERR_TCP_CLOSED
                                                                                          : OSTREL_ERR_TCP_TIMEOUT;
}

bool ScriptedPeer::PeerHasClosed() {
    return !open_ || (!silentAtTheEnd_ && sent_ >= answerEnds_.size() && position_ == stream_.size());
}

void ScriptedPeer::Close() { open_ = false; }

bool ScriptedPeer::IsOpen() const { return open_; }

}  // namespace vondrik::fuzz
