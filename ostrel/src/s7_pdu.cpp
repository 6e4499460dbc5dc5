/*
 * Builds outgoing S7 requests as byte vectors and turns received bytes into result codes, records
 * and clock values. The builders go through one header writer, and the userdata ones also through
 * one writer that wraps parameter and payload. On the way in, the header check comes first,
 * because its proof that the stated lengths equal the received size is what keeps the later
 * slicing in bounds. Parameter checks, data item checks and payload decoding follow, and the first
 * failure is returned to the caller. No state is kept between calls, so the caller matches answers
 * to requests through the PDU reference. Payload spans handed back are views into the caller's PDU
 * and live only as long as that buffer.
 */
#include "s7_pdu.h"

#include <cstdio>
#include <cstring>

#include "big_endian.h"

namespace ostrel::s7 {
namespace {

// Also the offset at which the parameter starts, so ParseHeader picks one of these two sizes from
// the ROSCTR before anything behind the header is sliced.
constexpr std::size_t kShortHeaderSize = 10;  // Job, Userdata
constexpr std::size_t kLongHeaderSize = 12;   // Ack, Ack_Data: plus error class and code
constexpr std::size_t kSetupParamSize = 8;
constexpr std::size_t kUserdataRequestParamSize = 8;
constexpr std::size_t kUserdataAnswerParamSize = 12;
constexpr std::size_t kDataItemHeaderSize = 4;  // return code, transport size, length

constexpr std::uint8_t kMethodRequest = 0x11;
constexpr std::uint8_t kMethodResponse = 0x12;
// The type fills the high nibble of a parameter byte whose low nibble is the function group: a
// request to group 3 carries 0x43, its answer 0x83.
constexpr std::uint8_t kTypePush = 0x00;
constexpr std::uint8_t kTypeRequest = 0x40;
constexpr std::uint8_t kTypeResponse = 0x80;
constexpr char kFilesystemActive = 'A';

// Both lengths are written as 16-bit fields and the casts keep only the low 16 bits, so callers
// must stay within 65535. The caller must then append exactly the number of bytes announced here.
std::vector<std::uint8_t> Header(std::uint8_t rosctr, std::uint16_t pdu_reference, std::size_t param_length,
                                 std::size_t data_length) {
    // The whole PDU in one allocation: the header, then what the caller adds.
    std::vector<std::uint8_t> pdu;
    pdu.reserve(kShortHeaderSize + param_length + data_length);
    pdu.insert(pdu.end(), {kProtocolId, rosctr, 0x00, 0x00});
    AppendU16(pdu, pdu_reference);
    AppendU16(pdu, static_cast<std::uint16_t>(param_length));
    AppendU16(pdu, static_cast<std::uint16_t>(data_length));
    return pdu;
}

// Userdata header, parameter and data item around a payload.
std::vector<std::uint8_t> UserdataPdu(std::uint16_t pdu_reference, std::span<const std::uint8_t> parameter,
                                      std::uint8_t return_code, std::uint8_t transport_size,
                                      std::span<const std::uint8_t> payload) {
    // The header's data length includes the 4-byte item header, while the item's own length field
    // below counts the payload alone. With an empty payload they are 4 and 0; with the 8-byte
    // block-info payload, 12 and 8.
    auto pdu = Header(kRosctrUserdata, pdu_reference, parameter.size(), kDataItemHeaderSize + payload.size());
    pdu.insert(pdu.end(), parameter.begin(), parameter.end());
    pdu.insert(pdu.end(), {return_code, transport_size});
    AppendU16(pdu, static_cast<std::uint16_t>(payload.size()));
    pdu.insert(pdu.end(), payload.begin(), payload.end());
    return pdu;
}

// Filled step by step by ParseHeader, so the fields can be relied on only after it returned
// OSTREL_OK.
struct PduHeader {
    std::uint8_t rosctr = 0;
    std::size_t size = 0;
    std::uint16_t param_length = 0;
    std::uint16_t data_length = 0;
    std::uint16_t error = 0;  // Ack and Ack_Data only
};

// Checks what every answer shares: protocol id, our PDU reference, and that the
// header's lengths add up to exactly what arrived.
std::int32_t ParseHeader(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, PduHeader& header) {
    if (pdu.empty()) return OSTREL_ERR_S7_MALFORMED;
    // Tested before the minimum size, so even a single wrong byte is reported as a foreign
    // protocol and not as a truncated PDU.
    if (pdu[0] != kProtocolId) return OSTREL_ERR_S7_PROTOCOL_ID;
    if (pdu.size() < kShortHeaderSize) return OSTREL_ERR_S7_MALFORMED;
    header.rosctr = pdu[1];
    bool acknowledge = header.rosctr == kRosctrAck || header.rosctr == kRosctrAckData;
    header.size = acknowledge ? kLongHeaderSize : kShortHeaderSize;
    // The acknowledging forms are two bytes longer. Without this second size check, a 10-byte Ack
    // would let the error word at offset 10 be read past the end.
    if (pdu.size() < header.size) return OSTREL_ERR_S7_MALFORMED;
    if (ReadU16(pdu, 4) != pdu_reference) return OSTREL_ERR_S7_PDU_REFERENCE;
    header.param_length = ReadU16(pdu, 6);
    header.data_length = ReadU16(pdu, 8);
    // Exact equality refuses both truncated PDUs and trailing bytes. Later code slices parameter
    // and data by these lengths without checking again, so it depends on this line. The sum is
    // done in size_t, where two 16-bit lengths cannot wrap.
    if (header.size + header.param_length + header.data_length != pdu.size()) return OSTREL_ERR_S7_MALFORMED;
    header.error = acknowledge ? ReadU16(pdu, 10) : 0;
    return OSTREL_OK;
}

// Puts the controller's 16-bit code into the low bits of the error base; IsControllerError
// recognises the result by that range.
std::int32_t ControllerError(std::uint16_t code) { return OSTREL_ERR_PLC | code; }

// Each nibble is one decimal digit: 0x59 gives 5 * 10 + 9 = 59, while 0x5A fails because its low
// nibble is 10. On failure `value` is left as it was.
bool ReadBcd(std::uint8_t byte, std::int32_t& value) {
    int high = byte >> 4, low = byte & 0x0F;
    if (high > 9 || low > 9) return false;
    value = high * 10 + low;
    return true;
}

bool IsLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days before the 1st of each month in a common year.
constexpr std::int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// February has its common-year length here; DayOfYear adds the leap day itself.
constexpr std::int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day of the year from 0, or 0 when the date does not exist.
std::int32_t DayOfYear(std::int32_t year, std::int32_t month, std::int32_t day) {
    // Must come before the table lookups, which index with month - 1.
    if (month < 1 || month > 12) return 0;
    std::int32_t length = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day < 1 || day > length) return 0;
    return kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day - 1;
}

// Copies a fixed 8-character field up to its first NUL and terminates it.
void CopyName(char (&target)[9], std::span<const std::uint8_t> field) {
    std::size_t length = 0;
    while (length < 8 && field[length] != 0) ++length;
    std::memcpy(target, field.data(), length);
    target[length] = '\0';
}

void CopyDate(char (&target)[11], std::uint16_t days) {
    std::string text = DateText(days);
    // Copies exactly 10 characters, which relies on DateText returning its fixed \"YYYY/MM/DD\"
    // width.
    std::memcpy(target, text.c_str(), sizeof target - 1);
    target[sizeof target - 1] = '\0';
}

// Offsets within the block-info payload. The fields up to the MC7 code
// length lie at fixed offsets from its start; author to reserved 2 form a
// 36-byte trailer at its end (offset 42 of the usual 78 bytes), after any
// extra bytes a controller puts in between.
namespace block_info {
// The length field does not count these 4 bytes: a usual 78-byte payload states 74.
constexpr std::size_t kInfoHead = 4;  // bytes before the information: "01 00", its length
constexpr std::size_t kInfoLength = 2;
constexpr std::size_t kFlags = 9;
constexpr std::size_t kLanguage = 10;
constexpr std::size_t kSubBlockType = 11;
constexpr std::size_t kNumber = 12;
constexpr std::size_t kLoadSize = 14;
constexpr std::size_t kSecurity = 18;
constexpr std::size_t kCodeDays = 22 + 4;  // timestamp: 4 bytes ms since midnight, 2 bytes days
constexpr std::size_t kInterfaceDays = 28 + 4;
constexpr std::size_t kSbbLength = 34;
constexpr std::size_t kLocalData = 38;
// The last field counted from the start: it ends at byte 41, just before the earliest place the
// trailer can begin, so the two areas never overlap.
constexpr std::size_t kMc7Size = 40;
constexpr std::size_t kTrailerSize = 36;
// Offsets within the trailer.
constexpr std::size_t kAuthor = 0;
constexpr std::size_t kFamily = 8;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kVersion = 24;
constexpr std::size_t kChecksum = 26;
constexpr std::size_t kNameSize = 8;
}  // namespace block_info

}  // namespace

