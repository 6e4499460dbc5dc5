// Cli_ErrorText: the documented text of every code (the layer and the cause),
// the controller's own code in hex with its meaning, a text with the number
// for codes it does not know, and a refusal only for a buffer too small.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "ostrel.h"

#ifndef _WIN32
#include <regex>
#include <sstream>

#include "files.h"
#include "loopback_capture.h"
#include "process.h"
#include "scratch_dir.h"
#endif

namespace {

// Fetches a text through the C function and checks on the way that the call succeeds and
// terminates the text. The checks are EXPECTs, so a failure is recorded and the caller still gets
// a string. Some tests call it for these checks alone and drop the result.
std::string TextOf(std::int32_t code) {
    char buffer[1024];
    // The filler holds no zero byte, so the terminator searched for below must have been written
    // by the call. In a zeroed buffer that search would succeed even if nothing had been
    // terminated.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Cli_ErrorText(code, buffer, sizeof buffer), 0) << code;
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    return buffer;
}

// A number with the text expected for it. In the tables of library codes and return codes the text
// is complete; in the table of controller errors it is only the part after the "CPU : Error
// 0x...." prefix, which the test builds itself.
struct CodeText {
    std::int32_t code;
    const char* text;
};

// Every result code of the library with its text, written out here as the
// reference page documents them (numbers as literals, time bounds included),
// so that a changed number or text fails here rather than passing by the
// library's own rule.
constexpr CodeText kLibraryCodes[] = {
    {0, "OK : no error"},
    {-1, "CLI : invalid client handle"},
    {-2, "CLI : null pointer argument"},
    {-3, "CLI : internal failure of the library (out of memory)"},
    {0x0101, "TCP : address invalid or host name unknown"},
    {0x0102, "TCP : socket could not be created"},
    {0x0103, "TCP : connection refused or host unreachable"},
    {0x0104, "TCP : connection not established within the connect time bound of 3000 ms"},
    {0x0105, "TCP : sending failed, connection lost"},
    {0x0106, "TCP : receiving failed, connection reset"},
    {0x0107, "TCP : no complete answer within the request time bound of 3000 ms"},
    {0x0108, "TCP : connection closed by the peer"},
    {0x0201, "ISO : invalid TPKT header (version or length)"},
    {0x0202, "ISO : connection refused by the controller, check rack/slot/TSAP"},
    {0x0203, "ISO : unexpected TPDU (not the data or confirm awaited)"},
    {0x0204, "ISO : malformed COTP header or parameter"},
    {0x0205, "ISO : message larger than the negotiated size"},
    {0x0206, "ISO : TCP connected, but no COTP connection confirm within the connect time bound of 3000 ms"},
    {0x0301, "S7 : protocol id is not 0x32"},
    {0x0302, "S7 : truncated frame or inconsistent lengths"},
    {0x0303, "S7 : answer to another request (PDU reference differs)"},
    {0x0304, "S7 : unexpected message type, function or sub-function"},
    {0x0305, "S7 : negotiated PDU length too small for the answers"},
    {0x0306, "S7 : multi-part answer where a single part was due"},
    {0x0307, "S7 : invalid answer data (BCD digit, info length or transport size)"},
    {0x0308,
     "S7 : inconsistent system status list (record length and count against the data, its parts, or above 65536 "
     "bytes)"},
    {0x0309, "S7 : no answer to the setup communication within the connect time bound of 3000 ms"},
    {0x030A, "S7 : block information or image for another block type or number than the one asked for"},
    {0x030B, "S7 : inconsistent block list (entry size, its parts, or above 65536 entries)"},
    {0x030C,
     "S7 : inconsistent block image (announced length, its parts, the header's length field or parts, or above "
     "262144 bytes)"},
    {0x0401, "CLI : not connected"},
    {0x0402, "CLI : rack (0..7) or slot (0..31) out of range"},
    {0x0403, "CLI : invalid block type code"},
    {0x0404, "CLI : block number out of range (0..65535)"},
    {0x0405, "CLI : connection type out of range (0..255)"},
    {0x0406, "CLI : text buffer too small"},
    {0x0407, "CLI : buffer too small for the list"},
    {0x0408, "CLI : the time budget ran out while waiting for the controller"},
    {0x0409, "CLI : client parameter unknown or read only, or its value out of range"},
    {0x040A, "CLI : count out of range (negative)"},
};

// Runs `work` on a thread of its own: the time-out texts name the bounds a
// thread last met, and a fresh thread has met none (the defaults apply).
template <typename Work>
void OnFreshThread(Work work) {
    // The join makes every check inside the work finish before the test goes on, and a std::thread
    // destroyed while still joinable would end the whole program.
    std::thread thread(work);
    thread.join();
}

TEST(ErrorText, EveryLibraryCodeHasItsDocumentedText) {
    OnFreshThread([] {
        for (const CodeText& c : kLibraryCodes) EXPECT_EQ(TextOf(c.code), c.text) << "code " << c.code;
    });
    // The header's names stand for these numbers.
    const std::int32_t named[] = {OSTREL_OK,
                                  OSTREL_ERR_INVALID_HANDLE,
                                  OSTREL_ERR_NULL_POINTER,
                                  OSTREL_ERR_INTERNAL,
                                  OSTREL_ERR_TCP_RESOLVE,
                                  OSTREL_ERR_TCP_SOCKET,
                                  OSTREL_ERR_TCP_REFUSED,
                                  OSTREL_ERR_TCP_CONNECT_TIMEOUT,
                                  OSTREL_ERR_TCP_SEND,
                                  OSTREL_ERR_TCP_RECV,
                                  OSTREL_ERR_TCP_TIMEOUT,
                                  OSTREL_ERR_TCP_CLOSED,
                                  OSTREL_ERR_ISO_TPKT,
                                  OSTREL_ERR_ISO_REFUSED,
                                  OSTREL_ERR_ISO_UNEXPECTED_TPDU,
                                  OSTREL_ERR_ISO_MALFORMED,
                                  OSTREL_ERR_ISO_TOO_LARGE,
                                  OSTREL_ERR_ISO_CONFIRM_TIMEOUT,
                                  OSTREL_ERR_S7_PROTOCOL_ID,
                                  OSTREL_ERR_S7_MALFORMED,
                                  OSTREL_ERR_S7_PDU_REFERENCE,
                                  OSTREL_ERR_S7_UNEXPECTED,
                                  OSTREL_ERR_S7_PDU_SIZE,
                                  OSTREL_ERR_S7_MULTIPART,
                                  OSTREL_ERR_S7_BAD_DATA,
                                  OSTREL_ERR_S7_BAD_LIST,
                                  OSTREL_ERR_S7_SETUP_TIMEOUT,
                                  OSTREL_ERR_S7_WRONG_BLOCK,
                                  OSTREL_ERR_S7_BAD_BLOCK_LIST,
                                  OSTREL_ERR_S7_BAD_IMAGE,
                                  OSTREL_ERR_NOT_CONNECTED,
                                  OSTREL_ERR_INVALID_RACK_SLOT,
                                  OSTREL_ERR_INVALID_BLOCK_TYPE,
                                  OSTREL_ERR_INVALID_BLOCK_NUMBER,
                                  OSTREL_ERR_INVALID_CONN_TYPE,
                                  OSTREL_ERR_TEXT_BUFFER,
                                  OSTREL_ERR_BUFFER_TOO_SMALL,
                                  OSTREL_ERR_TIME_BUDGET,
                                  OSTREL_ERR_INVALID_PARAM,
                                  OSTREL_ERR_INVALID_COUNT};
    ASSERT_EQ(std::size(named), std::size(kLibraryCodes));
    for (std::size_t i = 0; i < std::size(named); ++i) EXPECT_EQ(named[i], kLibraryCodes[i].code) << "entry " << i;
    // The library knows no code that this table lacks.
    EXPECT_EQ(ostrel::LibraryResultCodes().size(), std::size(kLibraryCodes));
}

// A row of the reference page's table of result codes: "| CODE | `NAME` |
// TEXT |" with CODE a decimal number or 0x and four hex digits.
bool ResultCodeRow(const std::string& line, std::int32_t& code, std::string& text) {
    // The separators around the name serve as anchors: the number lies before the first, the text
    // behind the second. Both outputs are assigned only at the end, so a rejected line leaves them
    // as they were.
    const std::string name_start = " | `OSTREL_", name_end = "` | ";
    // The minimum of four characters keeps the opening "| " and the closing " |" from sharing a
    // space, as they would in the line "| |".
    if (line.rfind("| ", 0) != 0 || line.size() < 4 || line.compare(line.size() - 2, 2, " |") != 0) return false;
    const std::size_t name = line.find(name_start);
    if (name == std::string::npos) return false;
    const std::size_t after_name = line.find(name_end, name + name_start.size());
    if (after_name == std::string::npos) return false;
    // The offset 4 skips the space, bar, space and backtick in front of the name. The casts matter
    // because the character functions are undefined for negative values, which a non-ASCII byte
    // can have where char is signed.
    for (char c : line.substr(name + 4, after_name - name - 4))
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    // The number starts after the leading "| " and ends where the separator begins. In "| 0x0101 |
    // `OSTREL_..." the separator is found at 8, so six characters from position 2 give "0x0101".
    const std::string number = line.substr(2, name - 2);
    // Exactly four upper-case digits are accepted after 0x. The rows for whole groups, such as
    // "0x00100000 \| code", are longer and fail both this and the decimal test, so they never
    // count as single codes.
    const bool hex = number.size() == 6 && number.rfind("0x", 0) == 0 &&
                     number.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
    const bool decimal = !number.empty() && number.find_first_not_of("-0123456789") == std::string::npos;
    if (!hex && !decimal) return false;
    // Base 0 lets stoi choose the base by the prefix: "0x0101" becomes 257 and "-3" stays -3.
    code = std::stoi(number, nullptr, 0);
    // Taking off two characters at the end drops the closing " |" of the row, leaving the bare
    // text for an exact comparison.
    text = line.substr(after_name + name_end.size(), line.size() - 2 - after_name - name_end.size());
    return true;
}

// Every function the library exports has its section on the reference page,
// with a Returns table, and stands in the page's contents list.
TEST(ReferencePage, EveryExportedFunctionHasItsSection) {
    std::ifstream map(OSTREL_EXPORTS_MAP);
    ASSERT_TRUE(map.good()) << OSTREL_EXPORTS_MAP;
    std::ifstream page(OSTREL_REFERENCE_PAGE);
    ASSERT_TRUE(page.good()) << OSTREL_REFERENCE_PAGE;
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    std::string line;
    int functions = 0;
    while (std::getline(map, line)) {
        const std::size_t start = line.find("Cli_");
        if (start == std::string::npos || line.find(';') == std::string::npos) continue;
        const std::string name = line.substr(start, line.find(';') - start);
        ++functions;
        const std::size_t section = text.find("\n## " + name + "\n");
        ASSERT_NE(section, std::string::npos) << name << " has no section";
        const std::size_t next = text.find("\n## ", section + 1);
        EXPECT_NE(text.substr(section, next - section).find("**Returns"), std::string::npos)
            << name << " has no Returns table";
        std::string anchor = name;
        for (char& c : anchor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(text.find("[" + name + "](#" + anchor + ")"), std::string::npos) << name << " is not in the contents";
    }
    EXPECT_EQ(functions, 25);
}

// The reference page's table of result codes says the same as the library.
TEST(ErrorText, ReferencePageListsEveryCodeWithItsText) {
    // The path of the page is a macro that has to be defined when this test is compiled.
    std::ifstream page(OSTREL_REFERENCE_PAGE);
    ASSERT_TRUE(page.good()) << OSTREL_REFERENCE_PAGE;
    std::map<std::int32_t, std::string> listed;
    std::string line;
    while (std::getline(page, line)) {
        std::int32_t code = 0;
        std::string text;
        // Keyed by code, so a code listed twice counts once and its last text wins.
        if (ResultCodeRow(line, code, text)) listed[code] = text;
    }
    // The size has to be compared before the loop: operator[] inserts an empty text for a code the
    // page lacks, which would raise the count and hide the gap.
    EXPECT_EQ(listed.size(), std::size(kLibraryCodes));
    for (const CodeText& c : kLibraryCodes) EXPECT_EQ(listed[c.code], c.text) << "code " << c.code;
    // The groups of codes built from another code have a row each.
    page.clear();
    // Reading to the end left the stream in a failed state, and seekg does nothing on a failed
    // stream, so the flags are cleared before going back to the start.
    page.seekg(0);
    const std::string text(std::istreambuf_iterator<char>(page), {});
    // ResultCodeRow rejects these rows, so they are searched for as plain text in the whole page.
    // The doubled backslash stands for the single one that escapes the bar inside a table cell.
    for (const char* group :
         {"| 0x00100000 \\| code | `OSTREL_ERR_PLC` |", "| 0x00200000 \\| code | `OSTREL_ERR_PLC_DATA` |",
          "| 0x00300000 \\| code | `OSTREL_ERR_CLOSED_BY_FAILURE` |"})
        EXPECT_NE(text.find(group), std::string::npos) << group;
}

// The time-out texts name the bound that ran out: the one a call on the
// same thread last met with that code, whatever other threads met. (The
// library's own copy of this state is tested through the C API in the
// loopback tests; here the copy in ostrel_core.)
TEST(ErrorText, TimeOutTextsNameTheBoundInForceOnTheirThread) {
    // Notes two different bounds on one thread, then reads the texts back. The outer fresh thread
    // keeps these bounds from leaking into the tests that expect the default of 3000 ms.
    OnFreshThread([] {
        ostrel::NoteBoundInForce(OSTREL_ERR_TCP_TIMEOUT, std::chrono::milliseconds(250));
        // Noted under the confirm code only, yet the three connect texts below must all show 1 ms,
        // while the request text keeps its 250 ms.
        ostrel::NoteBoundInForce(OSTREL_ERR_ISO_CONFIRM_TIMEOUT, std::chrono::milliseconds(1));
        EXPECT_EQ(ostrel::ErrorText(0x0107), "TCP : no complete answer within the request time bound of 250 ms");
        // One connect bound serves all three steps of connecting.
        EXPECT_EQ(ostrel::ErrorText(0x0104), "TCP : connection not established within the connect time bound of 1 ms");
        EXPECT_EQ(ostrel::ErrorText(0x0206),
                  "ISO : TCP connected, but no COTP connection confirm within the connect time bound of 1 ms");
        EXPECT_EQ(ostrel::ErrorText(0x0309),
                  "S7 : no answer to the setup communication within the connect time bound of 1 ms");
        // Other codes note nothing.
        ostrel::NoteBoundInForce(OSTREL_ERR_TCP_CLOSED, std::chrono::milliseconds(7));
        // Still 250 and not 7: a note under a code without a time bound must not overwrite the
        // request bound.
        EXPECT_EQ(ostrel::ErrorText(0x0107), "TCP : no complete answer within the request time bound of 250 ms");
        // The inner thread runs while the outer one still holds 250 ms, and must see the default
        // all the same. State shared between threads would show 250 here.
        OnFreshThread([] {
            EXPECT_EQ(ostrel::ErrorText(0x0107), "TCP : no complete answer within the request time bound of 3000 ms");
        });
    });
}

// A call after the library closed the connection on a failure: "not
// connected" with the failure's own text, for every failure that closes it.
TEST(ErrorText, ClosedByFailureNamesTheCause) {
    // The expected texts contain 3000 ms, so they hold only on a thread that has noted no other
    // bound.
    OnFreshThread([] {
        // The low 16 bits carry the earlier failure: 0x00300107 is the group 0x00300000 with
        // 0x0107 inside, whose own text appears in the brackets.
        EXPECT_EQ(TextOf(0x00300107),
                  "CLI : not connected: the connection was closed after an earlier failure (TCP : no complete "
                  "answer within the request time bound of 3000 ms)");
        EXPECT_EQ(TextOf(0x00300408),
                  "CLI : not connected: the connection was closed after an earlier failure (CLI : the time budget "
                  "ran out while waiting for the controller)");
        for (const CodeText& c : kLibraryCodes) {
            // The TCP, ISO and S7 groups close the connection, and of the CLI codes only the spent
            // time budget does. A new code that closes it outside these ranges needs this
            // condition extended.
            const bool closes = (c.code >= 0x0100 && c.code <= 0x03FF) || c.code == 0x0408;
            // The mask matters for the negative codes. ORing -1 in directly would give -1 again
            // and fetch the text for an invalid handle; masked, it becomes 0x0030FFFF, which must
            // be unknown.
            const std::string text = TextOf(OSTREL_ERR_CLOSED_BY_FAILURE | (c.code & 0xFFFF));
            if (closes)
                EXPECT_EQ(text, "CLI : not connected: the connection was closed after an earlier failure (" +
                                    std::string(c.text) + ")");
            else
                EXPECT_NE(text.find("unknown result code"), std::string::npos) << text;
        }
        // The edges of the closing groups, and codes no failure closes on.
        EXPECT_EQ(TextOf(0x00300100),
                  "CLI : not connected: the connection was closed after an earlier failure (TCP : unknown result "
                  "code 256 (0x00000100))");
        // The last number of the S7 group, 0x03FF or 1023, has no text of its own but still counts
        // as a closing failure.
        EXPECT_NE(TextOf(0x003003FF).find("closed after an earlier failure (S7 : unknown result code 1023"),
                  std::string::npos);
        // Just below the closing range, and the next line just above it: neither 0x00FF nor 0x0400
        // names a failure that closes, so the whole number is reported as unknown under LIB.
        EXPECT_EQ(TextOf(0x003000FF), "LIB : unknown result code 3145983 (0x003000FF)");
        EXPECT_EQ(TextOf(0x00300400), "LIB : unknown result code 3146752 (0x00300400)");
        // The low half is a valid cause, but an extra bit is set above it, so the code must not be
        // read as a closed connection.
        EXPECT_EQ(TextOf(0x00310107), "LIB : unknown result code 3211527 (0x00310107)");
    });
    EXPECT_EQ(OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_TCP_TIMEOUT, 0x00300107);
}

// 256 bytes hold every text, also the longest: a closed connection whose
// cause names the longest bound the parameters allow.
TEST(ErrorText, EveryTextFitsTheDocumentedBuffer) {
    // Notes the longest bound first, then measures all texts on the same thread; in the other
    // order the measured texts would still name the short default.
    OnFreshThread([] {
        // Seven digits in place of the default's four, so each text that names a bound grows by
        // three characters.
        for (std::int32_t cause : {OSTREL_ERR_TCP_CONNECT_TIMEOUT, OSTREL_ERR_ISO_CONFIRM_TIMEOUT,
                                   OSTREL_ERR_S7_SETUP_TIMEOUT, OSTREL_ERR_TCP_TIMEOUT})
            ostrel::NoteBoundInForce(cause, std::chrono::milliseconds(3600000));
        std::size_t longest = 0;
        for (const CodeText& c : kLibraryCodes) {
            longest = std::max(longest, ostrel::ErrorText(c.code).size());
            // Covers codes that close no connection too; their unknown-code texts must fit just as
            // well.
            longest = std::max(longest, ostrel::ErrorText(OSTREL_ERR_CLOSED_BY_FAILURE | (c.code & 0xFFFF)).size());
        }
        for (std::uint16_t error : ostrel::KnownControllerErrors())
            longest = std::max(longest, ostrel::ErrorText(OSTREL_ERR_PLC | error).size());
        // INT_MIN has the longest decimal form of any 32-bit code, eleven characters with its
        // sign.
        longest = std::max(longest, ostrel::ErrorText(INT_MIN).size());
        // 255 characters and the terminator make up the 256 bytes.
        EXPECT_LE(longest, 255u);
        char buffer[256];
        // The same limit seen through the C function: a buffer of exactly the documented size must
        // not be refused for one of the long nested texts.
        EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_CLOSED_BY_FAILURE | OSTREL_ERR_ISO_CONFIRM_TIMEOUT, buffer, sizeof buffer),
                  OSTREL_OK);
    });
}

