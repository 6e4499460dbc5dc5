// TPKT/COTP encoders byte for byte against real frames, and the parsers
// against real and damaged confirms and data TPDUs.
#include "iso_transport.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "ostrel.h"

namespace ostrel::iso {
namespace {

using ostrel_test::Bytes;
using ostrel_test::FromHex;
using ostrel_test::ToHex;

TEST(IsoEncoders, ConnectionRequestAsRealEngineeringTool) {
    // STEP 7 -> S7-300, PG rack 0 slot 2; only the source reference differs (ours 0x0001).
    EXPECT_EQ(ToHex(BuildConnectionRequest(0x0100, 0x0102)), "0300001611e00000000100c1020100c2020102c0010a");
    // Explicit TSAP pair as for a LOGO!: local in the calling, remote in the called TSAP.
    EXPECT_EQ(ToHex(BuildConnectionRequest(0x1000, 0x2000)), "0300001611e00000000100c1021000c2022000c0010a");
}

TEST(IsoEncoders, DataFrameCarriesSetupCommunicationAsReal) {
    Bytes job = FromHex("32010000020000080000f0000001000101e0");
    EXPECT_EQ(ToHex(BuildDataFrame(job)), "0300001902f08032010000020000080000f0000001000101e0");
}

TEST(IsoEncoders, DisconnectRequestNamesBothReferences) {
    EXPECT_EQ(ToHex(BuildDisconnectRequest(0x0003, 0x0001)), "0300000b06800003000180");
}

struct TpktCase {
    const char* header;
    std::size_t max_tpdu;
    std::int32_t result;
    std::size_t tpdu_length;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TpktCase& c, std::ostream* os) { *os << c.header; }

class TpktHeaderTest : public ::testing::TestWithParam<TpktCase> {};

TEST_P(TpktHeaderTest, ChecksVersionAndLength) {
    const TpktCase& c = GetParam();
    std::size_t length = 0;
    EXPECT_EQ(ParseTpktHeader(FromHex(c.header), c.max_tpdu, length), c.result) << c.header;
    if (c.result == OSTREL_OK) {
        EXPECT_EQ(length, c.tpdu_length);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, TpktHeaderTest,
                         ::testing::Values(TpktCase{"03000016", 1024, OSTREL_OK, 18},
                                           TpktCase{"03000007", 1024, OSTREL_OK, 3},  // empty DT
                                           TpktCase{"03000404", 1024, OSTREL_OK, 1024},
                                           TpktCase{"03000405", 1024, OSTREL_ERR_ISO_TOO_LARGE, 0},
                                           TpktCase{"0300ffff", 1024, OSTREL_ERR_ISO_TOO_LARGE, 0},
                                           TpktCase{"02000016", 1024, OSTREL_ERR_ISO_TPKT, 0},
                                           TpktCase{"47455420", 1024, OSTREL_ERR_ISO_TPKT, 0},  // "GET "
                                           TpktCase{"03000006", 1024, OSTREL_ERR_ISO_TPKT, 0},
                                           TpktCase{"03000000", 1024, OSTREL_ERR_ISO_TPKT, 0}));

// The TPDU of a frame (without the 4-byte TPKT header).
Bytes Tpdu(const char* frame_hex) {
    Bytes frame = FromHex(frame_hex);
    return Bytes(frame.begin() + 4, frame.end());
}

TEST(ConnectionConfirm, RealConfirmsGiveReferenceAndTpduSize) {
    ConnectionConfirm confirm;
    // S7-300 answer to a CR with source reference 0x0001 (libnodave capture): TPDU 512.
    ASSERT_EQ(ParseConnectionConfirm(Tpdu("0300001611d00001000300c00109c1020100c2020102"), confirm), OSTREL_OK);
    EXPECT_EQ(confirm.peer_reference, 0x0003);
    EXPECT_EQ(confirm.tpdu_size, 512u);
    // STEP 7 capture's confirm, destination reference set to ours: TPDU 1024.
    ASSERT_EQ(ParseConnectionConfirm(Tpdu("0300001611d00001000300c0010ac1020100c2020102"), confirm), OSTREL_OK);
    EXPECT_EQ(confirm.tpdu_size, 1024u);
}

struct ConfirmCase {
    const char* name;
    const char* frame;
    std::int32_t result;
    std::size_t tpdu_size;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class ConfirmTest : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmTest, AcceptsOnlyAWellFormedConfirm) {
    const ConfirmCase& c = GetParam();
    ConnectionConfirm confirm;
    EXPECT_EQ(ParseConnectionConfirm(Tpdu(c.frame), confirm), c.result);
    if (c.result == OSTREL_OK) {
        EXPECT_EQ(confirm.tpdu_size, c.tpdu_size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Confirms, ConfirmTest,
    ::testing::Values(
        ConfirmCase{"DisconnectRequestAddressUnknown", "0300000b06800001000303", OSTREL_ERR_ISO_REFUSED, 0},
        ConfirmCase{"DataInsteadOfConfirm", "0300000702f080", OSTREL_ERR_ISO_REFUSED, 0},
        ConfirmCase{"ErrorTpdu", "0300000c0670000100030000", OSTREL_ERR_ISO_REFUSED, 0},
        ConfirmCase{"LengthIndicatorBeyondTpdu", "0300001611d00001000300c0010ac1020100c20201", OSTREL_ERR_ISO_MALFORMED,
                    0},
        ConfirmCase{"LengthIndicatorBelowFixedPart", "0300000b05d000010003", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"WrongDestinationReference", "0300001611d00002000300c0010ac1020100c2020102",
                    OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"OtherClass", "0300001611d00001000340c0010ac1020100c2020102", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"ParameterOverrunsHeader", "0300001611d00001000300c0010ac1020100c2050102", OSTREL_ERR_ISO_MALFORMED,
                    0},
        ConfirmCase{"ParameterCutAfterCode", "0300000c07d00001000300c0", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"TpduSizeOutOfRange", "0300000e09d00001000300c0010f", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"TpduSizeTwoBytes", "0300000f0ad00001000300c002000a", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"NoParametersKeepsRequestedSize", "0300000b06d00001000300", OSTREL_OK, 1024},
        ConfirmCase{"LargerSizeThanAskedIsCapped", "0300000e09d00001000300c0010b", OSTREL_OK, 1024},
        ConfirmCase{"SmallestSize", "0300000e09d00001000300c00107", OSTREL_OK, 128},
        // The size codes' range at both edges: 0x07 (128) to 0x0D (8192, capped to what we asked).
        ConfirmCase{"SizeCodeBelowTheSmallest", "0300000e09d00001000300c00106", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"LargestSizeIsCapped", "0300000e09d00001000300c0010d", OSTREL_OK, 1024},
        ConfirmCase{"SizeCodeAboveTheLargest", "0300000e09d00001000300c0010e", OSTREL_ERR_ISO_MALFORMED, 0},
        ConfirmCase{"UnknownParameterSkipped", "030000120dd00001000300c5020000c00109", OSTREL_OK, 512}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageAssembler, JoinsFragmentsIncludingEmptyOnes) {
    // A 104-byte block-info answer split 40 + 64 as in the synthetic capture,
    // with an empty EOT=0 data TPDU before each part as engineering tools send.
    Bytes message(104);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
    Bytes empty = {0x02, 0xF0, 0x00};
    Bytes first = {0x02, 0xF0, 0x00};
    first.insert(first.end(), message.begin(), message.begin() + 40);
    Bytes last = {0x02, 0xF0, 0x80};
    last.insert(last.end(), message.begin() + 40, message.end());

    MessageAssembler assembler(104);
    for (const Bytes* tpdu : {&empty, &first, &empty}) {
        ASSERT_EQ(assembler.Add(*tpdu), OSTREL_OK);
        EXPECT_FALSE(assembler.complete());
    }
    ASSERT_EQ(assembler.Add(last), OSTREL_OK);
    EXPECT_TRUE(assembler.complete());
    EXPECT_EQ(assembler.message(), message);
}

TEST(MessageAssembler, RefusesWhatIsNotDataOrTooLarge) {
    EXPECT_EQ(MessageAssembler(100).Add(FromHex("06800001000380")), OSTREL_ERR_ISO_UNEXPECTED_TPDU);
    EXPECT_EQ(MessageAssembler(100).Add(FromHex("03f08000")), OSTREL_ERR_ISO_MALFORMED);  // LI 3
    EXPECT_EQ(MessageAssembler(100).Add(FromHex("02f0")), OSTREL_ERR_ISO_MALFORMED);
    EXPECT_EQ(MessageAssembler(100).Add(FromHex("02")), OSTREL_ERR_ISO_MALFORMED);

    Bytes fragment = {0x02, 0xF0, 0x00};
    fragment.resize(3 + 60);
    MessageAssembler assembler(100);
    ASSERT_EQ(assembler.Add(fragment), OSTREL_OK);
    EXPECT_EQ(assembler.Add(fragment), OSTREL_ERR_ISO_TOO_LARGE);  // 120 > 100

    Bytes exact = {0x02, 0xF0, 0x80};
    exact.resize(3 + 100);
    MessageAssembler at_limit(100);
    EXPECT_EQ(at_limit.Add(exact), OSTREL_OK);
    EXPECT_TRUE(at_limit.complete());
}

// A peer whose bytes never run out: every read is filled at once from an
// endless repetition of one frame, so a receiver never sees the stream idle.
class EndlessStream final : public ByteStream {
public:
    explicit EndlessStream(Bytes frame) : frame_(std::move(frame)) {}
    std::int32_t Open(const Endpoint&, Deadline) override { return OSTREL_OK; }
    std::int32_t SendAll(std::span<const std::uint8_t>, Deadline) override { return OSTREL_OK; }
    void SendWithoutWaiting(std::span<const std::uint8_t>) override {}
    std::int32_t ReceiveExact(std::span<std::uint8_t> buffer, Deadline) override {
        for (std::uint8_t& byte : buffer) {
            byte = frame_[position_];
            position_ = (position_ + 1) % frame_.size();
        }
        return OSTREL_OK;
    }
    bool PeerHasClosed() override { return false; }
    void Close() override {}
    bool IsOpen() const override { return true; }

private:
    Bytes frame_;
    std::size_t position_ = 0;
};

// However fast the frames come, a wait ends at its deadline: here an endless
// stream of empty fragments without EOT in place of an answer.
TEST(IsoTransport, EndlessEmptyFragmentsEndAtTheDeadline) {
    using std::chrono::milliseconds;
    EndlessStream stream(FromHex("0300000702f000"));
    IsoTransport transport(stream);
    Bytes message;
    auto start = Clock::now();
    EXPECT_EQ(transport.Receive(message, 480, start + milliseconds(200)), OSTREL_ERR_TCP_TIMEOUT);
    auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(200));
    EXPECT_LE(elapsed, milliseconds(1500));
    EXPECT_TRUE(message.empty());

    EXPECT_EQ(transport.Receive(message, 480, Clock::now()), OSTREL_ERR_TCP_TIMEOUT);  // deadline passed already
}

}  // namespace
}  // namespace ostrel::iso
