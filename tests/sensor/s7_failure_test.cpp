// The S7 client library's codes as the controller failures the checks reason
// with: the kind, and the texts and code the documents and traces use.
#include <gtest/gtest.h>

#include <cstdint>

#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"
#include "plc/s7/szl_read.h"

namespace vondrik {
namespace {

// A library code and the kind it must be sorted into.
struct KindCase {
    std::int32_t code;
    ControllerFailureKind kind;
};

// Shared by the two table tests below, so a row added here is checked for its kind, its texts and
// its code. The controller's own error number is ORed into a family constant, and the kind depends
// on that number too: with OSTREL_ERR_PLC, 0xD402 is a refusal while 0x8104 means not offered.
// Timeouts count as TimedOut even while connecting, and failures to resolve a name or open a
// socket are Other, not NotConnected.
const KindCase kKindCases[] = {
    {OSTREL_ERR_PLC | 0xD402, ControllerFailureKind::RefusedByController},
    {OSTREL_ERR_PLC | 0xD209, ControllerFailureKind::RefusedByController},
    {OSTREL_ERR_PLC_DATA | 0x0A, ControllerFailureKind::RefusedByController},
    {OSTREL_ERR_PLC | 0x8104, ControllerFailureKind::NotOffered},
    {OSTREL_ERR_PLC | 0x8305, ControllerFailureKind::NotOffered},
    {OSTREL_ERR_PLC | 0x8702, ControllerFailureKind::NotOffered},
    {OSTREL_ERR_NOT_CONNECTED, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_TCP_REFUSED, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_TCP_SEND, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_TCP_RECV, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_TCP_CLOSED, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_ISO_REFUSED, ControllerFailureKind::NotConnected},
    {OSTREL_ERR_TCP_CONNECT_TIMEOUT, ControllerFailureKind::TimedOut},
    {OSTREL_ERR_TCP_TIMEOUT, ControllerFailureKind::TimedOut},
    {OSTREL_ERR_ISO_CONFIRM_TIMEOUT, ControllerFailureKind::TimedOut},
    {OSTREL_ERR_S7_SETUP_TIMEOUT, ControllerFailureKind::TimedOut},
    {OSTREL_ERR_TIME_BUDGET, ControllerFailureKind::TimedOut},
    {OSTREL_ERR_ISO_TPKT, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_ISO_UNEXPECTED_TPDU, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_ISO_MALFORMED, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_ISO_TOO_LARGE, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_PROTOCOL_ID, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_MALFORMED, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_PDU_REFERENCE, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_BAD_LIST, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_WRONG_BLOCK, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_S7_BAD_IMAGE, ControllerFailureKind::MalformedAnswer},
    {OSTREL_ERR_INVALID_RACK_SLOT, ControllerFailureKind::SettingRefused},
    {OSTREL_ERR_INVALID_CONN_TYPE, ControllerFailureKind::SettingRefused},
    {OSTREL_ERR_INVALID_BLOCK_TYPE, ControllerFailureKind::SettingRefused},
    {OSTREL_ERR_INVALID_BLOCK_NUMBER, ControllerFailureKind::SettingRefused},
    {OSTREL_ERR_TCP_RESOLVE, ControllerFailureKind::Other},
    {OSTREL_ERR_TCP_SOCKET, ControllerFailureKind::Other},
    {OSTREL_ERR_BUFFER_TOO_SMALL, ControllerFailureKind::Other},
    {OSTREL_ERR_NULL_POINTER, ControllerFailureKind::Other},
    {OSTREL_ERR_INVALID_HANDLE, ControllerFailureKind::Other},
};

TEST(S7Failure, EveryCodeHasItsKind) {
    for (const KindCase& c : kKindCases) {
        // Printed in hex so that the controller's number can be read off the low digits of a
        // combined code.
        EXPECT_EQ(S7Failure(c.code).kind, c.kind) << "code 0x" << std::hex << c.code;
    }
}

// The texts are those the documents said before there was a failure type.
TEST(S7Failure, CarriesTheErrorEntryAndMessageTextsAndTheCode) {
    // Compares with the functions that make the texts, so a reworded text passes here as long as
    // both sides agree; the literals after the loop pin actual wording.
    for (const KindCase& c : kKindCases) {
        const ControllerFailure failure = S7Failure(c.code);
        EXPECT_EQ(failure.errorText, PlcErrorText(c.code));
        EXPECT_EQ(failure.problemText, SzlProblemText(c.code));
        // The code is kept whole, family part included, although the problem text may show only a
        // part of it.
        EXPECT_EQ(failure.routeCode, c.code);
    }
    // The family constant is dropped from the text: OSTREL_ERR_PLC | 0xD402 reads as 0xD402 alone.
    EXPECT_EQ(S7Failure(OSTREL_ERR_PLC | 0xD402).problemText, "error 0xD402");
    // The number in the text need not be the code passed in: -2 is expected to read as -1.
    EXPECT_EQ(S7Failure(-2).errorText, "SPS Library Error (-1)");
}

TEST(S7Outcome, NothingForSuccess) {
    // Zero is the library's success code and gives an empty optional, so a caller can test for
    // failure by presence alone.
    EXPECT_FALSE(S7Outcome(0).has_value());
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // on an empty one.
    ASSERT_TRUE(S7Outcome(OSTREL_ERR_TCP_TIMEOUT).has_value());
    EXPECT_EQ(S7Outcome(OSTREL_ERR_TCP_TIMEOUT)->kind, ControllerFailureKind::TimedOut);
}

}  // namespace
}  // namespace vondrik
