// The three jobs of an upload (start upload 0x1D, upload 0x1E, end upload
// 0x1F) and the block image they bring: encoders, answer checks and the
// image's layout. Pure functions over byte spans, no I/O.
#ifndef OSTREL_UPLOAD_PDU_H
#define OSTREL_UPLOAD_PDU_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel.h"

namespace ostrel::s7 {

inline constexpr std::uint8_t kFunctionStartUpload = 0x1D;
inline constexpr std::uint8_t kFunctionUpload = 0x1E;
inline constexpr std::uint8_t kFunctionEndUpload = 0x1F;

// A block image: 36-byte header | MC7 code, SBB and ADD parts | 36-byte trailer.
inline constexpr std::size_t kImageHeaderSize = 36;
inline constexpr std::size_t kImageTrailerSize = 36;

// Start upload of block "_<type as two hex digits><number as five digits>A"
// (the whole block from the active file system). The type is the sub-block
// type (0x08 OB, 0x0A DB ...).
std::vector<std::uint8_t> BuildStartUploadRequest(std::uint16_t pdu_reference, std::uint8_t sub_block_type,
                                                  std::uint16_t number);
// Upload (the next part) and end upload (error code 0) of the upload with
// this ID, as the start upload's answer gave it.
std::vector<std::uint8_t> BuildUploadRequest(std::uint16_t pdu_reference, std::uint32_t upload_id);
std::vector<std::uint8_t> BuildEndUploadRequest(std::uint16_t pdu_reference, std::uint32_t upload_id);

struct StartedUpload {
    std::uint32_t upload_id = 0;
    std::uint64_t length = 0;  // the whole image, as announced in ASCII digits
};

// The answer to a start upload: upload ID and the announced length (1 to 10
// decimal digits). A refusal comes back as OSTREL_ERR_PLC | code.
std::int32_t DecodeStartUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                     StartedUpload& started);

struct UploadPart {
    std::span<const std::uint8_t> bytes;  // the image bytes of this part
    bool more = false;                    // function status bit 0: another part follows
};

// The answer to an upload: status byte and data `length(2) unknown(2)
// bytes`. A status with its error bit is OSTREL_ERR_S7_BAD_IMAGE.
std::int32_t DecodeUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, UploadPart& part);

// The answer to an end upload.
std::int32_t DecodeEndUploadAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference);

// The parts of a whole image: the length field must equal its size, and the
// code, SBB and ADD lengths of its header must add up to its body, or the
// image must be header and trailer alone (body withheld). Else
// OSTREL_ERR_S7_BAD_IMAGE and a zeroed layout.
std::int32_t DecodeImageLayout(std::span<const std::uint8_t> image, BlockImageLayout& layout);

// The sub-block type and number an image's header names (the image holds
// at least its header).
std::uint8_t ImageBlockType(std::span<const std::uint8_t> image);
std::uint16_t ImageBlockNumber(std::span<const std::uint8_t> image);

}  // namespace ostrel::s7

#endif