// Error words as the S7 protocol names them (Wireshark's names), with the
// library's hint where a name alone would not tell an operator enough.
TEST(ErrorText, ControllerErrorsCarryCodeAndMeaning) {
    const CodeText errors[] = {
        {0x0110, "Invalid block number"},
        {0x0113, "Invalid block type"},
        {0x0114, "Block not found"},
        {0x8104,
         "This service is not implemented on the module or a frame error was reported (function not available, e.g. "
         "block functions on S7-1200/1500)"},
        {0x8304, "No further parallel upload possible. There is a resource bottleneck (another upload is open)"},
        {0x8305, "Function not available (e.g. block functions on S7-1200/1500)"},
        {0x8401, "S7 protocol error: Invalid service sequence (for example, loading or uploading a block)"},
        {0x8500, "S7 protocol error: Wrong frames"},
        {0x8503, "Alarm from the module: Service canceled prematurely"},
        {0x8702,
         "The requested service is not supported by the module (function not available, e.g. block functions on "
         "S7-1200/1500)"},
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
    for (const CodeText& e : errors) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "CPU : Error 0x%04X ", static_cast<unsigned>(e.code));
        EXPECT_EQ(TextOf(OSTREL_ERR_PLC | e.code), std::string(prefix) + e.text);
    }
    EXPECT_EQ(ostrel::KnownControllerErrors().size(), std::size(errors));
    EXPECT_EQ(OSTREL_ERR_PLC | 0xD209, 0x0010D209);

    // Return codes of a data item whose error word is zero.
    const CodeText return_codes[] = {
        {0x00, "CPU : Return code 0x00 Reserved"},
        {0x01, "CPU : Return code 0x01 Hardware error"},
        {0x03, "CPU : Return code 0x03 Accessing the object not allowed (access denied)"},
        {0x05, "CPU : Return code 0x05 Invalid address"},
        {0x06, "CPU : Return code 0x06 Data type not supported"},
        {0x07, "CPU : Return code 0x07 Data type inconsistent"},
        {0x0A, "CPU : Return code 0x0A Object does not exist"},
    };
    for (const CodeText& r : return_codes) EXPECT_EQ(TextOf(OSTREL_ERR_PLC_DATA | r.code), r.text);
    EXPECT_EQ(ostrel::KnownReturnCodes().size(), std::size(return_codes));
    EXPECT_EQ(OSTREL_ERR_PLC_DATA | 0x0A, 0x0020000A);
}

