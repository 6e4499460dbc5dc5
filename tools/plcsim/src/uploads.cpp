/*
 * Builds the byte image of a block and the answers that carry it: start upload announces the
 * image's length, each upload answer brings one part, end upload closes. An image is a 36-byte
 * header, the body and a 36-byte trailer, the outer two cut from the block info payload. No state
 * is kept between calls, so the caller splits the image and tracks its progress.
 */
#include "plcsim/uploads.h"

#include <cstdio>

#include "big_endian.h"
#include "plcsim/frames.h"

namespace plcsim {
namespace {

constexpr uint8_t kProtocolId = 0x32;
constexpr uint8_t kRosctrAck = 0x02;
constexpr uint8_t kRosctrAckData = 0x03;
constexpr size_t kInfoHead = 6;  // 01 00 | length | unknown 2: before the image header
constexpr size_t kImageHeaderSize = 36;
constexpr size_t kImageTrailerSize = 36;
constexpr size_t kLengthField = 8;  // in the image header

Bytes AckDataHeader(uint16_t pdu_reference, size_t parameter_length, size_t data_length) {
    Bytes out{kProtocolId, kRosctrAckData, 0x00, 0x00};
    Put16(out, pdu_reference);
    Put16(out, static_cast<uint32_t>(parameter_length));
    Put16(out, static_cast<uint32_t>(data_length));
    Put16(out, 0x0000);  // no error
    return out;
}

// A small pseudo-random stream (xorshift), never all zeros.
struct ByteStream {
    // Must not start at 0, which the shifts and XORs would map to 0 for good; callers set the
    // lowest bit for that.
    uint32_t state;
    uint8_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

uint32_t Seed(const BlockInfo& block, uint32_t salt) {
    return (static_cast<uint32_t>(block.sub_block_type) << 16 | block.number) * 0x9E3779B1u ^ salt * 0x85EBCA77u ^
           0x2545F491u;
}

}  // namespace

// The same block and seed give the same bytes on each call, unless its data moves. A configured
// body is taken as it is, whatever the block's sizes say.
Bytes BlockBody(const BlockInfo& block, uint32_t upload_number) {
    const size_t length = static_cast<size_t>(block.mc7_size) + block.sbb_length + block.add_length;
    Bytes body;
    if (block.body) {
        body = *block.body;
    } else {
        ByteStream stream{Seed(block, block.body_seed) | 1};
        body.resize(length);
        for (uint8_t& byte : body) byte = stream.Next();
    }
    if (block.moving_data) {
        ByteStream stream{Seed(block, 0x51ED0000u + upload_number) | 1};
        // Only the first mc7_size bytes change with the upload number; the second bound matters
        // when a configured body is shorter.
        for (size_t i = 0; i < block.mc7_size && i < body.size(); ++i) body[i] = stream.Next();
    }
    return body;
}

Bytes EncodeBlockImage(const BlockInfo& block, uint32_t upload_number) {
    const Bytes info = EncodeBlockInfoPayload(block);
    Bytes image(info.begin() + kInfoHead, info.begin() + kInfoHead + kImageHeaderSize);
    if (!block.header_only) {
        const Bytes body = BlockBody(block, upload_number);
        image.insert(image.end(), body.begin(), body.end());
    }
    image.insert(image.end(), info.end() - kImageTrailerSize, info.end());
    const auto total = static_cast<uint32_t>(image.size());
    // The length covers the whole image, so it is set last. Header and trailer alone make 72
    // bytes: 00 00 00 48.
    for (size_t i = 0; i < 4; ++i) image[kLengthField + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return image;
}

Bytes EncodeAckError(uint16_t pdu_reference, uint16_t error) {
    Bytes out{kProtocolId, kRosctrAck, 0x00, 0x00};
    Put16(out, pdu_reference);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, error);
    return out;
}

Bytes EncodeStartUploadAnswer(uint16_t pdu_reference, uint32_t upload_id, size_t length) {
    char digits[16];
    // At least seven digits: 292 becomes 0000292, so count is 7 and the parameters take 9 + 7 = 16
    // bytes.
    std::snprintf(digits, sizeof digits, "%07zu", length);
    const size_t count = std::char_traits<char>::length(digits);
    Bytes out = AckDataHeader(pdu_reference, 9 + count, 0);
    out.insert(out.end(), {0x1D, 0x00, 0x01, 0x00});
    Put32(out, upload_id);
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), digits, digits + count);
    return out;
}

Bytes EncodeUploadAnswer(uint16_t pdu_reference, bool more, const Bytes& part) {
    Bytes out = AckDataHeader(pdu_reference, 2, 4 + part.size());
    out.insert(out.end(), {0x1E, static_cast<uint8_t>(more ? 0x01 : 0x00)});
    Put16(out, static_cast<uint32_t>(part.size()));
    out.insert(out.end(), {0x00, 0xFB});
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes EncodeEndUploadAnswer(uint16_t pdu_reference) {
    Bytes out = AckDataHeader(pdu_reference, 1, 0);
    out.push_back(0x1F);
    return out;
}

}  // namespace plcsim
