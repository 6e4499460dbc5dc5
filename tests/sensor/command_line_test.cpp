#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line_options.h"
#include "run/run_sequence.h"

namespace vondrik {
namespace {

using Arguments = std::vector<std::string>;
using Action = CommandLineOptions::Action;

TEST(JoinArgumentsTest, NonEmptyArgumentsOneToFive) {
    struct Case {
        Arguments arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"Press3.Prf"}, "Press3.Prf"},
        {{"Press3.Prf", "DB=20,"}, "Press3.Prf DB=20,"},
        {{"Press3.Prf", "", "DB=20,"}, "Press3.Prf DB=20,"},
        {{"", "DB=20,"}, "DB=20,"},
        {{"1", "2", "3", "4", "5", "6", "7"}, "1 2 3 4 5"},
        {{"1", "", "", "", "", "6"}, "1"},
        {{"My Press.Prf", "DB=1,"}, "My Press.Prf DB=1,"},
        {{" a ", " b\t"}, "a  b"},  // each step is trimmed, the inside stays
    };
    for (const Case& c : cases) EXPECT_EQ(JoinArguments(c.arguments), c.expected);
}

TEST(CommandLineOptionsTest, LeadingOptionsOnly) {
    struct Case {
        Arguments arguments;
        Action action;
        OutputDialect dialect;
        Arguments remaining;
    };
    const Case cases[] = {
        {{"Press3.Prf", "DB=20,"}, Action::Run, OutputDialect::Xml, {"Press3.Prf", "DB=20,"}},
        {{"--dialect=statistic", "P.Prf"}, Action::Run, OutputDialect::Statistic, {"P.Prf"}},
        {{"--dialect=context", "P.Prf"}, Action::Run, OutputDialect::Context, {"P.Prf"}},
        {{"--dialect=nagios", "P.Prf"}, Action::Run, OutputDialect::Nagios, {"P.Prf"}},
        {{"--dialect=context", "--dialect=xml", "P.Prf"}, Action::Run, OutputDialect::Xml, {"P.Prf"}},
        {{"P.Prf", "--dialect=context"}, Action::Run, OutputDialect::Xml, {"P.Prf", "--dialect=context"}},
        {{"--", "--help"}, Action::Run, OutputDialect::Xml, {"--help"}},
        {{"--help", "P.Prf"}, Action::Help, OutputDialect::Xml, {}},
        {{"--version"}, Action::Version, OutputDialect::Xml, {}},
        {{"-x.Prf"}, Action::Run, OutputDialect::Xml, {"-x.Prf"}},
        {{}, Action::Run, OutputDialect::Xml, {}},
    };
    for (const Case& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.dialect, c.dialect);
        EXPECT_EQ(options.arguments, c.remaining);
    }
}

TEST(CommandLineOptionsTest, UnknownNamesAreRejectedInXml) {
    const CommandLineOptions dialect = ParseCommandLineOptions({"--dialect=context", "--dialect=csv"});
    EXPECT_EQ(dialect.action, Action::Reject);
    EXPECT_EQ(dialect.dialect, OutputDialect::Xml);
    EXPECT_EQ(dialect.errorText, "Unknown output dialect \"csv\" (use xml, statistic, context or nagios)");

    const CommandLineOptions option = ParseCommandLineOptions({"--verbose", "P.Prf"});
    EXPECT_EQ(option.action, Action::Reject);
    EXPECT_EQ(option.errorText, "Unknown option \"--verbose\" (use --dialect=NAME, --help or --version)");
}