std::vector<std::uint8_t> BuildSetupCommunication(std::uint16_t pdu_reference, std::uint16_t pdu_length,
                                                  std::uint16_t jobs) {
    // The parameter appended below has to come to the 8 bytes announced here: function code and a
    // zero byte, then three 16-bit values. There is no data part, so the job is 18 bytes long.
    auto pdu = Header(kRosctrJob, pdu_reference, kSetupParamSize, 0);
    pdu.insert(pdu.end(), {kFunctionSetupCommunication, 0x00});
    AppendU16(pdu, jobs);  // parallel jobs we may have open, as caller and as called
    AppendU16(pdu, jobs);
    AppendU16(pdu, pdu_length);
    return pdu;
}

std::vector<std::uint8_t> BuildUserdataRequest(std::uint16_t pdu_reference, std::uint8_t function_group,
                                               std::uint8_t subfunction, std::uint8_t return_code,
                                               std::uint8_t transport_size, std::span<const std::uint8_t> payload) {
    // The fourth byte counts the parameter bytes after it, 8 - 4 = 4. The group is ORed under the
    // type, so it must fit in the low nibble.
    const std::uint8_t parameter[kUserdataRequestParamSize] = {
        0x00,        0x01, 0x12, 0x04, kMethodRequest, static_cast<std::uint8_t>(kTypeRequest | function_group),
        subfunction, 0x00};
    return UserdataPdu(pdu_reference, parameter, return_code, transport_size, payload);
}

