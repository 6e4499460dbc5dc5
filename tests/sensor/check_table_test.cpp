/*
 * Holds the table of checks against two things that depend on it: the order of CheckKind and the
 * command line parser. The first test walks the kinds by index and expects the lookup by kind to
 * end at the same entry. The second builds a command line from each entry's own fields and expects
 * the parser to allow or refuse --accept accordingly.
 */
#include "run/check_table.h"

#include "run/command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vondrik {
namespace {

TEST(CheckTableTest, EveryCheckHasOneEntryInTheOrderOfItsKind) {
    const std::vector<CheckKind> kinds = {CheckKind::Flags,  CheckKind::Posture,     CheckKind::Program,
                                          CheckKind::Health, CheckKind::HealthState, CheckKind::HealthEvents};
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(Checks().size(), kinds.size());
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        EXPECT_EQ(Checks()[index].kind, kinds[index]);
        // Compares addresses: CheckOf must return the table's own entry, not an equal copy.
        EXPECT_EQ(&CheckOf(kinds[index]), &Checks()[index]);
        EXPECT_NE(Checks()[index].run, nullptr);
        EXPECT_GE(Checks()[index].parallelJobs, 1);
    }
}

// The command line reads the table: each entry's option picks its check, the
// flag check runs without one, and --accept is refused for every check that
// does not accept.
TEST(CheckTableTest, TheCommandLinePicksEveryCheckAndItsAcceptByTheTable) {
    for (const CheckEntry& entry : Checks()) {
        std::vector<std::string> arguments;
        if (!entry.option.empty()) arguments.emplace_back(entry.option);
        arguments.emplace_back("--accept");
        arguments.emplace_back("P.Prf");
        // Checks that take a block get one, so that a refusal can only concern --accept.
        if (entry.takesBlock) arguments.emplace_back("DB=1");
        const CommandLineOptions options = ParseCommandLineOptions(arguments);
        SCOPED_TRACE(std::string(entry.option));
        if (entry.accepts) {
            EXPECT_EQ(options.action, CommandLineOptions::Action::Run);
            EXPECT_EQ(options.check, entry.kind);
            EXPECT_TRUE(options.accept);
        } else {
            EXPECT_EQ(options.action, CommandLineOptions::Action::Reject);
            EXPECT_EQ(options.errorText,
                      "Option --accept needs --posture or --program (use --posture --accept or --program --accept)");
        }
    }
}

}  // namespace
}  // namespace vondrik