TEST(CommandLineOptionsTest, DirectoryTimeBudgetAndPosture) {
    const CommandLineOptions all = ParseCommandLineOptions(
        {"--posture", "-C", "/srv/profiles", "--timeout=2.5", "--accept", "--dialect=context", "P.Prf", "-C", "x"});
    EXPECT_EQ(all.action, Action::Run);
    EXPECT_EQ(all.directory, "/srv/profiles");
    EXPECT_EQ(all.timeBudget, std::optional(std::chrono::milliseconds(2500)));
    EXPECT_EQ(all.check, CheckKind::Posture);
    EXPECT_EQ(ParseCommandLineOptions({"--program", "P.Prf"}).check, CheckKind::Program);
    const StepBounds defaults = ParseCommandLineOptions({"P.Prf"}).stepBounds;
    EXPECT_EQ(defaults.connect, std::chrono::milliseconds(3000));
    EXPECT_EQ(defaults.request, std::chrono::milliseconds(3000));
    const CommandLineOptions shortSteps = ParseCommandLineOptions({"--step-timeout=0.25", "P.Prf"});
    EXPECT_EQ(shortSteps.stepBounds.connect, std::chrono::milliseconds(250));
    EXPECT_EQ(shortSteps.stepBounds.request, std::chrono::milliseconds(250));
    for (const char* seconds : {"0", "3600.001", "x", ""}) {
        const CommandLineOptions rejected =
            ParseCommandLineOptions({std::string("--step-timeout=") + seconds, "P.Prf"});
        EXPECT_EQ(rejected.action, Action::Reject) << seconds;
        EXPECT_EQ(rejected.errorText, std::string("Invalid step time bound \"") + seconds +
                                          "\" (use --step-timeout=SECONDS, more than 0 and at most 3600, such as 3 "
                                          "or 0.5)");
    }
    EXPECT_EQ(ParseCommandLineOptions({"--health", "P.Prf", "# trial"}).check, CheckKind::Health);
    EXPECT_EQ(ParseCommandLineOptions({"--health", "--posture", "P.Prf", "DB=20,"}).check, CheckKind::Posture);
    EXPECT_TRUE(all.accept);
    EXPECT_EQ(all.dialect, OutputDialect::Context);
    EXPECT_EQ(all.arguments, (Arguments{"P.Prf", "-C", "x"}));

    const CommandLineOptions none = ParseCommandLineOptions({"P.Prf"});
    EXPECT_EQ(none.directory, "");
    EXPECT_EQ(none.timeBudget, std::nullopt);
    EXPECT_EQ(none.check, CheckKind::Flags);
    EXPECT_FALSE(none.accept);

    EXPECT_EQ(ParseCommandLineOptions({"--directory=C:\\Überwachung", "P.Prf"}).directory, "C:\\Überwachung");
    const struct {
        const char* text;
        long milliseconds;
    } budgets[] = {{"14", 14000}, {"1", 1000}, {"0.5", 500}, {"2.25", 2250}, {"0.001", 1}, {"86400", 86400000}};
    for (const auto& b : budgets) {
        EXPECT_EQ(ParseCommandLineOptions({std::string("--timeout=") + b.text})
                      .timeBudget.value_or(std::chrono::milliseconds(0))
                      .count(),
                  b.milliseconds)
            << b.text;
    }
}

TEST(CommandLineOptionsTest, InvalidValuesAreRejectedInXml) {
    const struct {
        Arguments arguments;
        const char* errorText;
    } cases[] = {
        {{"-C"}, "Option -C needs a directory (use -C DIR or --directory=DIR)"},
        {{"-C", "", "P.Prf"}, "Option -C needs a directory (use -C DIR or --directory=DIR)"},
        {{"--directory=", "P.Prf"}, "Option -C needs a directory (use -C DIR or --directory=DIR)"},
        {{"--accept", "P.Prf"},
         "Option --accept needs --posture or --program (use --posture --accept or --program --accept)"},
        {{"--health", "--accept", "P.Prf"},
         "Option --accept needs --posture or --program (use --posture --accept or --program --accept)"},
        {{"--program", "P.Prf", "DB=20,"},
         "Option --program takes no block selection, but \"DB=20,\" was given (use --program PROFILE)"},
        {{"--health", "P.Prf", "x=1"},
         "Option --health takes no block selection, but \"x=1\" was given (use --health PROFILE)"},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, Action::Reject) << c.errorText;
        EXPECT_EQ(options.dialect, OutputDialect::Xml);
        EXPECT_EQ(options.errorText, c.errorText);
    }
    for (const char* seconds : {"0", "0.0", "-1", "", "x", "1e3", "1.", ".5", "1.2345", "86400.001", "1234567", " 5"}) {
        const CommandLineOptions options =
            ParseCommandLineOptions({"--dialect=statistic", std::string("--timeout=") + seconds, "P.Prf"});
        EXPECT_EQ(options.action, Action::Reject) << seconds;
        EXPECT_EQ(options.dialect, OutputDialect::Xml);
        EXPECT_EQ(options.errorText, std::string("Invalid time budget \"") + seconds +
                                         "\" (use --timeout=SECONDS, more than 0, such as 14 or 2.5)");
    }
}

TEST(CommandLineOptionsTest, RejectionIsAPluginLineWhenAnOptionAsksForOne) {
    struct Case {
        Arguments arguments;
        OutputDialect dialect;
    };
    const Case cases[] = {
        {{"--dialect=nagios", "--verbose", "P.Prf"}, OutputDialect::Nagios},
        {{"--verbose", "--dialect=nagios", "P.Prf"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "--dialect=csv"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "--timeout=0"}, OutputDialect::Nagios},
        {{"--accept", "-C", "/srv", "--dialect=nagios"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "-C"}, OutputDialect::Nagios},
        {{"--dialect=context", "--verbose"}, OutputDialect::Xml},
        // After the options the same text is a run argument.
        {{"--verbose", "P.Prf", "--dialect=nagios"}, OutputDialect::Xml},
        {{"--verbose", "--", "--dialect=nagios"}, OutputDialect::Xml},
        {{"--verbose", "-C", "--dialect=nagios"}, OutputDialect::Xml},
    };
    for (const Case& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, Action::Reject);
        EXPECT_EQ(options.dialect, c.dialect) << c.arguments[0] << " " << c.arguments[1];
    }
}

}  // namespace
}  // namespace vondrik