std::vector<std::uint8_t> BuildFollowUpRequest(std::uint16_t pdu_reference, std::uint8_t function_group,
                                               std::uint8_t subfunction, std::uint8_t sequence) {
    // Uses the 12-byte form, so the count in the fourth byte is 12 - 4 = 8. The method is that of
    // a response although the type nibble says request. `sequence` is the value
    // CheckUserdataAnswerPart stored in the part received last.
    const std::uint8_t parameter[kUserdataAnswerParamSize] = {0x00,
                                                              0x01,
                                                              0x12,
                                                              0x08,
                                                              kMethodResponse,
                                                              static_cast<std::uint8_t>(kTypeRequest | function_group),
                                                              subfunction,
                                                              sequence,
                                                              0x00,
                                                              0x00,
                                                              0x00,
                                                              0x00};
    return UserdataPdu(pdu_reference, parameter, kReturnObjectDoesNotExist, kTransportNull, {});
}

// Only upper-case letters pass, and '9' is refused although it lies between the accepted codes'
// values as a hex digit.
bool IsBlockTypeCode(std::int32_t code) { return code == '8' || (code >= 'A' && code <= 'F'); }

// Takes a 32-bit value so that a number out of range can still be seen before it is narrowed to
// the 16 bits the request builder accepts.
bool IsBlockNumber(std::int32_t number) { return number >= 0 && number <= 65535; }

// The code is the hex digit of the result: 'D' gives 'D' - 'A' + 0x0A = 0x0D. Nothing is checked
// here, so the code must have passed IsBlockTypeCode.
std::uint8_t SubBlockTypeOf(std::int32_t block_type_code) {
    return static_cast<std::uint8_t>(block_type_code == '8' ? 0x08 : block_type_code - 'A' + 0x0A);
}

std::vector<std::uint8_t> BuildBlockInfoRequest(std::uint16_t pdu_reference, char block_type_code,
                                                std::uint16_t number) {
    // "0" and the block type's letter, the number in five digits (written by
    // hand: the C library's formatted printing is a large piece of code to
    // page in for it), and the file system.
    std::uint8_t payload[8];
    payload[0] = '0';
    payload[1] = static_cast<std::uint8_t>(block_type_code);
    unsigned rest = number;
    // Fills the digits from the right, which leaves leading zeros for small numbers. Number 123 of
    // type 'A' makes the payload \"0A00123A\"; the largest 16-bit value, 65535, just fits the five
    // places.
    for (int i = 6; i >= 2; --i) {
        payload[i] = static_cast<std::uint8_t>('0' + rest % 10);
        rest /= 10;
    }
    payload[7] = static_cast<std::uint8_t>(kFilesystemActive);
    return BuildUserdataRequest(pdu_reference, kGroupBlockFunctions, kSubBlockInfo, kReturnSuccess,
                                kTransportOctetString, payload);
}

