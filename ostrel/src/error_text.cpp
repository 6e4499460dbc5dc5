#include "error_text.h"

#include <cstdio>
#include <string_view>

#include "ostrel.h"
#include "timeouts.h"

namespace ostrel {
namespace {

// The text carries its layer prefix already, and a time-out text stops at "of" because
// LibraryCodeText adds the number.
struct LibraryText {
    std::int32_t code;
    std::string_view text;
};

static_assert(OSTREL_SZL_MAX_SIZE == 65536, "the text of OSTREL_ERR_S7_BAD_LIST names the limit");
static_assert(OSTREL_BLOCK_LIST_MAX_ENTRIES == 65536, "the text of OSTREL_ERR_S7_BAD_BLOCK_LIST names the limit");
static_assert(OSTREL_BLOCK_IMAGE_MAX_SIZE == 262144, "the text of OSTREL_ERR_S7_BAD_IMAGE names the limit");

// Texts of the library's own codes; the time-out texts get the bound in
// force added (NoteBoundInForce), so that text and behaviour cannot drift
// apart.
constexpr LibraryText kLibraryTexts[] = {
    {OSTREL_OK, "OK : no error"},
    {OSTREL_ERR_INVALID_HANDLE, "CLI : invalid client handle"},
    {OSTREL_ERR_NULL_POINTER, "CLI : null pointer argument"},
    {OSTREL_ERR_INTERNAL, "CLI : internal failure of the library (out of memory)"},
    {OSTREL_ERR_TCP_RESOLVE, "TCP : address invalid or host name unknown"},
    {OSTREL_ERR_TCP_SOCKET, "TCP : socket could not be created"},
    {OSTREL_ERR_TCP_REFUSED, "TCP : connection refused or host unreachable"},
    {OSTREL_ERR_TCP_CONNECT_TIMEOUT, "TCP : connection not established within the connect time bound of"},
    {OSTREL_ERR_TCP_SEND, "TCP : sending failed, connection lost"},
    {OSTREL_ERR_TCP_RECV, "TCP : receiving failed, connection reset"},
    {OSTREL_ERR_TCP_TIMEOUT, "TCP : no complete answer within the request time bound of"},
    {OSTREL_ERR_TCP_CLOSED, "TCP : connection closed by the peer"},
    {OSTREL_ERR_ISO_TPKT, "ISO : invalid TPKT header (version or length)"},
    {OSTREL_ERR_ISO_REFUSED, "ISO : connection refused by the controller, check rack/slot/TSAP"},
    {OSTREL_ERR_ISO_UNEXPECTED_TPDU, "ISO : unexpected TPDU (not the data or confirm awaited)"},
    {OSTREL_ERR_ISO_MALFORMED, "ISO : malformed COTP header or parameter"},
    {OSTREL_ERR_ISO_TOO_LARGE, "ISO : message larger than the negotiated size"},
    {OSTREL_ERR_ISO_CONFIRM_TIMEOUT,
     "ISO : TCP connected, but no COTP connection confirm within the connect time bound of"},
    {OSTREL_ERR_S7_PROTOCOL_ID, "S7 : protocol id is not 0x32"},
    {OSTREL_ERR_S7_MALFORMED, "S7 : truncated frame or inconsistent lengths"},
    {OSTREL_ERR_S7_PDU_REFERENCE, "S7 : answer to another request (PDU reference differs)"},
    {OSTREL_ERR_S7_UNEXPECTED, "S7 : unexpected message type, function or sub-function"},
    {OSTREL_ERR_S7_PDU_SIZE, "S7 : negotiated PDU length too small for the answers"},
    {OSTREL_ERR_S7_MULTIPART, "S7 : multi-part answer where a single part was due"},
    {OSTREL_ERR_S7_BAD_DATA, "S7 : invalid answer data (BCD digit, info length or transport size)"},
    {OSTREL_ERR_S7_BAD_LIST,
     "S7 : inconsistent system status list (record length and count against the data, its parts, or above 65536 "
     "bytes)"},
    {OSTREL_ERR_S7_SETUP_TIMEOUT, "S7 : no answer to the setup communication within the connect time bound of"},
    {OSTREL_ERR_S7_WRONG_BLOCK,
     "S7 : block information or image for another block type or number than the one asked for"},
    {OSTREL_ERR_S7_BAD_BLOCK_LIST, "S7 : inconsistent block list (entry size, its parts, or above 65536 entries)"},
    {OSTREL_ERR_S7_BAD_IMAGE,
     "S7 : inconsistent block image (announced length, its parts, the header's length field or parts, or above "
     "262144 bytes)"},
    {OSTREL_ERR_NOT_CONNECTED, "CLI : not connected"},
    {OSTREL_ERR_INVALID_RACK_SLOT, "CLI : rack (0..7) or slot (0..31) out of range"},
    {OSTREL_ERR_INVALID_BLOCK_TYPE, "CLI : invalid block type code"},
    {OSTREL_ERR_INVALID_BLOCK_NUMBER, "CLI : block number out of range (0..65535)"},
    {OSTREL_ERR_INVALID_CONN_TYPE, "CLI : connection type out of range (0..255)"},
    {OSTREL_ERR_TEXT_BUFFER, "CLI : text buffer too small"},
    {OSTREL_ERR_BUFFER_TOO_SMALL, "CLI : buffer too small for the list"},
    {OSTREL_ERR_TIME_BUDGET, "CLI : the time budget ran out while waiting for the controller"},
    {OSTREL_ERR_INVALID_PARAM, "CLI : client parameter unknown or read only, or its value out of range"},
    {OSTREL_ERR_INVALID_COUNT, "CLI : count out of range (negative)"},
};

// Shared by three tables with codes of different width: whole 16-bit error words, the high byte
// alone for error classes, and 8-bit return codes.
struct ControllerText {
    std::uint16_t code;
    std::string_view text;
};

// Error words in S7 answers (header of Ack/Ack_Data, parameter of userdata),
// named as the S7 protocol names them, with a hint where it helps.
constexpr ControllerText kControllerErrors[] = {
    {0x0110, "Invalid block number"},
    {0x0113, "Invalid block type"},
    {0x0114, "Block not found"},
    {0x8104,
     "This service is not implemented on the module or a frame error was reported"
     " (function not available, e.g. block functions on S7-1200/1500)"},
    {0x8304, "No further parallel upload possible. There is a resource bottleneck (another upload is open)"},
    {0x8305, "Function not available (e.g. block functions on S7-1200/1500)"},
    {0x8401, "S7 protocol error: Invalid service sequence (for example, loading or uploading a block)"},
    {0x8500, "S7 protocol error: Wrong frames"},
    {0x8503, "Alarm from the module: Service canceled prematurely"},
    {0x8702,
     "The requested service is not supported by the module"
     " (function not available, e.g. block functions on S7-1200/1500)"},
    {0x8703, "Access to object refused (access denied)"},
    {0xD0A1, "Function not permitted in current protection level (access denied)"},
    {0xD0A5, "Referenced job not found"},
    {0xD201, "Syntax error in block name"},
    {0xD202, "Syntax error in function parameters"},
    {0xD209, "(At least) one of the given blocks not found on the module"},
    {0xD20C, "OB cannot be copied because the associated priority class does not exist"},
    {0xD20E, "No (further) block available"},
    {0xD210, "Invalid block number"},
    {0xD241, "The function is not permitted in the current protection level (access denied)"},
    {0xD2A1, "Another block function or a trigger on a block is active"},
    {0xD2A3, "The block is not active (linked), occupied or marked for deletion"},
    {0xD2A4, "The block is already being processed by another block function"},
    {0xD2A9, "New parameters are being assigned to the CPU"},
    {0xD401, "Information function unavailable"},
    {0xD402, "Information function unavailable"},
    {0xD405, "Service not supported or syntax error in function parameters"},
    {0xD406, "Required information currently unavailable"},
    {0xDC01, "Date and/or time invalid"},
};

// Error classes: the high byte of an Ack/Ack_Data header error.
constexpr ControllerText kErrorClasses[] = {
    {0x81, "application relationship"},    {0x82, "object definition"}, {0x83, "no resources available"},
    {0x84, "error on service processing"}, {0x85, "error on supplies"}, {0x87, "access error"},
};

// Return codes of a data item when the error word is zero.
constexpr ControllerText kReturnCodes[] = {
    {0x00, "Reserved"},
    {0x01, "Hardware error"},
    {0x03, "Accessing the object not allowed (access denied)"},
    {0x05, "Invalid address"},
    {0x06, "Data type not supported"},
    {0x07, "Data type inconsistent"},
    {0x0A, "Object does not exist"},
};

// Linear search where the first match wins; null means the code is not in the table. The pointer
// leads into the table itself, so it stays valid only because the tables passed here have static
// storage. The code is compared as a 32-bit number, so a word such as 0xD20E is not taken for a
// negative value.
template <typename Table>
const std::string_view* Find(const Table& table, std::int32_t code) {
    for (const auto& entry : table)
        if (entry.code == code) return &entry.text;
    return nullptr;
}

// The digit count is a minimum width: 5 with two digits gives "0x05". Eight digits, the widest
// request here, fill 11 of the 16 bytes with prefix and terminator.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The exact word is tried before its class, since the named text says more. 0x8104 is found by
// name; 0x8101 is not, so its high byte 0x81 gives "CPU : Error 0x8101 (class: application
// relationship, code 0x01)". A word with neither still shows its hex value.
std::string ControllerErrorText(std::uint16_t error) {
    std::string text = "CPU : Error " + Hex(error, 4) + " ";
    if (const std::string_view* name = Find(kControllerErrors, error)) return text + std::string(*name);
    if (const std::string_view* error_class = Find(kErrorClasses, error >> 8))
        return text + "(class: " + std::string(*error_class) + ", code " + Hex(error & 0xFF, 2) + ")";
    return text + "(not known to this library)";
}

std::string ReturnCodeText(std::uint8_t return_code) {
    std::string text = "CPU : Return code " + Hex(return_code, 2) + " ";
    if (const std::string_view* name = Find(kReturnCodes, return_code)) return text + std::string(*name);
    return text + "(not known to this library)";
}

// The bounds the time-out texts name on this thread (see NoteBoundInForce).
thread_local std::chrono::milliseconds connect_bound_in_force = kDefaultConnectTimeout;
// Kept apart from the connect bound, so that noting a connect time-out leaves the number in the
// request time-out text alone.
thread_local std::chrono::milliseconds request_bound_in_force = kDefaultRequestTimeout;

// The bound stays zero for codes that are not time-outs, and their text is then returned
// unchanged. With a request bound of 3000 ms noted, OSTREL_ERR_TCP_TIMEOUT ends in "within the
// request time bound of 3000 ms".
std::string LibraryCodeText(std::int32_t code, std::string_view text) {
    std::string result(text);
    std::chrono::milliseconds bound{0};
    if (IsConnectTimeout(code)) bound = connect_bound_in_force;
    if (IsRequestTimeout(code)) bound = request_bound_in_force;
    if (bound.count() > 0) {
        result += ' ';
        result += std::to_string(bound.count());
        result += " ms";
    }
    return result;
}

// The failures after which the library closes a connection: transport and
// protocol errors, and the time budget.
bool IsClosingFailure(std::int32_t code) {
    // The range covers the groups 0x01 to 0x03 that LayerOf names TCP, ISO and S7. Codes of group
    // 0x04 and controller errors do not count, apart from the time budget.
    return (code >= 0x0100 && code <= 0x03FF) || code == OSTREL_ERR_TIME_BUDGET;
}

// Calls back into ErrorText, so the text in parentheses has the cause's own layer and, for a
// time-out, the bound noted on this thread.
std::string ClosedByFailureText(std::int32_t cause) {
    return "CLI : not connected: the connection was closed after an earlier failure (" + ErrorText(cause) + ")";
}

// Layer of an unknown code from its group, for a text that still says where it belongs.
std::string_view LayerOf(std::int32_t code) {
    // Tested before the shift, because a negative code keeps its sign there and would match no
    // group.
    if (code < 0) return "CLI";
    switch (code >> 8) {
        case 0x01: return "TCP";
        case 0x02: return "ISO";
        case 0x03: return "S7";
        case 0x04: return "CLI";
        default: return "LIB";
    }
}

}  // namespace

std::string ErrorText(std::int32_t code) {
    if (const std::string_view* text = Find(kLibraryTexts, code)) return LibraryCodeText(code, *text);
    // A low word that is no closing failure, zero for instance, names no cause, so the code goes
    // on to the tests below.
    if (code >= OSTREL_ERR_CLOSED_BY_FAILURE && code <= (OSTREL_ERR_CLOSED_BY_FAILURE | 0xFFFF) &&
        IsClosingFailure(code & 0xFFFF))
        return ClosedByFailureText(code & 0xFFFF);
    // The low 16 bits are the controller's error word as it was sent: OSTREL_ERR_PLC | 0xD20E
    // gives "CPU : Error 0xD20E No (further) block available".
    if (code >= OSTREL_ERR_PLC && code <= (OSTREL_ERR_PLC | 0xFFFF))
        return ControllerErrorText(static_cast<std::uint16_t>(code & 0xFFFF));
    if (code >= OSTREL_ERR_PLC_DATA && code <= (OSTREL_ERR_PLC_DATA | 0xFF))
        return ReturnCodeText(static_cast<std::uint8_t>(code & 0xFF));
    // The code is shown in decimal and hex; the cast to unsigned prints a negative one as its
    // 32-bit pattern, -5 as 0xFFFFFFFB.
    return std::string(LayerOf(code)) + " : unknown result code " + std::to_string(code) + " (" +
           Hex(static_cast<unsigned>(code), 8) + ")";
}

void NoteBoundInForce(std::int32_t code, std::chrono::milliseconds bound) {
    if (IsConnectTimeout(code)) connect_bound_in_force = bound;
    if (IsRequestTimeout(code)) request_bound_in_force = bound;
}

// These three codes share one bound, so noting it for one changes the number in the texts of all
// three. NoteBoundInForce and LibraryCodeText both ask here, which keeps the bound written and the
// bound read the same; a new connect time-out code left out would get a text that breaks off after
// "of".
bool IsConnectTimeout(std::int32_t code) {
    return code == OSTREL_ERR_TCP_CONNECT_TIMEOUT || code == OSTREL_ERR_ISO_CONFIRM_TIMEOUT ||
           code == OSTREL_ERR_S7_SETUP_TIMEOUT;
}

bool IsRequestTimeout(std::int32_t code) { return code == OSTREL_ERR_TCP_TIMEOUT; }

std::vector<std::int32_t> LibraryResultCodes() {
    std::vector<std::int32_t> codes;
    for (const auto& entry : kLibraryTexts) codes.push_back(entry.code);
    return codes;
}

// Lists only the words with a text of their own; a word that ControllerErrorText can describe by
// its class alone is not among them.
std::vector<std::uint16_t> KnownControllerErrors() {
    std::vector<std::uint16_t> codes;
    for (const auto& entry : kControllerErrors) codes.push_back(entry.code);
    return codes;
}

std::vector<std::uint8_t> KnownReturnCodes() {
    std::vector<std::uint8_t> codes;
    // The shared table type holds 16 bits, but the return codes in this table all fit a byte, so
    // the cast loses nothing.
    for (const auto& entry : kReturnCodes) codes.push_back(static_cast<std::uint8_t>(entry.code));
    return codes;
}

}  // namespace ostrel
