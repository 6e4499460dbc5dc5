// The error a check reports for a controller request that failed: its kind
// follows the failure's kind, its text the failure's error text.
#include "checks/check_result.h"

#include <gtest/gtest.h>

namespace vondrik {
namespace {

struct KindCase {
    ControllerFailureKind failure;
    CheckErrorKind error;
};

TEST(PlcErrorResult, EveryFailureKindHasItsErrorKind) {
    const KindCase cases[] = {
        {ControllerFailureKind::RefusedByController, CheckErrorKind::Controller},
        {ControllerFailureKind::NotOffered, CheckErrorKind::NotSupported},
        {ControllerFailureKind::NotConnected, CheckErrorKind::Controller},
        {ControllerFailureKind::TimedOut, CheckErrorKind::Controller},
        {ControllerFailureKind::MalformedAnswer, CheckErrorKind::Controller},
        {ControllerFailureKind::SettingRefused, CheckErrorKind::Setting},
        {ControllerFailureKind::Other, CheckErrorKind::Controller},
    };
    for (const KindCase& c : cases) {
        const ControllerFailure failure{c.failure, "SPS CPU : Item not available", "error 0xD209", 0x0010D209};
        const CheckResult result = PlcErrorResult("Block-Info", failure);
        ASSERT_EQ(result.errors.size(), 1U);
        EXPECT_EQ(result.errors[0].kind, c.error) << static_cast<int>(c.failure);
        EXPECT_EQ(result.errors[0].text, "Block-Info: SPS CPU : Item not available");
    }
}

}  // namespace
}  // namespace vondrik
