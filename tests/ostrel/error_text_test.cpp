// Cli_ErrorText: a text for every code that names the layer and the cause,
// the controller's own code in hex, and a refusal only for a buffer too small.
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "ostrel.h"

namespace {

std::string TextOf(std::int32_t code) {
    char buffer[1024];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Cli_ErrorText(code, buffer, sizeof buffer), 0) << code;
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    return buffer;
}

std::string ExpectedLayer(std::int32_t code) {
    if (code == OSTREL_OK) return "OK";
    if (code < 0) return "CLI";
    switch (code >> 8) {
        case 0x01: return "TCP";
        case 0x02: return "ISO";
        case 0x03: return "S7";
        case 0x04: return "CLI";
        default: return "?";
    }
}

TEST(ErrorText, EveryLibraryCodeNamesItsLayerAndADistinctCause) {
    std::set<std::string> texts;
    for (std::int32_t code : ostrel::LibraryResultCodes()) {
        std::string text = TextOf(code);
        EXPECT_EQ(text.rfind(ExpectedLayer(code) + " : ", 0), 0u) << code << ": " << text;
        EXPECT_GT(text.size(), ExpectedLayer(code).size() + 6) << code;
        EXPECT_TRUE(texts.insert(text).second) << "same text twice: " << text;
    }
    // Every code the header defines has its own text.
    for (std::int32_t code :
         {OSTREL_ERR_INVALID_HANDLE, OSTREL_ERR_NULL_POINTER, OSTREL_ERR_INTERNAL, OSTREL_ERR_TCP_RESOLVE,
          OSTREL_ERR_TCP_SOCKET, OSTREL_ERR_TCP_REFUSED, OSTREL_ERR_TCP_CONNECT_TIMEOUT, OSTREL_ERR_TCP_SEND,
          OSTREL_ERR_TCP_RECV, OSTREL_ERR_TCP_TIMEOUT, OSTREL_ERR_TCP_CLOSED, OSTREL_ERR_ISO_TPKT,
          OSTREL_ERR_ISO_REFUSED, OSTREL_ERR_ISO_UNEXPECTED_TPDU, OSTREL_ERR_ISO_MALFORMED, OSTREL_ERR_ISO_TOO_LARGE,
          OSTREL_ERR_S7_PROTOCOL_ID, OSTREL_ERR_S7_MALFORMED, OSTREL_ERR_S7_PDU_REFERENCE, OSTREL_ERR_S7_UNEXPECTED,
          OSTREL_ERR_S7_PDU_SIZE, OSTREL_ERR_S7_MULTIPART, OSTREL_ERR_S7_BAD_DATA, OSTREL_ERR_NOT_CONNECTED,
          OSTREL_ERR_INVALID_RACK_SLOT, OSTREL_ERR_INVALID_BLOCK_TYPE, OSTREL_ERR_INVALID_BLOCK_NUMBER,
          OSTREL_ERR_INVALID_CONN_TYPE, OSTREL_ERR_TEXT_BUFFER, OSTREL_ERR_S7_BAD_LIST,
          OSTREL_ERR_BUFFER_TOO_SMALL})
        EXPECT_EQ(TextOf(code).find("unknown result code"), std::string::npos) << code;
}

TEST(ErrorText, TimeBoundsAreNamedWithTheirValue) {
    EXPECT_NE(TextOf(OSTREL_ERR_TCP_CONNECT_TIMEOUT).find("3000 ms"), std::string::npos);
    EXPECT_NE(TextOf(OSTREL_ERR_TCP_TIMEOUT).find("3000 ms"), std::string::npos);
}

TEST(ErrorText, ControllerErrorsCarryCodeAndMeaning) {
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0xD209),
              "CPU : Error 0xD209 (At least) one of the given blocks not found on the module");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC_DATA | 0x0A), "CPU : Return code 0x0A Object does not exist");
    // What controllers answer to a system status list they do not give.
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0xD402), "CPU : Error 0xD402 Information function unavailable");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0xD401), "CPU : Error 0xD401 Information function unavailable");
    for (std::uint16_t code : {0x8104, 0x8305, 0x8702})
        EXPECT_NE(TextOf(OSTREL_ERR_PLC | code).find("not available"), std::string::npos) << code;
    for (std::uint16_t code : {0xD241, 0xD0A1, 0x8703})
        EXPECT_NE(TextOf(OSTREL_ERR_PLC | code).find("access denied"), std::string::npos) << code;
    EXPECT_NE(TextOf(OSTREL_ERR_PLC_DATA | 0x03).find("access denied"), std::string::npos);
    for (std::uint16_t code : ostrel::KnownControllerErrors()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", code);
        std::string text = TextOf(OSTREL_ERR_PLC | code);
        EXPECT_EQ(text.rfind(std::string("CPU : Error ") + hex + " ", 0), 0u) << text;
        EXPECT_EQ(text.find("not known"), std::string::npos) << text;
    }
    for (std::uint8_t code : ostrel::KnownReturnCodes())
        EXPECT_EQ(TextOf(OSTREL_ERR_PLC_DATA | code).find("not known"), std::string::npos) << int(code);
}

TEST(ErrorText, UnknownCodesStillGetATextWithTheirNumber) {
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0x8107), "CPU : Error 0x8107 (class: application relationship, code 0x07)");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC | 0x1234), "CPU : Error 0x1234 (not known to this library)");
    EXPECT_EQ(TextOf(OSTREL_ERR_PLC_DATA | 0x42), "CPU : Return code 0x42 (not known to this library)");
    EXPECT_EQ(TextOf(0x0199), "TCP : unknown result code 409 (0x00000199)");
    EXPECT_EQ(TextOf(0x00300000), "LIB : unknown result code 3145728 (0x00300000)");
    EXPECT_EQ(TextOf(-99), "CLI : unknown result code -99 (0xFFFFFF9D)");
    TextOf(INT_MIN);
    TextOf(INT_MAX);
    TextOf(OSTREL_ERR_PLC_DATA | 0x100);
}

TEST(ErrorText, RefusesOnlyABufferTooSmall) {
    std::string full = TextOf(OSTREL_ERR_NOT_CONNECTED);
    std::vector<char> exact(full.size() + 1, 'x');
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, exact.data(), static_cast<int32_t>(exact.size())), 0);
    EXPECT_EQ(std::string(exact.data()), full);

    std::vector<char> short_buffer(full.size(), 'x');
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, short_buffer.data(), static_cast<int32_t>(short_buffer.size())),
              OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(std::string(short_buffer.data()), full.substr(0, full.size() - 1));  // cut, still terminated

    char one = 'x';
    EXPECT_EQ(Cli_ErrorText(OSTREL_ERR_NOT_CONNECTED, &one, 1), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(one, '\0');
    char untouched = 'x';
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, &untouched, 0), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, &untouched, -5), OSTREL_ERR_TEXT_BUFFER);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(Cli_ErrorText(OSTREL_OK, nullptr, 100), OSTREL_ERR_NULL_POINTER);
}

}  // namespace