#ifndef _WIN32
// Wireshark's S7comm dissector names every error word and return code the
// library knows as the library's text begins: its name, then at most our
// words in parentheses (one name it shortens is pinned below). One real
// "block not found" answer per code (the error word or the return code
// replaced), written into a capture file by text2pcap and decoded by tshark.
TEST(ErrorText, EveryKnownControllerCodeBeginsWithTheDissectorsName) {
    const auto tshark = vondrik::test::FindOnPath("tshark");
    const auto text2pcap = vondrik::test::FindOnPath("text2pcap");
    if (!tshark || !text2pcap) GTEST_SKIP() << "tshark or text2pcap is not installed";
    struct Asked {
        std::string line;  // "Error code" or "Return code"
        unsigned code;
        std::string text;  // the library's, after "CPU : Error 0xHHHH " or "CPU : Return code 0xHH "
    };
    std::vector<Asked> asked;
    std::string hex_dump;
    auto add_frame = [&](unsigned error, unsigned return_code) {
        char frame[160];
        std::snprintf(frame, sizeof frame,
                      "0000 03 00 00 21 02 f0 80 32 07 00 00 04 00 00 0c 00 04 00 01 12 08 12 83 03 00 00 00 "
                      "%02x %02x %02x 00 00 00\n",
                      error >> 8, error & 0xFF, return_code);
        hex_dump += frame;
    };
    for (const std::uint16_t error : ostrel::KnownControllerErrors()) {
        const std::string text = TextOf(OSTREL_ERR_PLC | error);
        asked.push_back({"Error code", error, text.substr(std::strlen("CPU : Error 0x0000 "))});
        add_frame(error, 0x0A);
    }
    for (const std::uint8_t code : ostrel::KnownReturnCodes()) {
        const std::string text = TextOf(OSTREL_ERR_PLC_DATA | code);
        asked.push_back({"Return code", code, text.substr(std::strlen("CPU : Return code 0x00 "))});
        add_frame(0xD209, code);
    }
    vondrik::test::ScratchDir scratch;
    vondrik::test::WriteFileBytes(scratch / "answers.txt", hex_dump);
    const auto made = vondrik::test::RunProcess(
        *text2pcap, {"-q", "-T", "102,40000", "-4", "127.0.0.1,127.0.0.1", (scratch / "answers.txt").string(),
                     (scratch / "answers.pcap").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto decoded = vondrik::test::RunProcess(*tshark, {"-r", (scratch / "answers.pcap").string(), "-V"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // "Error code: NAME (0xd209)" and "Return code: NAME (0x0a)", per frame.
    std::map<std::pair<std::string, unsigned>, std::set<std::string>> names;
    const std::regex named(R"(^\s*(Error code|Return code): (.*) \(0x([0-9a-f]+)\)$)");
    std::istringstream lines(decoded.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, named))
            names[{match[1], static_cast<unsigned>(std::stoul(match[3], nullptr, 16))}].insert(match[2]);
    }
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.line + " " + std::to_string(a.code) + ": " + a.text);
        const auto found = names.find({a.line, a.code});
        ASSERT_NE(found, names.end()) << "the dissector did not decode it";
        ASSERT_EQ(found->second.size(), 1u);
        const std::string& name = *found->second.begin();
        // One name the library shortens, with the dissector's words pinned.
        if (a.line == "Error code" && a.code == 0xD2A3) {
            EXPECT_EQ(name,
                      "The block is not active (linked), the block is occupied or the block is currently marked for "
                      "deletion");
            continue;
        }
        EXPECT_TRUE(a.text == name || a.text.rfind(name + " (", 0) == 0) << "the dissector's name: " << name;
    }
}
#endif

