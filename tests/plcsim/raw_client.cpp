/*
 * Builds S7 requests as raw bytes, sends them over a plain TCP socket and takes the answers apart,
 * so that tests can check the server byte by byte. The request builders turn hex text into a PDU
 * and let DataFrame put the framing in front; the block builders append characters and then
 * correct the length. A RawClient connects when constructed and needs ConnectAndSetup, or the same
 * two exchanges by hand, before other requests. ReadFrame cuts the stream into frames by their
 * length field, and PartOf reads the fields of a userdata answer. StartServer provides the server
 * to talk to, on a free port.
 */
#include "raw_client.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "socket_compat.h"

namespace plcsim_test {

// Asks for 1/1 jobs and a PDU of 0x01e0 = 480 bytes, with PDU reference 0x0200.
const char kSetupRequest[] = "32010000020000080000f0000001000101e0";

Bytes DataFrame(const std::string& s7_pdu_hex) {
    Bytes pdu = FromHex(s7_pdu_hex);
    // The length counts the whole frame, including the 4-byte TPKT header and the 3 COTP bytes:
    // the 18-byte setup PDU gives 25, sent as 00 19.
    size_t length = pdu.size() + 7;
    Bytes frame{0x03, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x02, 0xF0, 0x80};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

Bytes ConnectionRequest(uint16_t calling_tsap, uint16_t called_tsap) {
    // Both lengths are fixed because the TSAPs are always two bytes: 0x16 = 22 for the whole
    // frame, and 0x11 = 17 for what follows the length byte itself.
    return {0x03,
            0x00,
            0x00,
            0x16,
            0x11,
            0xE0,
            0x00,
            0x00,
            0x00,
            0x0A,
            0x00,
            0xC1,
            0x02,
            static_cast<uint8_t>(calling_tsap >> 8),
            static_cast<uint8_t>(calling_tsap),
            0xC2,
            0x02,
            static_cast<uint8_t>(called_tsap >> 8),
            static_cast<uint8_t>(called_tsap),
            0xC0,
            0x01,
            0x0A};
}

// The header announces 8 characters of data, so the type must have 2 and the number 5, with the
// closing "A" as the eighth: "0A" and "00020" ask for DB 20.
Bytes BlockInfoRequest(const std::string& type_chars, const std::string& number_chars, uint16_t pdu_reference) {
    char ref[5];
    std::snprintf(ref, sizeof ref, "%04x", pdu_reference);
    Bytes frame = DataFrame(std::string("32070000") + ref + "0008000c0001120411430300ff090008");
    for (char c : type_chars + number_chars + "A") frame.push_back(static_cast<uint8_t>(c));
    // DataFrame counted 29 bytes, before the 8 characters were added; the frame is 37 (0x25). The
    // low byte is enough while frames stay under 256 bytes.
    frame[3] = static_cast<uint8_t>(frame.size());
    return frame;
}

Bytes ReadClockRequest(uint16_t pdu_reference) {
    char ref[5];
    std::snprintf(ref, sizeof ref, "%04x", pdu_reference);
    return DataFrame(std::string("32070000") + ref + "000800040001120411470100" + "0a000000");
}

// SzlRequest(0x0100, 0x0132, 4) gives the list request that the executable test spells out in hex.
Bytes SzlRequest(uint16_t ref, uint16_t id, uint16_t index) {
    char hex[64];
    std::snprintf(hex, sizeof hex,
                  "32070000%04x00080008"
                  "0001120411440100"
                  "ff090004%04x%04x",
                  ref, id, index);
    return DataFrame(hex);
}

// `sequence` is the one from the preceding part, which is how the server knows which list to
// continue. The parameters grow from 8 to 12 bytes to hold it, hence 000c.
Bytes FollowUpRequest(uint16_t ref, uint8_t sequence) {
    char hex[64];
    std::snprintf(hex, sizeof hex,
                  "32070000%04x000c0004"
                  "00011208124401%02x00000000"
                  "0a000000",
                  ref, sequence);
    return DataFrame(hex);
}

Bytes ListBlocksRequest(uint16_t ref) {
    char hex[64];
    std::snprintf(hex, sizeof hex,
                  "32070000%04x00080004"
                  "0001120411430100"
                  "0a000000",
                  ref);
    return DataFrame(hex);
}

// The data length is fixed at 2, so `type_chars` must be two characters, such as "0D".
Bytes ListOfTypeRequest(const std::string& type_chars, uint16_t ref) {
    char hex[64];
    std::snprintf(hex, sizeof hex,
                  "32070000%04x00080006"
                  "0001120411430200"
                  "ff090002",
                  ref);
    Bytes frame = DataFrame(hex);
    for (char c : type_chars) frame.push_back(static_cast<uint8_t>(c));
    frame[3] = static_cast<uint8_t>(frame.size());
    return frame;
}

// Differs from FollowUpRequest only in the function bytes, 43 02 for the block list in place of 44
// 01.
Bytes ListFollowUpRequest(uint16_t ref, uint8_t sequence) {
    char hex[64];
    std::snprintf(hex, sizeof hex,
                  "32070000%04x000c0004"
                  "00011208124302%02x00000000"
                  "0a000000",
                  ref, sequence);
    return DataFrame(hex);
}

Bytes S7Of(const Bytes& frame) { return frame.size() > 7 ? Bytes(frame.begin() + 7, frame.end()) : Bytes{}; }

Part PartOf(const Bytes& frame) {
    Bytes pdu = S7Of(frame);
    Part part;
    // 10 bytes of header, 12 of parameters and 4 of data header come before the data. A shorter
    // answer is recorded as a failure and an empty Part returned, so nothing is read past the end.
    if (pdu.size() < 26) {
        ADD_FAILURE() << "no userdata answer: " << ToHex(frame);
        return part;
    }
    part.pdu_reference = static_cast<uint16_t>(pdu[4] << 8 | pdu[5]);
    part.subfunction = pdu[16];
    part.sequence = pdu[17];
    part.data_unit_reference = pdu[18];
    // Zero means that no further part follows; otherwise the caller sends a follow-up with this
    // part's sequence.
    part.last = pdu[19] == 0x00;
    part.error = static_cast<uint16_t>(pdu[20] << 8 | pdu[21]);
    part.data.assign(pdu.begin() + 26, pdu.end());
    return part;
}

// Takes the next frame as the answer without comparing PDU references, so no other request may be
// open.
Part Ask(RawClient& client, const Bytes& request) {
    client.Send(request);
    std::optional<Bytes> answer = client.ReadFrame();
    EXPECT_TRUE(answer) << "no answer to " << ToHex(request);
    return answer ? PartOf(*answer) : Part{};
}

void ExpectRealAnswers(RawClient& client, const std::vector<RealExchange>& exchanges) {
    for (const RealExchange& e : exchanges) {
        client.Send(FromHex(e.request));
        std::optional<Bytes> answer = client.ReadFrame();
        // Stops at the first missing answer, while a wrong answer is only recorded and the next
        // exchange still runs.
        ASSERT_TRUE(answer) << "no answer to " << e.request;
        EXPECT_EQ(ToHex(*answer), e.answer) << "request " << e.request;
    }
}

RawClient::RawClient(uint16_t port) {
    socket_ = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A fatal assertion cannot be used in a constructor, so the failure is recorded and the test
    // goes on to fail at its first exchange.
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
    }
    // Turns off Nagle's algorithm, so a small request leaves at once even while an earlier one is
    // unacknowledged.
    int yes = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

RawClient::~RawClient() { CloseSocket(socket_); }

void RawClient::Send(const Bytes& bytes) {
    // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that ends the test
    // program. The assertion leaves only Send; the calling test runs on.
    ASSERT_EQ(
        ::send(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), MSG_NOSIGNAL),
        static_cast<ssize_t>(bytes.size()));
}

// Returns fewer bytes than asked for on timeout, close or error, so callers must compare the size.
Bytes RawClient::Read(size_t size, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // One deadline for all chunks: bytes that trickle in do not extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Bytes data;
    while (data.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{static_cast<decltype(pollfd::fd)>(socket_), POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        uint8_t buffer[4096];
        // Never asks for more than is missing, so the start of the next frame stays in the socket.
        ssize_t n = ::recv(socket_, reinterpret_cast<char*>(buffer),
                           static_cast<int>(std::min(sizeof buffer, size - data.size())), 0);
        if (n <= 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

std::optional<Bytes> RawClient::ReadFrame(int timeout_ms) {
    if (out_of_step_) return std::nullopt;
    Bytes frame = Read(4, timeout_ms);
    if (frame.size() < 4) {
        // Nothing read means the stream still stands at a frame boundary and a later call may
        // succeed. After a partial header the boundary is lost, and every later call returns
        // nothing.
        if (!frame.empty()) out_of_step_ = true;
        return std::nullopt;
    }
    const size_t length = static_cast<size_t>(frame[2] << 8 | frame[3]);
    // The length includes these 4 bytes; a smaller value would wrap around in the unsigned
    // subtraction below.
    if (length < 4) {
        out_of_step_ = true;
        return std::nullopt;
    }
    // The body gets a fresh timeout, so a call can take up to twice `timeout_ms`.
    Bytes rest = Read(length - 4, timeout_ms);
    if (rest.size() < length - 4) {
        out_of_step_ = true;
        return std::nullopt;
    }
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

bool RawClient::WaitClosed(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{static_cast<decltype(pollfd::fd)>(socket_), POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
        uint8_t buffer[4096];
        // Data that still arrives is thrown away; end of stream and a reset both count as closed.
        if (::recv(socket_, reinterpret_cast<char*>(buffer), sizeof buffer, 0) <= 0) return true;
    }
}

bool RawClient::QuietFor(int ms) {
    pollfd fd{static_cast<decltype(pollfd::fd)>(socket_), POLLIN, 0};
    // Only a timeout is quiet: a closed connection makes the socket readable and gives false, so
    // this also shows that the connection is still open.
    return ::poll(&fd, 1, ms) == 0;
}

bool RawClient::ConnectAndSetup() {
    Send(ConnectionRequest(0x0100, 0x0102));
    std::optional<Bytes> cc = ReadFrame();
    // 0xD0 is the COTP connection confirm; a refusal or a closed connection ends here.
    if (!cc || cc->size() < 6 || (*cc)[5] != 0xD0) return false;
    Send(DataFrame(kSetupRequest));
    std::optional<Bytes> ack = ReadFrame();
    // Byte 8 is the second byte of the S7 PDU, its message type; 0x03 is the answer to a job.
    return ack && ack->size() > 8 && (*ack)[8] == 0x03;
}

// Throws instead of returning null, so tests can use the server unchecked. Port 0 picks a free
// port, which they get from Port().
std::unique_ptr<plcsim::Server> StartServer(const std::string& config_text) {
    std::istringstream in(config_text);
    std::string error;
    std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    if (!config) throw std::runtime_error("bad test config: " + error);
    auto server = std::make_unique<plcsim::Server>(*config);
    if (!server->Start("127.0.0.1", 0, error)) throw std::runtime_error("cannot start: " + error);
    return server;
}

}  // namespace plcsim_test
