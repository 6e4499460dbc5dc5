#include "upload_pdu.h"

#include <cstdio>
#include <cstring>

#include "big_endian.h"
#include "s7_pdu.h"

namespace ostrel::s7 {
namespace {

constexpr std::size_t kFileNameSize = 9;           // "_0A00020A"
constexpr std::size_t kStartUploadAnswerHead = 9;  // function .. length-string length
constexpr std::size_t kMaxLengthDigits = 10;
constexpr std::size_t kUploadDataHead = 4;  // length of the bytes that follow, unknown 00 FB
constexpr std::uint8_t kStatusMore = 0x01;
constexpr std::uint8_t kStatusError = 0x02;

// Offsets in the image header.
constexpr std::size_t kSignature = 0;
constexpr std::size_t kSubBlockType = 5;
constexpr std::size_t kNumber = 6;
constexpr std::size_t kLength = 8;
constexpr std::size_t kSbbLength = 28;
constexpr std::size_t kAddLength = 30;
constexpr std::size_t kMc7Length = 34;

std::vector<std::uint8_t> JobHeader(std::uint16_t pdu_reference, std::size_t parameter_length) {
    std::vector<std::uint8_t> pdu{kProtocolId, kRosctrJob, 0x00, 0x00};
    AppendU16(pdu, pdu_reference);
    AppendU16(pdu, static_cast<std::uint16_t>(parameter_length));
    AppendU16(pdu, 0);
    return pdu;
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    AppendU16(out, static_cast<std::uint16_t>(value >> 16));
    AppendU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Upload and end upload: function, status 0, two zero bytes (end upload: the
// error code, 0), the upload ID.
std::vector<std::uint8_t> UploadJob(std::uint16_t pdu_reference, std::uint8_t function, std::uint32_t upload_id) {
    auto pdu = JobHeader(pdu_reference, 8);
    pdu.insert(pdu.end(), {function, 0x00, 0x00, 0x00});
    AppendU32(pdu, upload_id);
    return pdu;
}

}  // namespace

std::vector<std::uint8_t> BuildStartUploadRequest(std::uint16_t pdu_reference, std::uint8_t sub_block_type,
                                                  std::uint16_t number) {
    char name[kFileNameSize + 1];
    std::snprintf(name, sizeof name, "_%02X%05uA", static_cast<unsigned>(sub_block_type),
                  static_cast<unsigned>(number));
    auto pdu = JobHeader(pdu_reference, 9 + kFileNameSize);
    // Function, status, two unknown bytes, no upload ID yet, the name's length.
    pdu.insert(pdu.end(), {kFunctionStartUpload, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, kFileNameSize});
    pdu.insert(pdu.end(), name, name + kFileNameSize);
    return pdu;
}

std::vector<std::uint8_t> BuildUploadRequest(std::uint16_t pdu_reference, std::uint32_t upload_id) {
    return UploadJob(pdu_reference, kFunctionUpload, upload_id);
}

std::vector<std::uint8_t> BuildEndUploadRequest(std::uint16_t pdu_reference, std::uint32_t upload_id) {
    return UploadJob(pdu_reference, kFunctionEndUpload, upload_id);
}

std::int32_t DecodeStartUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                     StartedUpload& started) {
    std::span<const std::uint8_t> parameter, data;
    std::int32_t result = CheckJobAnswer(pdu, pdu_reference, kFunctionStartUpload, parameter, data);
    if (result != OSTREL_OK) return result;
    if (parameter.size() < kStartUploadAnswerHead) return OSTREL_ERR_S7_MALFORMED;
    // The ID first: an upload whose length cannot be read is still ended with it.
    started.upload_id = ReadU32(parameter, 4);
    const std::size_t digits = parameter[8];
    if (parameter.size() != kStartUploadAnswerHead + digits) return OSTREL_ERR_S7_MALFORMED;
    if (digits == 0 || digits > kMaxLengthDigits) return OSTREL_ERR_S7_BAD_IMAGE;
    std::uint64_t length = 0;
    for (std::uint8_t digit : parameter.subspan(kStartUploadAnswerHead)) {
        if (digit < '0' || digit > '9') return OSTREL_ERR_S7_BAD_IMAGE;
        length = length * 10 + (digit - '0');
    }
    started.length = length;
    return OSTREL_OK;
}

std::int32_t DecodeUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, UploadPart& part) {
    std::span<const std::uint8_t> parameter, data;
    std::int32_t result = CheckJobAnswer(pdu, pdu_reference, kFunctionUpload, parameter, data);
    if (result != OSTREL_OK) return result;
    if (parameter.size() < 2 || data.size() < kUploadDataHead) return OSTREL_ERR_S7_MALFORMED;
    if (ReadU16(data, 0) != data.size() - kUploadDataHead) return OSTREL_ERR_S7_MALFORMED;
    if ((parameter[1] & kStatusError) != 0) return OSTREL_ERR_S7_BAD_IMAGE;
    part.bytes = data.subspan(kUploadDataHead);
    part.more = (parameter[1] & kStatusMore) != 0;
    return OSTREL_OK;
}

std::int32_t DecodeEndUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference) {
    std::span<const std::uint8_t> parameter, data;
    return CheckJobAnswer(pdu, pdu_reference, kFunctionEndUpload, parameter, data);
}

std::int32_t DecodeImageLayout(std::span<const std::uint8_t> image, BlockImageLayout& layout) {
    layout = BlockImageLayout{};
    constexpr std::size_t kFrame = kImageHeaderSize + kImageTrailerSize;
    if (image.size() < kFrame || image[kSignature] != 'p' || image[kSignature + 1] != 'p')
        return OSTREL_ERR_S7_BAD_IMAGE;
    if (ReadU32(image, kLength) != image.size()) return OSTREL_ERR_S7_BAD_IMAGE;
    const std::size_t code = ReadU16(image, kMc7Length);
    const std::size_t sbb = ReadU16(image, kSbbLength);
    const std::size_t add = ReadU16(image, kAddLength);
    const std::size_t body = image.size() - kFrame;
    const bool withheld = body == 0 && code + sbb + add > 0;
    if (!withheld && code + sbb + add != body) return OSTREL_ERR_S7_BAD_IMAGE;
    BlockImageLayout decoded{};
    decoded.total = static_cast<std::int32_t>(image.size());
    decoded.body_offset = static_cast<std::int32_t>(kImageHeaderSize);
    decoded.body_length = static_cast<std::int32_t>(body);
    decoded.code_length = withheld ? 0 : static_cast<std::int32_t>(code);
    decoded.sbb_length = withheld ? 0 : static_cast<std::int32_t>(sbb);
    decoded.add_length = withheld ? 0 : static_cast<std::int32_t>(add);
    decoded.trailer_offset = static_cast<std::int32_t>(image.size() - kImageTrailerSize);
    decoded.body_withheld = withheld ? 1 : 0;
    layout = decoded;
    return OSTREL_OK;
}

std::uint8_t ImageBlockType(std::span<const std::uint8_t> image) { return image[kSubBlockType]; }

std::uint16_t ImageBlockNumber(std::span<const std::uint8_t> image) { return ReadU16(image, kNumber); }

}  // namespace ostrel::s7
