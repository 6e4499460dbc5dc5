// A block's image as an upload hands it out, and the answers of the three
// upload jobs (start upload 0x1D, upload 0x1E, end upload 0x1F), laid out as
// a real S7-300 sends them.
#ifndef PLCSIM_UPLOADS_H
#define PLCSIM_UPLOADS_H

#include <cstddef>
#include <cstdint>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

// The upload ID the real S7-300 gave every upload of a connection.
constexpr uint32_t kUploadId = 0x00000007;

// Bytes per upload answer: the negotiated PDU less header (12), parameter
// (2) and data head (4).
constexpr size_t kUploadAnswerOverhead = 18;

// The body of a block's image: its configured bytes, or mc7_size +
// sbb_length + add_length bytes made from its type, number and body_seed.
// A DB with moving data gets other data bytes (the first mc7_size) for each
// `upload_number`.
Bytes BlockBody(const BlockInfo& block, uint32_t upload_number);

// The whole image: the 36 header bytes of the block information, the body,
// its 36 trailer bytes; the header's length field is the image's size. A
// header-only block gives header and trailer alone (length field 72).
Bytes EncodeBlockImage(const BlockInfo& block, uint32_t upload_number);

// An Ack (ROSCTR 2) of the 12-byte header alone carrying the error, as the
// real S7-300 refused a start upload.
Bytes EncodeAckError(uint16_t pdu_reference, uint16_t error);

// Ack_Data to a start upload: upload ID and the image's length as seven
// ASCII digits.
Bytes EncodeStartUploadAnswer(uint16_t pdu_reference, uint32_t upload_id, size_t length);

// Ack_Data to an upload: status 0x01 while more follows, 0x00 for the last
// part; data = length, 00 FB, the bytes.
Bytes EncodeUploadAnswer(uint16_t pdu_reference, bool more, const Bytes& part);

// Ack_Data to an end upload: the one-byte parameter 0x1F.
Bytes EncodeEndUploadAnswer(uint16_t pdu_reference);

}  // namespace plcsim

#endif
