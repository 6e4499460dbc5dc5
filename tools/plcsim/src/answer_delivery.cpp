#include "answer_delivery.h"

#include <chrono>

#include "plcsim/frames.h"

namespace plcsim {
namespace {

constexpr size_t kTpktHeader = 4;
constexpr size_t kPduReferenceOffset = kTpktHeader + 3 + 4;  // TPKT, COTP DT, S7 header bytes 4..5

AfterAnswer Send(SocketHandle socket, const Bytes& bytes, const StopSignal& stop) {
    return SendAll(socket, bytes.data(), bytes.size(), stop) == IoResult::Ok ? AfterAnswer::Continue
                                                                             : AfterAnswer::Close;
}

AfterAnswer Dribble(SocketHandle socket, const Bytes& frame, int milliseconds_per_byte, const StopSignal& stop) {
    for (size_t i = 0; i < frame.size(); ++i) {
        if (i > 0 && !SleepUnlessStopped(milliseconds_per_byte, stop)) return AfterAnswer::Close;
        if (SendAll(socket, &frame[i], 1, stop) != IoResult::Ok) return AfterAnswer::Close;
    }
    return AfterAnswer::Continue;
}

// Empty DT TPDUs without EOT, as fast as the client takes them, for
// `milliseconds`; then the answer, which ends the message. Sent in batches so
// that the client always finds the next fragment waiting: a receiver that
// checks its time bound only while the socket is idle never checks it here.
AfterAnswer StreamEmptyFragments(SocketHandle socket, const Bytes& frame, int milliseconds, const StopSignal& stop) {
    constexpr size_t kFragmentsPerBatch = 256;
    const Bytes fragment = EncodeEmptyFragment();
    Bytes batch;
    for (size_t i = 0; i < kFragmentsPerBatch; ++i) batch.insert(batch.end(), fragment.begin(), fragment.end());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // Ends early when the client goes away (or the server stops).
        if (SendAll(socket, batch.data(), batch.size(), stop) != IoResult::Ok) return AfterAnswer::Close;
    }
    return Send(socket, frame, stop);
}

}  // namespace

Bytes TruncateFrame(const Bytes& frame) {
    const size_t payload = frame.size() - kTpktHeader;
    Bytes cut(frame.begin(), frame.begin() + static_cast<long>(kTpktHeader + (payload + 1) / 2));
    cut[2] = static_cast<uint8_t>(cut.size() >> 8);
    cut[3] = static_cast<uint8_t>(cut.size());
    return cut;
}

Bytes GarbageBytes(size_t count) {
    static const uint8_t kPattern[] = {0xDE, 0xAD, 0xBE, 0xEF};
    Bytes garbage(count);
    for (size_t i = 0; i < count; ++i) garbage[i] = kPattern[i % 4];
    return garbage;
}

AfterAnswer DeliverAnswer(SocketHandle socket, Bytes frame, const Fault* fault, const StopSignal& stop) {
    if (!fault) return Send(socket, frame, stop);
    switch (fault->mode) {
        case FaultMode::Silent: return AfterAnswer::Silence;
        case FaultMode::CloseMidAnswer: {
            Bytes half(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2));
            Send(socket, half, stop);
            return AfterAnswer::Close;
        }
        case FaultMode::Truncated: return Send(socket, TruncateFrame(frame), stop);
        case FaultMode::Oversized:
            frame[2] = static_cast<uint8_t>(fault->argument >> 8);
            frame[3] = static_cast<uint8_t>(fault->argument);
            return Send(socket, frame, stop);
        case FaultMode::WrongPduRef:
            if (frame.size() >= kPduReferenceOffset + 2) {
                frame[kPduReferenceOffset] ^= 0xFF;
                frame[kPduReferenceOffset + 1] ^= 0xFF;
            }
            return Send(socket, frame, stop);
        case FaultMode::GarbageAfter: {
            Bytes garbage = GarbageBytes(fault->argument);
            frame.insert(frame.end(), garbage.begin(), garbage.end());
            return Send(socket, frame, stop);
        }
        case FaultMode::Dribble: return Dribble(socket, frame, static_cast<int>(fault->argument), stop);
        case FaultMode::EmptyFragments:
            return StreamEmptyFragments(socket, frame, static_cast<int>(fault->argument), stop);
        case FaultMode::S7Error:
        case FaultMode::HeaderError: break;  // already part of the frame's content
    }
    return Send(socket, frame, stop);
}

}  // namespace plcsim