std::vector<std::uint8_t> BuildReadClockRequest(std::uint16_t pdu_reference) {
    // Real engineering tools send return code 0x0A and transport size null here.
    return BuildUserdataRequest(pdu_reference, kGroupTimeFunctions, kSubReadClock, kReturnObjectDoesNotExist,
                                kTransportNull, {});
}

std::int32_t ParseSetupCommunicationAck(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                        SetupCommunication& setup) {
    PduHeader header;
    std::int32_t result = ParseHeader(pdu, pdu_reference, header);
    if (result != OSTREL_OK) return result;
    // Looked at before the ROSCTR, so a refusal sent as a plain Ack reaches the caller with the
    // controller's own code and not as an unexpected PDU. `setup` is written only after every
    // check has passed.
    if (header.error != 0) return ControllerError(header.error);
    if (header.rosctr != kRosctrAckData) return OSTREL_ERR_S7_UNEXPECTED;
    // Guarantees the 8 bytes that the slice and the reads up to offset 7 need.
    if (header.param_length != kSetupParamSize) return OSTREL_ERR_S7_MALFORMED;
    auto param = pdu.subspan(header.size, kSetupParamSize);
    if (param[0] != kFunctionSetupCommunication) return OSTREL_ERR_S7_UNEXPECTED;
    setup.max_amq_calling = ReadU16(param, 2);
    setup.max_amq_called = ReadU16(param, 4);
    setup.pdu_length = ReadU16(param, 6);
    return OSTREL_OK;
}

// A grant of 240 is used as it is, 960 is cut to the 480 that were requested, and 103 is refused.
// The limit of 104 is the size of a usual block-info answer: header 10, parameter 12, item header
// 4, payload 78. On refusal `negotiated` keeps its value.
std::int32_t NegotiatePduLength(std::uint16_t granted, std::uint16_t& negotiated) {
    if (granted < kSmallestUsablePduLength) return OSTREL_ERR_S7_PDU_SIZE;
    negotiated = granted < kRequestedPduLength ? granted : kRequestedPduLength;
    return OSTREL_OK;
}

namespace {

// The checks every userdata answer passes up to its parameter: header, the
// parameter's form, function group and subfunction, and the error word.
// `param` is the 12-byte parameter.
std::int32_t CheckUserdataHead(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                               std::uint8_t function_group, std::uint8_t subfunction, PduHeader& header,
                               std::span<const std::uint8_t>& param) {
    std::int32_t result = ParseHeader(pdu, pdu_reference, header);
    if (result != OSTREL_OK) return result;
    // ParseHeader leaves the error at 0 for a userdata PDU, so this can only fire for the
    // acknowledging kinds and has to precede the ROSCTR test that would hide the code.
    if (header.error != 0) return ControllerError(header.error);  // Ack / Ack_Data refusing the job
    if (header.rosctr != kRosctrUserdata) return OSTREL_ERR_S7_UNEXPECTED;
    if (header.param_length != kUserdataAnswerParamSize) return OSTREL_ERR_S7_UNEXPECTED;

    param = pdu.subspan(header.size, kUserdataAnswerParamSize);
    if (param[0] != 0x00 || param[1] != 0x01 || param[2] != 0x12 || param[3] != kUserdataAnswerParamSize - 4)
        return OSTREL_ERR_S7_MALFORMED;
    // The type nibble must say response: for group 3 the byte has to be 0x83. A push (0x03) or an
    // echoed request (0x43) does not match.
    if (param[4] != kMethodResponse || param[5] != (kTypeResponse | function_group) || param[6] != subfunction)
        return OSTREL_ERR_S7_UNEXPECTED;
    // Read only once the parameter is known to answer this function, so an error word from some
    // other exchange is not blamed on the request.
    std::uint16_t error = ReadU16(param, 10);
    if (error != 0) return ControllerError(error);
    return OSTREL_OK;
}

// The data item of a userdata answer: its return code, transport size and
// length; `payload` is what follows its 4-byte header.
std::int32_t CheckUserdataData(std::span<const std::uint8_t> pdu, const PduHeader& header,
                               std::span<const std::uint8_t>& payload) {
    // Stays in bounds only because ParseHeader matched the lengths with the PDU size; call this
    // after CheckUserdataHead succeeded.
    auto data = pdu.subspan(header.size + header.param_length, header.data_length);
    if (data.size() < kDataItemHeaderSize) return OSTREL_ERR_S7_MALFORMED;
    // Comes before the transport size and length checks, so an item that carries a refusal is
    // reported with the controller's return code whatever its other fields hold.
    if (data[0] != kReturnSuccess) return OSTREL_ERR_PLC_DATA | data[0];
    if (data[1] != kTransportOctetString) return OSTREL_ERR_S7_BAD_DATA;
    if (ReadU16(data, 2) != data.size() - kDataItemHeaderSize) return OSTREL_ERR_S7_MALFORMED;
    payload = data.subspan(kDataItemHeaderSize);
    return OSTREL_OK;
}

}  // namespace

