#include "answer_delivery.h"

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
        case FaultMode::Silent:
            return AfterAnswer::Silence;
        case FaultMode::CloseMidAnswer: {
            Bytes half(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2));
            Send(socket, half, stop);
            return AfterAnswer::Close;
        }
        case FaultMode::Truncated:
            return Send(socket, TruncateFrame(frame), stop);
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
        case FaultMode::Dribble:
            return Dribble(socket, frame, static_cast<int>(fault->argument), stop);
        case FaultMode::S7Error:
        case FaultMode::HeaderError:
            break;  // already part of the frame's content
    }
    return Send(socket, frame, stop);
}

}  // namespace plcsim