// Unknown numbers keep as much meaning as can be told: the layer or the error class where it is
// recognised, and in each case the number itself.
TEST(ErrorText, UnknownCodesStillGetATextWithTheirNumber) {
    // The high byte 0x81 gives the class and the low byte 0x07 is shown as the code within it. For
    // 0x1234 below, the high byte names no known class, so only the whole number is shown.
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0x8107), "CPU : Error 0x8107 (class: application relationship, code 0x07)");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0x1234), "CPU : Error 0x1234 (not known to this library)");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC_DATA | 0x42), "CPU : Return code 0x42 (not known to this library)");
    // The layer still comes from the group, here TCP for 0x01xx, and 0x0199 is 409 in decimal.
    EXPECT_EQ(TextOf(0x0199), "TCP : unknown result code 409 (0x00000199)");
    EXPECT_EQ(TextOf(0x00300000), "LIB : unknown result code 3145728 (0x00300000)");
    // Negative numbers are shown signed in decimal and as their 32-bit pattern in hex, so -99 is
    // 0xFFFFFF9D.
    EXPECT_EQ(TextOf(-99), "CLI : unknown result code -99 (0xFFFFFF9D)");
    // No text is compared for these three extremes; the checks inside TextOf, success and a
    // terminator within the buffer, are the test.
    TextOf(INT_MIN);
    TextOf(INT_MAX);
    TextOf(OSTREL_ERR_PLC_DATA | 0x100);
}