std::int32_t CheckUserdataAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                 std::uint8_t function_group, std::uint8_t subfunction,
                                 std::span<const std::uint8_t>& payload) {
    PduHeader header;
    std::span<const std::uint8_t> param;
    std::int32_t result = CheckUserdataHead(pdu, pdu_reference, function_group, subfunction, header, param);
    if (result != OSTREL_OK) return result;
    // This function has no way to tell the caller that more data follows, so an incomplete answer
    // is refused and not passed off as whole. CheckUserdataAnswerPart accepts such answers.
    if (param[9] != 0x00) return OSTREL_ERR_S7_MULTIPART;  // "last data unit: no"
    return CheckUserdataData(pdu, header, payload);
}

std::int32_t DecodeBlockInfo(std::span<const std::uint8_t> payload, BlockRecord& record, std::int32_t* security) {
    using namespace block_info;
    // Makes the length field, the fixed offsets up to byte 41 and the 36-byte trailer readable;
    // the reads below have no checks of their own.
    if (payload.size() < kBlockInfoSize) return OSTREL_ERR_S7_BAD_DATA;
    // At least the usual 74 bytes of information, and exactly what arrived.
    std::size_t info_length = ReadU16(payload, kInfoLength);
    if (info_length < kBlockInfoLength || kInfoHead + info_length != payload.size()) return OSTREL_ERR_S7_BAD_DATA;
    // Counted from the end so that extra bytes in the middle do not shift the names. With 78 bytes
    // the trailer starts at 42; with 82 bytes, whose length field must then say 78, it starts at
    // 46.
    auto trailer = payload.subspan(payload.size() - kTrailerSize);
    BlockRecord decoded{};
    decoded.block_type = payload[kSubBlockType];
    decoded.block_number = ReadU16(payload, kNumber);
    decoded.language = payload[kLanguage];
    decoded.flags = payload[kFlags];
    decoded.mc7_size = ReadU16(payload, kMc7Size);
    // The 32 bits are kept as sent, so a value with the top bit set turns negative in the signed
    // field. The security value below behaves the same way.
    decoded.load_size = static_cast<std::int32_t>(ReadU32(payload, kLoadSize));
    decoded.local_data = ReadU16(payload, kLocalData);
    decoded.sbb_length = ReadU16(payload, kSbbLength);
    decoded.checksum = ReadU16(trailer, kChecksum);
    decoded.version = trailer[kVersion];
    CopyDate(decoded.code_date, ReadU16(payload, kCodeDays));
    CopyDate(decoded.intf_date, ReadU16(payload, kInterfaceDays));
    CopyName(decoded.author, trailer.subspan(kAuthor, kNameSize));
    CopyName(decoded.family, trailer.subspan(kFamily, kNameSize));
    CopyName(decoded.header, trailer.subspan(kHeader, kNameSize));
    record = decoded;
    if (security != nullptr) *security = static_cast<std::int32_t>(ReadU32(payload, kSecurity));
    return OSTREL_OK;
}

// Guards against a well-formed answer about another block. DecodeBlockInfoAnswer does not compare
// these itself, so its caller has to. The expected type is in the form SubBlockTypeOf returns.
std::int32_t CheckAnsweredBlock(const BlockRecord& record, std::uint8_t sub_block_type, std::uint16_t number) {
    if (record.block_type != sub_block_type || record.block_number != number) return OSTREL_ERR_S7_WRONG_BLOCK;
    return OSTREL_OK;
}

