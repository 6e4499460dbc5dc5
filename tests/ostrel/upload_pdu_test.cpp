// The upload jobs at the byte level: the requests byte for byte against the
// real client's frames of capture U (17, 19, 21), the real answers (18, 20,
// 22, 44) decoded, and every shorter copy of each answer refused without a
// read beyond it.
#include "upload_pdu.h"

#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"

namespace ostrel::s7 {
namespace {

using ostrel_test::Bytes;
using ostrel_test::FromHex;
using ostrel_test::ToHex;

// A 12-byte header (reference 0800, 16 parameter bytes, no data, error 0000), then function 1d,
// upload id 00000007 and a length byte 07 before seven ASCII digits "0000216", the image's 216
// bytes in decimal.
constexpr const char* kStartAnswer = "3203000008000010000000001d000100000000070730303030323136";
// Only the first 18 bytes. The data length 00dc is 220: four bytes ahead of the content plus 216
// (00d8) of it, so a test must append exactly 216 bytes. The 00 after 1e says no further part
// follows.
constexpr const char* kPartAnswerHead = "320300000900000200dc00001e0000d800fb";
constexpr const char* kEndAnswer = "320300000a000001000000001f";
constexpr const char* kRefusal = "32020000150000000000d20c";

TEST(UploadEncoders, RequestsAsTheRealClient) {
    EXPECT_EQ(ToHex(BuildStartUploadRequest(0x0800, 0x0B, 0)),
              "320100000800001200001d00000000000000095f3042303030303041");
    EXPECT_EQ(ToHex(BuildStartUploadRequest(0x1500, 0x08, 0)),
              "320100001500001200001d00000000000000095f3038303030303041");
    // Character 38 is byte 19, after 10 header and 9 parameter bytes, where the name starts; 65535
    // fills all five decimal digits.
    EXPECT_EQ(ToHex(BuildStartUploadRequest(1, 0x0A, 65535)).substr(38), "5f3041363535333541");  // _0A65535A
    EXPECT_EQ(ToHex(BuildUploadRequest(0x0900, 7)), "320100000900000800001e00000000000007");
    EXPECT_EQ(ToHex(BuildEndUploadRequest(0x0A00, 7)), "320100000a00000800001f00000000000007");
}

TEST(UploadDecoders, RealAnswers) {
    StartedUpload started;
    ASSERT_EQ(DecodeStartUploadAnswer(FromHex(kStartAnswer), 0x0800, started), OSTREL_OK);
    EXPECT_EQ(started.upload_id, 7u);
    EXPECT_EQ(started.length, 216u);
    const Bytes part_answer = FromHex(std::string(kPartAnswerHead) + std::string(432, '7'));
    UploadPart part;
    ASSERT_EQ(DecodeUploadAnswer(part_answer, 0x0900, part), OSTREL_OK);
    EXPECT_EQ(part.bytes.size(), 216u);
    EXPECT_FALSE(part.more);
    EXPECT_EQ(DecodeEndUploadAnswer(FromHex(kEndAnswer), 0x0A00), OSTREL_OK);
    EXPECT_EQ(DecodeStartUploadAnswer(FromHex(kRefusal), 0x1500, started), OSTREL_ERR_PLC | 0xD20C);
    // Another reference, another function, a userdata answer.
    EXPECT_EQ(DecodeStartUploadAnswer(FromHex(kStartAnswer), 0x0801, started), OSTREL_ERR_S7_PDU_REFERENCE);
    // The reference matches here, so the function alone, 1d where 1f is due, causes the refusal.
    EXPECT_EQ(DecodeEndUploadAnswer(FromHex(kStartAnswer), 0x0800), OSTREL_ERR_S7_UNEXPECTED);
    Bytes userdata = FromHex(kEndAnswer);
    userdata[1] = 0x07;
    EXPECT_NE(DecodeEndUploadAnswer(userdata, 0x0A00), OSTREL_OK);
}

TEST(UploadDecoders, EveryShorterAnswerIsRefused) {
    const Bytes part_answer = FromHex(std::string(kPartAnswerHead) + std::string(432, '7'));
    for (const Bytes& whole : {FromHex(kStartAnswer), part_answer, FromHex(kEndAnswer)}) {
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(ToHex(whole).substr(0, 24) + " cut to " + std::to_string(size));
            // A copy of its own, so that the buffer ends exactly where the cut does.
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
            StartedUpload started;
            UploadPart part;
            // Taken from the uncut answer, so that a cut keeping its reference bytes is not
            // refused merely for a wrong reference.
            const std::uint16_t reference = static_cast<std::uint16_t>(whole[4] << 8 | whole[5]);
            EXPECT_NE(DecodeStartUploadAnswer(cut, reference, started), OSTREL_OK);
            EXPECT_NE(DecodeUploadAnswer(cut, reference, part), OSTREL_OK);
            EXPECT_NE(DecodeEndUploadAnswer(cut, reference), OSTREL_OK);
        }
    }
}

}  // namespace
}  // namespace ostrel::s7