TEST(ErrorText, RefusesOnlyABufferTooSmall) {
    std::string full = TextOf(OSTREL_ERR_NOT_CONNECTED);
    // One byte more than the characters is the smallest size that must succeed: "CLI : not
    // connected" has 19 characters and needs 20 bytes.
    std::vector<char> exact(full.size() + 1, 'x');
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, exact.data(), static_cast<int32_t>(exact.size())), 0);
    EXPECT_EQ(std::string(exact.data()), full);

    // One byte less than needed: 19 bytes take 18 characters and the terminator, and the call
    // reports the cut.
    std::vector<char> short_buffer(full.size(), 'x');
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, short_buffer.data(), static_cast<int32_t>(short_buffer.size())),
              OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(std::string(short_buffer.data()), full.substr(0, full.size() - 1));  // cut, still terminated

    // The smallest buffer that can be written at all has room for the terminator only.
    char one = 'x';
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, &one, 1), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(one, '\0');
    // With a size of zero or below nothing may be written, not even a terminator, so the filler
    // has to survive both calls.
    char untouched = 'x';
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, &untouched, 0), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, &untouched, -5), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(untouched, 'x');
    // A null buffer gets its own code even though the stated size would be large enough.
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, nullptr, 100), OSTREL_ERR_NULL_POINTER);
}

}  // namespace