std::int32_t DecodeClock(std::span<const std::uint8_t> payload, PlcTime& time) {
    if (payload.size() < kClockSize) return OSTREL_ERR_S7_BAD_DATA;
    // Byte 0 is reserved, byte 1 a century that real controllers get wrong: both ignored.
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, centiseconds = 0;
    std::int32_t ms_and_weekday = 0;
    // Every byte is validated before `time` is touched, so a bad digit leaves the caller's value
    // unchanged. The last byte is decoded only for this check; the weekday is then taken from its
    // low nibble.
    if (!ReadBcd(payload[2], year) || !ReadBcd(payload[3], month) || !ReadBcd(payload[4], day) ||
        !ReadBcd(payload[5], hour) || !ReadBcd(payload[6], minute) || !ReadBcd(payload[7], second) ||
        !ReadBcd(payload[8], centiseconds) || !ReadBcd(payload[9], ms_and_weekday))
        return OSTREL_ERR_S7_BAD_DATA;
    // The two-digit year pivots at 90: 89 becomes 2089 and 90 becomes 1990.
    std::int32_t full_year = year >= 90 ? 1900 + year : 2000 + year;  // 1990..2089
    std::int32_t weekday = payload[9] & 0x0F;                         // 1 = Sunday
    time = PlcTime{};
    time.sec = second;
    time.min = minute;
    time.hour = hour;
    time.mday = day;
    // Follows the conventions of the C `struct tm`: months and weekdays from 0, years from 1900,
    // so 2024 is stored as 124. Ranges are not checked, and a month or weekday sent as 0 comes out
    // as -1.
    time.mon = month - 1;
    time.year = full_year - 1900;
    time.wday = weekday - 1;
    // Uses the full year for the leap rule. An impossible date gets 0 here while its day and month
    // are still passed on.
    time.yday = DayOfYear(full_year, month, day);
    time.isdst = 0;
    return OSTREL_OK;
}

std::int32_t DecodeBlockInfoAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, BlockRecord& record,
                                   std::int32_t* security) {
    std::span<const std::uint8_t> payload;
    // `payload` points into `pdu`; the record receives copies, so it may outlive the PDU.
    std::int32_t result = CheckUserdataAnswer(pdu, pdu_reference, kGroupBlockFunctions, kSubBlockInfo, payload);
    if (result != OSTREL_OK) return result;
    return DecodeBlockInfo(payload, record, security);
}

std::int32_t DecodeClockAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, PlcTime& time) {
    std::span<const std::uint8_t> payload;
    std::int32_t result = CheckUserdataAnswer(pdu, pdu_reference, kGroupTimeFunctions, kSubReadClock, payload);
    if (result != OSTREL_OK) return result;
    return DecodeClock(payload, time);
}

std::string DateText(std::uint16_t days_since_1984) {
    // Civil date from a day count (proleptic Gregorian), counted from 0000-03-01
    // so that leap days fall at the end of each year.
    constexpr std::int64_t kDaysFrom0000_03_01To1984_01_01 = 724581;
    // Day 0 traced through: z = 724581, era 4, day_of_era 140193, year_of_era 383, day_of_year
    // 306, shifted_month 10, which gives day 1, month 1 and year 383 + 1600 + 1 = 1984.
    std::int64_t z = days_since_1984 + kDaysFrom0000_03_01To1984_01_01;
    // The Gregorian calendar repeats every 400 years, which are 146097 days.
    std::int64_t era = z / 146097;
    std::int64_t day_of_era = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives whole years. The last term matters
    // only on the final day of an era: for 146096 the dividend is 145999 and the year 399; without
    // that term it would be 146000 and the year 400.
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Counted from March, month lengths repeat in five-month groups of 31 + 30 + 31 + 30 + 31 =
    // 153 days, so one linear formula finds the month, and its inverse below finds the month's
    // first day.
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
    std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February close the March-based year, so they belong to the next civil year.
    std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    // "YYYY/MM/DD": from 16 bits of days the year lies between 1984 and 2163
    // (written by hand: the C library's formatted printing is a large piece
    // of code to page in for it).
    std::string text = "0000/00/00";
    const std::int64_t parts[] = {year, month, day};
    // The position just past each field's last digit; the next field starts one further on, after
    // the slash.
    const std::size_t ends[] = {4, 7, 10};
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t rest = parts[i];
        // Writes digits right to left and stops when the value is used up or the field is full.
        // Month 1 writes only text[6], and the zero already at text[5] becomes the padding.
        for (std::size_t at = ends[i]; rest > 0 && at > (i == 0 ? 0 : ends[i - 1] + 1); rest /= 10) {
            text[--at] = static_cast<char>('0' + rest % 10);
        }
    }
    return text;
}

