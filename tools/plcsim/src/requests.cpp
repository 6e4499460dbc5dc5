/*
 * Turns raw bytes from a client into connection requests, data units and S7 requests. ClassifyTpdu
 * checks the outer length and type first, and the two TPDU decoders build on its verdict;
 * DecodeS7Request then works on the joined user data and hands over to the userdata or upload
 * decoders. Two kinds of failure are kept apart: nullopt means the framing itself is unusable,
 * while a well-framed request with bad content comes back with a status set, so that it can still
 * be answered with an error code. The functions keep no state between calls.
 */
#include "plcsim/requests.h"

namespace plcsim {
namespace {

constexpr uint8_t kProtocolId = 0x32;
constexpr uint8_t kRosctrJob = 0x01;
constexpr uint8_t kRosctrUserdata = 0x07;
constexpr uint8_t kFunctionSetup = 0xF0;
constexpr uint8_t kFunctionStartUpload = 0x1D;
constexpr uint8_t kFunctionUpload = 0x1E;
constexpr uint8_t kFunctionEndUpload = 0x1F;

// Big-endian: 01 2C gives 300. There is no bounds check, so a caller must first make sure that
// offset + 1 lies inside the buffer.
uint16_t Get16(const Bytes& in, size_t offset) { return static_cast<uint16_t>(in[offset] << 8 | in[offset + 1]); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "0A" → 0x0A: two ASCII hexadecimal digits (upper or lower case).
std::optional<uint8_t> ParseHexPair(const std::string& text) {
    // Takes text of any length without complaint and keeps the low byte of the result, so callers
    // must pass exactly two characters. "1F" runs 1, then 1 * 16 + 15 = 31.
    int value = 0;
    for (char c : text) {
        int digit;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            // Setting bit 0x20 turns an upper-case letter into its lower-case form, so one
            // subtraction serves both: 'C' becomes 'c', 2 + 10 = 12.
            digit = (c | 0x20) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

// Fills the block-info fields from the request's data part.
void DecodeBlockName(const Bytes& data, S7Request& request) {
    // Data item: return code 0xFF, transport size 0x09 (octets), length 8.
    if (data.size() != 12 || data[0] != 0xFF || data[1] != 0x09 || Get16(data, 2) != 8) {
        request.name_status = BlockNameStatus::BadParameters;
        return;
    }
    // The raw characters are stored before they are checked, so a request with a syntax error
    // still shows what the client sent.
    request.block_type_chars.assign(data.begin() + 4, data.begin() + 6);
    request.block_number_chars.assign(data.begin() + 6, data.begin() + 11);
    request.filesystem = static_cast<char>(data[11]);
    std::optional<uint8_t> type = ParseHexPair(request.block_type_chars);
    bool digits = true;
    unsigned long number = 0;
    for (char c : request.block_number_chars) {
        digits = digits && IsDigit(c);
        // A character that is no digit spoils the number, but unsigned arithmetic merely wraps and
        // the digits flag then rejects the result.
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    // Five digits reach 99999, so the range test must come before the cast to 16 bits; "65536"
    // would otherwise turn into block 0.
    if (!type || !digits || number > 0xFFFF) {
        request.name_status = BlockNameStatus::SyntaxError;
        return;
    }
    request.name_status = BlockNameStatus::Valid;
    request.sub_block_type = *type;
    request.block_number = static_cast<uint16_t>(number);
}

// The request for the next part of a long answer: 00 01 12 08 | method 0x12 |
// type 4 and the group | subfunction | seq | 4 bytes.
bool IsFollowUp(const Bytes& pdu, size_t parameter_length, uint8_t group, uint8_t subfunction) {
    const size_t p = 10;
    // The length test comes first because it proves that the bytes read after it exist. For group
    // 3 the type and group byte must be 0x43.
    return parameter_length == 12 && pdu[p + 4] == 0x12 && pdu[p + 5] == (0x40 | group) && pdu[p + 6] == subfunction;
}

// List blocks of type names the type: data item FF 09 00 02 and two ASCII
// hexadecimal digits ("0D" for SFC).
void DecodeListType(const Bytes& data, S7Request& request) {
    // Four header bytes and two characters make 6. Testing the size first keeps the later index
    // reads in range.
    if (data.size() != 6 || data[0] != 0xFF || data[1] != 0x09 || Get16(data, 2) != 2) {
        request.name_status = BlockNameStatus::BadParameters;
        return;
    }
    request.block_type_chars.assign(data.begin() + 4, data.end());
    std::optional<uint8_t> type = ParseHexPair(request.block_type_chars);
    request.name_status = type ? BlockNameStatus::Valid : BlockNameStatus::SyntaxError;
    // On a syntax error the type becomes 0, so name_status must be consulted before this field is
    // used.
    request.sub_block_type = type.value_or(0);
}

// A Read SZL request names list and index: data item FF 09 00 04, ID, index.
void DecodeSzlRequest(const Bytes& data, S7Request& request) {
    // Four header bytes plus two 16-bit values make 8. When this fails, ID and index are left
    // untouched and mean nothing.
    request.szl_valid = data.size() == 8 && data[0] == 0xFF && data[1] == 0x09 && Get16(data, 2) == 4;
    if (!request.szl_valid) return;
    request.szl_id = Get16(data, 4);
    request.szl_index = Get16(data, 6);
}

// Joins two big-endian halves, high half first. The cast before the shift keeps the shift in
// unsigned arithmetic. Offsets up to offset + 3 must exist.
uint32_t Get32(const Bytes& in, size_t offset) {
    return static_cast<uint32_t>(Get16(in, offset)) << 16 | Get16(in, offset + 2);
}

// Start upload: function, status, 2 unknown bytes, upload ID, the file
// name's length and the name "_0A00020A" (type as two hex digits, number as
// five decimal digits, file system).
void DecodeUploadFileName(const Bytes& parameter, S7Request& request) {
    // The status is set to the failure that the next check would report, so a plain return is
    // enough to reject. Only the last block of assignments sets Valid.
    request.name_status = BlockNameStatus::BadParameters;
    // Byte 8 counts the name's characters and must agree with the parameter's real size: a
    // 9-character name needs 18 bytes.
    if (parameter.size() < 9 || parameter[8] + 9u != parameter.size()) return;
    request.name_status = BlockNameStatus::SyntaxError;
    // The order of the two tests matters: with a name length of 0 the parameter ends at byte 8 and
    // byte 9 does not exist. A length of 9 also proves the reads up to byte 17.
    if (parameter[8] != 9 || parameter[9] != '_') return;
    request.block_type_chars.assign(parameter.begin() + 10, parameter.begin() + 12);
    request.block_number_chars.assign(parameter.begin() + 12, parameter.begin() + 17);
    request.filesystem = static_cast<char>(parameter[17]);
    std::optional<uint8_t> type = ParseHexPair(request.block_type_chars);
    unsigned long number = 0;
    for (char c : request.block_number_chars) {
        if (!IsDigit(c)) return;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!type || number > 0xFFFF) return;
    request.name_status = BlockNameStatus::Valid;
    request.sub_block_type = *type;
    request.block_number = static_cast<uint16_t>(number);
}

// The three upload jobs; false for any other job.
bool DecodeUploadJob(const Bytes& pdu, size_t parameter_length, S7Request& request) {
    // A job without parameters has no function byte to switch on. For the three upload functions
    // the result is true even when their content is bad; name_status then carries the failure.
    if (parameter_length < 1) return false;
    const Bytes parameter(pdu.begin() + 10, pdu.begin() + static_cast<long>(10 + parameter_length));
    switch (parameter[0]) {
        case kFunctionStartUpload:
            request.kind = RequestKind::StartUpload;
            DecodeUploadFileName(parameter, request);
            return true;
        case kFunctionUpload:
        case kFunctionEndUpload:
            request.kind = parameter[0] == kFunctionUpload ? RequestKind::Upload : RequestKind::EndUpload;
            // No block name is involved here: Valid only says that the parameter has its 8 bytes,
            // with the upload ID in the last four.
            request.name_status = parameter.size() == 8 ? BlockNameStatus::Valid : BlockNameStatus::BadParameters;
            if (parameter.size() == 8) request.upload_id = Get32(parameter, 4);
            return true;
        default: return false;
    }
}

// Receives the request with its header fields already filled and completes this copy.
// DecodeS7Request must have matched the lengths to the PDU size before, as the reads here rely on
// it.
std::optional<S7Request> DecodeUserdata(const Bytes& pdu, S7Request request, size_t parameter_length) {
    // Request parameter: 00 01 12 | length | method 0x11 | type 4, group | sub | seq.
    const size_t p = 10;
    if (parameter_length < 8 || pdu[p] != 0x00 || pdu[p + 1] != 0x01 || pdu[p + 2] != 0x12) return std::nullopt;
    // The length byte counts what follows it, so it is 4 for an 8-byte parameter and 8 for a
    // 12-byte one.
    if (pdu[p + 3] + 4u != parameter_length) return std::nullopt;
    request.function_group = pdu[p + 5] & 0x0F;
    request.subfunction = pdu[p + 6];
    // First requests use method 0x11 and follow-ups 0x12, so the branches below cannot both match.
    // A byte of 0x43 splits into type 4 and group 3.
    const bool is_request = pdu[p + 4] == 0x11 && (pdu[p + 5] >> 4) == 0x4;
    const Bytes data(pdu.begin() + static_cast<long>(p + parameter_length), pdu.end());
    if (is_request && request.function_group == 0x03 && request.subfunction == 0x03) {
        request.kind = RequestKind::BlockInfo;
        DecodeBlockName(data, request);
    } else if (is_request && request.function_group == 0x03 && request.subfunction == 0x01) {
        request.kind = RequestKind::ListBlocks;
    } else if (is_request && request.function_group == 0x03 && request.subfunction == 0x02) {
        request.kind = RequestKind::ListBlocksOfType;
        DecodeListType(data, request);
    } else if (IsFollowUp(pdu, parameter_length, 0x03, 0x02)) {
        request.kind = RequestKind::ListBlocksOfType;
        request.list_follow_up = true;
        // The sequence number ties the follow-up to the list whose next part it wants; the session
        // compares it before sending more.
        request.sequence = pdu[p + 7];
    } else if (is_request && request.function_group == 0x07 && request.subfunction == 0x01) {
        request.kind = RequestKind::ReadClock;
    } else if (is_request && request.function_group == 0x04 && request.subfunction == 0x01) {
        request.kind = RequestKind::ReadSzl;
        DecodeSzlRequest(data, request);
    } else if (IsFollowUp(pdu, parameter_length, 0x04, 0x01)) {
        // The next part of a long list: a response-style 12-byte parameter
        // with type "request" and the sequence number of the part before.
        request.kind = RequestKind::ReadSzl;
        request.szl_follow_up = true;
        request.sequence = pdu[p + 7];
    } else {
        // Unknown functions are still returned, with group and subfunction set above, so that the
        // error answer can repeat them.
        request.kind = RequestKind::OtherUserdata;
    }
    return request;
}

}  // namespace

// The first byte counts the header bytes after itself and must fit in the buffer. Only the high
// half of the type byte selects the kind; the low half is ignored.
TpduKind ClassifyTpdu(const Bytes& tpdu) {
    if (tpdu.size() < 2 || tpdu[0] < 1 || static_cast<size_t>(tpdu[0]) + 1 > tpdu.size()) return TpduKind::Malformed;
    switch (tpdu[1] & 0xF0) {
        case 0xE0: return TpduKind::ConnectionRequest;
        case 0xF0: return TpduKind::Data;
        case 0x80: return TpduKind::DisconnectRequest;
        default: return TpduKind::Other;
    }
}

std::optional<ConnectionRequest> DecodeConnectionRequest(const Bytes& tpdu) {
    // Six header bytes cover the type, both references and the class, which makes the reads up to
    // index 6 valid.
    if (ClassifyTpdu(tpdu) != TpduKind::ConnectionRequest || tpdu[0] < 6) return std::nullopt;
    ConnectionRequest request;
    request.destination_reference = Get16(tpdu, 2);
    request.source_reference = Get16(tpdu, 4);
    request.class_option = tpdu[6];
    // Options run up to the header's end, not the buffer's. A length byte of 17 gives end 18: 7
    // fixed bytes, 3 for a TPDU size and 4 for each of two 2-byte TSAPs.
    const size_t end = static_cast<size_t>(tpdu[0]) + 1;
    size_t offset = 7;
    while (offset < end) {
        if (offset + 2 > end) return std::nullopt;
        const uint8_t code = tpdu[offset];
        const size_t length = tpdu[offset + 1];
        const size_t value = offset + 2;
        if (value + length > end) return std::nullopt;
        const Bytes content(tpdu.begin() + static_cast<long>(value), tpdu.begin() + static_cast<long>(value + length));
        if (code == 0xC0) {
            if (length != 1) return std::nullopt;
            request.tpdu_size = content[0];
        } else if (code == 0xC1) {
            request.calling_tsap = content;
        } else if (code == 0xC2) {
            request.called_tsap = content;
        }
        // Each step moves on by at least 2, so the loop ends even with empty values. Unknown codes
        // are skipped, and a repeated option overwrites the earlier one.
        offset = value + length;
    }
    return request;
}

std::optional<DataUnit> DecodeDataUnit(const Bytes& tpdu) {
    // A length byte of 2 means type and EOT byte only, so user data starts at byte 3. It may be
    // empty.
    if (ClassifyTpdu(tpdu) != TpduKind::Data || tpdu[0] != 2) return std::nullopt;
    DataUnit unit;
    unit.last = (tpdu[2] & 0x80) != 0;
    unit.user_data.assign(tpdu.begin() + 3, tpdu.end());
    return unit;
}

std::optional<S7Request> DecodeS7Request(const Bytes& pdu) {
    // Requests carry the 10-byte header: id, ROSCTR, reserved, ref, plen, dlen.
    if (pdu.size() < 10 || pdu[0] != kProtocolId) return std::nullopt;
    const size_t parameter_length = Get16(pdu, 6);
    const size_t data_length = Get16(pdu, 8);
    // The sum must match exactly, with neither missing nor trailing bytes. The decoders below
    // depend on this when they index into the parameter.
    if (10 + parameter_length + data_length != pdu.size()) return std::nullopt;
    S7Request request;
    request.rosctr = pdu[1];
    request.pdu_reference = Get16(pdu, 4);
    if (request.rosctr == kRosctrUserdata) return DecodeUserdata(pdu, request, parameter_length);
    if (request.rosctr != kRosctrJob) return std::nullopt;
    // The length test guards the read of byte 10, which does not exist in a PDU that is only a
    // header.
    if (parameter_length == 8 && data_length == 0 && pdu[10] == kFunctionSetup) {
        request.kind = RequestKind::Setup;
        request.amq_calling = Get16(pdu, 12);
        request.amq_called = Get16(pdu, 14);
        request.pdu_size = Get16(pdu, 16);
    } else if (DecodeUploadJob(pdu, parameter_length, request)) {
        // start upload, upload or end upload
    } else {
        request.kind = RequestKind::OtherJob;
    }
    return request;
}

}  // namespace plcsim