// The two ranges mirror how the errors are made: a 16-bit code ORed into OSTREL_ERR_PLC and an
// 8-bit return code ORed into OSTREL_ERR_PLC_DATA.
bool IsControllerError(std::int32_t code) {
    return (code >= OSTREL_ERR_PLC && code <= (OSTREL_ERR_PLC | 0xFFFF)) ||
           (code >= OSTREL_ERR_PLC_DATA && code <= (OSTREL_ERR_PLC_DATA | 0xFF));
}

// Applies the same first three tests as ParseHeader but compares no lengths, so success says only
// that a reference could be read. The PDU still needs its full check once the matching request is
// found.
std::int32_t PeekPduReference(std::span<const std::uint8_t> pdu, std::uint16_t& pdu_reference) {
    if (pdu.empty()) return OSTREL_ERR_S7_MALFORMED;
    if (pdu[0] != kProtocolId) return OSTREL_ERR_S7_PROTOCOL_ID;
    if (pdu.size() < kShortHeaderSize) return OSTREL_ERR_S7_MALFORMED;
    pdu_reference = ReadU16(pdu, 4);
    return OSTREL_OK;
}

bool IsPushPdu(std::span<const std::uint8_t> pdu) {
    PduHeader header;
    // Passing 0 as the expected reference makes ParseHeader refuse any PDU that carries another
    // one.
    if (ParseHeader(pdu, 0, header) != OSTREL_OK || header.rosctr != kRosctrUserdata) return false;
    // Parameter byte 5: type (high nibble) and function group.
    constexpr std::size_t kTypeAndGroup = 5;
    // The length test must come first, since a short parameter may end before the byte indexed
    // here. Group 3 in a push is 0x03, whose high nibble is 0; in a response it is 0x83.
    return header.param_length > kTypeAndGroup && (pdu[header.size + kTypeAndGroup] & 0xF0) == kTypePush;
}

std::int32_t CheckJobAnswer(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference, std::uint8_t function,
                            std::span<const std::uint8_t>& parameter, std::span<const std::uint8_t>& data) {
    PduHeader header;
    std::int32_t result = ParseHeader(pdu, pdu_reference, header);
    if (result != OSTREL_OK) return result;
    if (header.rosctr != kRosctrAck && header.rosctr != kRosctrAckData) return OSTREL_ERR_S7_UNEXPECTED;
    if (header.error != 0) return ControllerError(header.error);
    // Both outputs are set before the function code is compared, so they may have changed even
    // when OSTREL_ERR_S7_UNEXPECTED is returned.
    parameter = pdu.subspan(header.size, header.param_length);
    data = pdu.subspan(header.size + header.param_length, header.data_length);
    // The emptiness test protects the read of the first byte, and it also turns an Ack without
    // error and without parameter into an unexpected answer.
    if (parameter.empty() || parameter[0] != function) return OSTREL_ERR_S7_UNEXPECTED;
    return OSTREL_OK;
}

std::int32_t CheckUserdataAnswerPart(std::span<const std::uint8_t> pdu, std::uint16_t pdu_reference,
                                     std::uint8_t function_group, std::uint8_t subfunction, UserdataPart& part) {
    PduHeader header;
    std::span<const std::uint8_t> param;
    std::int32_t result = CheckUserdataHead(pdu, pdu_reference, function_group, subfunction, header, param);
    // CheckUserdataData assigns the payload only as its last step, so on any failure `part` stays
    // as it was.
    if (result == OSTREL_OK) result = CheckUserdataData(pdu, header, part.payload);
    if (result != OSTREL_OK) return result;
    part.sequence = param[7];
    part.data_unit_reference = param[8];
    // When this is false, the caller asks for the next part by giving `sequence` to
    // BuildFollowUpRequest.
    part.last = param[9] == 0x00;
    return OSTREL_OK;
}

}  // namespace ostrel::s7
