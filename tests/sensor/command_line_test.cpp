/*
 * Checks how argument lists become options and how they are joined into one command line, mostly
 * through tables of input and expected result. The parser splits a list into options, recognised
 * up to "--", and the remaining run arguments; joining works on the same kind of list. A bad
 * option or value gives the action Reject with an error text instead of a run, and the dialect
 * then falls back to XML unless nagios was asked for. Each row brings its own list, so none relies
 * on an earlier one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line_options.h"
#include "run/run_sequence.h"

namespace vondrik {
namespace {

using Arguments = std::vector<std::string>;
using Action = CommandLineOptions::Action;

// Only the first five arguments count, and an empty one uses up its place without adding a space:
// in "1", four empty ones and "6", the "6" is sixth and drops out.
TEST(JoinArgumentsTest, NonEmptyArgumentsOneToFive) {
    struct Case {
        Arguments arguments;
        std::string expected;
    };
    // The last row shows the order of work: " a " is trimmed to "a", then a space and " b\t" are
    // appended and the whole is trimmed again, which leaves two spaces inside "a  b".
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

// Options stand anywhere before "--": one after the profile is taken as if
// written before it, and is no run argument.
TEST(CommandLineOptionsTest, OptionsAnywhereBeforeTheEnd) {
    struct Case {
        Arguments arguments;
        Action action;
        OutputDialect dialect;
        Arguments remaining;
    };
    // Position decides what an unknown option is: "--verbose" after the profile stays as a run
    // argument, but before it the run is rejected. An unknown text with a single dash, "-x.Prf",
    // passes as a profile. Help and version leave no run arguments, even when a profile was given.
    const Case cases[] = {
        {{"Press3.Prf", "DB=20,"}, Action::Run, OutputDialect::Xml, {"Press3.Prf", "DB=20,"}},
        {{"--dialect=statistic", "P.Prf"}, Action::Run, OutputDialect::Statistic, {"P.Prf"}},
        {{"--dialect=context", "P.Prf"}, Action::Run, OutputDialect::Context, {"P.Prf"}},
        {{"--dialect=nagios", "P.Prf"}, Action::Run, OutputDialect::Nagios, {"P.Prf"}},
        {{"--dialect=context", "--dialect=xml", "P.Prf"}, Action::Run, OutputDialect::Xml, {"P.Prf"}},
        {{"P.Prf", "--dialect=context"}, Action::Run, OutputDialect::Context, {"P.Prf"}},
        {{"Press3.Prf", "DB=20,", "--dialect=nagios"}, Action::Run, OutputDialect::Nagios, {"Press3.Prf", "DB=20,"}},
        {{"Press3.Prf", "--dialect=nagios", "DB=20,", "# trial"},
         Action::Run,
         OutputDialect::Nagios,
         {"Press3.Prf", "DB=20,", "# trial"}},
        {{"P.Prf", "--verbose"}, Action::Run, OutputDialect::Xml, {"P.Prf", "--verbose"}},  // unknown: trace text
        {{"P.Prf", "--", "--dialect=nagios"}, Action::Run, OutputDialect::Xml, {"P.Prf", "--dialect=nagios"}},
        {{"--", "--help"}, Action::Run, OutputDialect::Xml, {"--help"}},
        {{"P.Prf", "--help"}, Action::Help, OutputDialect::Xml, {}},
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
    // The first option is valid and sets the context dialect, so the XML result shows that a
    // rejection discards a dialect already accepted.
    const CommandLineOptions dialect = ParseCommandLineOptions({"--dialect=context", "--dialect=csv"});
    EXPECT_EQ(dialect.action, Action::Reject);
    EXPECT_EQ(dialect.dialect, OutputDialect::Xml);
    EXPECT_EQ(dialect.errorText, "Unknown output dialect \"csv\" (use xml, statistic, context or nagios)");

    const CommandLineOptions option = ParseCommandLineOptions({"--verbose", "P.Prf"});
    EXPECT_EQ(option.action, Action::Reject);
    EXPECT_EQ(option.errorText, "Unknown option \"--verbose\" (use --dialect=NAME, --help or --version)");
}

TEST(CommandLineOptionsTest, DirectoryTimeBudgetAndPosture) {
    // Both forms of taking a value occur here: "-C" uses up the next argument, the others carry
    // theirs after "=". The second "-C" stands after the profile and still has to vanish from the
    // run arguments together with its "x".
    const CommandLineOptions all = ParseCommandLineOptions(
        {"--posture", "-C", "/srv/profiles", "--timeout=2.5", "--accept", "--dialect=context", "P.Prf", "-C", "x"});
    EXPECT_EQ(ParseCommandLineOptions({"P.Prf", "DB=20,", "--posture"}).check, CheckKind::Posture);
    EXPECT_EQ(all.action, Action::Run);
    EXPECT_EQ(all.directory, "x");  // the later one
    // Compared as an optional, so a budget that was not set fails the test instead of being read.
    EXPECT_EQ(all.timeBudget, std::optional(std::chrono::milliseconds(2500)));
    EXPECT_EQ(all.check, CheckKind::Posture);
    EXPECT_EQ(ParseCommandLineOptions({"--program", "P.Prf"}).check, CheckKind::Program);
    // The defaults are 3000 ms for connecting and for a request; --step-timeout replaces both with
    // one value, so 0.25 gives 250 ms twice.
    const StepBounds defaults = ParseCommandLineOptions({"P.Prf"}).stepBounds;
    EXPECT_EQ(defaults.connect, std::chrono::milliseconds(3000));
    EXPECT_EQ(defaults.request, std::chrono::milliseconds(3000));
    const CommandLineOptions shortSteps = ParseCommandLineOptions({"--step-timeout=0.25", "P.Prf"});
    EXPECT_EQ(shortSteps.stepBounds.connect, std::chrono::milliseconds(250));
    EXPECT_EQ(shortSteps.stepBounds.request, std::chrono::milliseconds(250));
    // The bound must lie above 0 and at most at 3600 s, so 3600.001 is refused for a single
    // millisecond. The error quotes the text as given, even when it is empty.
    for (const char* seconds : {"0", "3600.001", "x", ""}) {
        const CommandLineOptions rejected =
            ParseCommandLineOptions({std::string("--step-timeout=") + seconds, "P.Prf"});
        EXPECT_EQ(rejected.action, Action::Reject) << seconds;
        EXPECT_EQ(rejected.errorText, std::string("Invalid step time bound \"") + seconds +
                                          "\" (use --step-timeout=SECONDS, more than 0 and at most 3600, such as 3 "
                                          "or 0.5)");
    }
    // A "# trial" argument is no block selection, so --health accepts it, although it refuses
    // "x=1".
    EXPECT_EQ(ParseCommandLineOptions({"--health", "P.Prf", "# trial"}).check, CheckKind::Health);
    // With both options given the check is Posture, and "DB=20," is then allowed: the refusal of a
    // block selection follows the resulting check, not the mere presence of --health.
    EXPECT_EQ(ParseCommandLineOptions({"--health", "--posture", "P.Prf", "DB=20,"}).check, CheckKind::Posture);
    EXPECT_TRUE(all.accept);
    EXPECT_EQ(all.dialect, OutputDialect::Context);
    EXPECT_EQ(all.arguments, (Arguments{"P.Prf"}));

    // Without options the directory is empty and the time budget unset, not zero, so a caller can
    // tell "none given" from a value.
    const CommandLineOptions none = ParseCommandLineOptions({"P.Prf"});
    EXPECT_EQ(none.directory, "");
    EXPECT_EQ(none.timeBudget, std::nullopt);
    EXPECT_EQ(none.check, CheckKind::Flags);
    EXPECT_FALSE(none.accept);

    // Backslashes and non-ASCII bytes of the directory arrive unchanged.
    EXPECT_EQ(ParseCommandLineOptions({"--directory=C:\\Überwachung", "P.Prf"}).directory, "C:\\Überwachung");
    // Up to three decimals are read as milliseconds: "2.25" gives 2250 and "0.001" gives 1, the
    // smallest budget. 86400 s is still accepted; the test of invalid values refuses 86400.001.
    const struct {
        const char* text;
        long milliseconds;
    } budgets[] = {{"14", 14000}, {"1", 1000}, {"0.5", 500}, {"2.25", 2250}, {"0.001", 1}, {"86400", 86400000}};
    for (const auto& b : budgets) {
        // No row expects 0, so the fallback makes a missing budget show up as a wrong number.
        EXPECT_EQ(ParseCommandLineOptions({std::string("--timeout=") + b.text})
                      .timeBudget.value_or(std::chrono::milliseconds(0))
                      .count(),
                  b.milliseconds)
            << b.text;
    }
}

TEST(CommandLineOptionsTest, InvalidValuesAreRejectedInXml) {
    // An empty directory counts as a missing one, in both spellings, and gives the same text. The
    // rows with --accept and with a block selection hold options that are valid alone; only the
    // combination is refused.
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
    // Digits are needed on both sides of the point ("1." and ".5" fail) and at most three after it
    // ("1.2345" fails). Signs, exponents and leading spaces are refused too, and "0.0" is no more
    // a budget than "0".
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
    // A nagios request counts even when it follows the faulty option, so the search for it cannot
    // stop at the first error. In the last row it does not count, because "-C" takes the text as
    // its directory. A context request is never kept.
    const Case cases[] = {
        {{"--dialect=nagios", "--verbose", "P.Prf"}, OutputDialect::Nagios},
        {{"--verbose", "--dialect=nagios", "P.Prf"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "--dialect=csv"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "--timeout=0"}, OutputDialect::Nagios},
        {{"--accept", "-C", "/srv", "--dialect=nagios"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "-C"}, OutputDialect::Nagios},
        {{"--dialect=context", "--verbose"}, OutputDialect::Xml},
        {{"--verbose", "P.Prf", "--dialect=nagios"}, OutputDialect::Nagios},
        // After "--" the same text is a run argument.
        {{"--verbose", "--", "--dialect=nagios"}, OutputDialect::Xml},
        {{"--verbose", "-C", "--dialect=nagios"}, OutputDialect::Xml},
    };
    for (const Case& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, Action::Reject);
        // The first two arguments label a failure, so each row needs at least two.
        EXPECT_EQ(options.dialect, c.dialect) << c.arguments[0] << " " << c.arguments[1];
    }
}

// "--timeout 5" is no budget: refused with the form it needs.
TEST(CommandLineOptionsTest, ValueWithoutItsEqualsSignNamesTheForm) {
    // A known option without its "=" is rejected even after the profile, where an unknown one
    // would pass as trace text: see the row with "--dialect" behind "DB=20,".
    const struct {
        Arguments arguments;
        const char* errorText;
    } cases[] = {
        {{"--timeout", "5", "P.Prf"}, "Option --timeout needs its value after \"=\" (use --timeout=SECONDS)"},
        {{"P.Prf", "DB=20,", "--dialect", "nagios"},
         "Option --dialect needs its value after \"=\" (use --dialect=NAME)"},
        {{"--rack", "0"}, "Option --rack needs its value after \"=\" (use --rack=N)"},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, Action::Reject) << c.errorText;
        EXPECT_EQ(options.errorText, c.errorText);
    }
}

// The controller on the command line: address, rack, slot, connection type,
// a LOGO!'s TSAPs; each value checked where it is given.
TEST(CommandLineOptionsTest, ControllerOptions) {
    // With the controller given by -H no profile is needed: "DB=20," is the sole run argument
    // left. The connection type is stored as a number, 2 for OP.
    const CommandLineOptions options = ParseCommandLineOptions(
        {"--dialect=nagios", "-H", "10.0.0.5", "--rack=1", "--slot=3", "--connection=OP", "DB=20,"});
    EXPECT_EQ(options.action, Action::Run);
    EXPECT_EQ(options.controller.host, "10.0.0.5");
    EXPECT_EQ(options.controller.rack, 1);
    EXPECT_EQ(options.controller.slot, 3);
    EXPECT_EQ(options.controller.connectionType, 2);
    EXPECT_EQ(options.arguments, (Arguments{"DB=20,"}));
    // The host keeps its text whole, port and brackets included. "::1" shows that colons alone do
    // not make a port.
    for (const char* host : {"plc3.example:1102", "[::1]:102", "::1", "192.168.0.10:65535", "[fe80::1]"}) {
        EXPECT_EQ(ParseCommandLineOptions({std::string("--host=") + host}).controller.host, host);
    }
    const CommandLineOptions logo = ParseCommandLineOptions({"-H", "10.0.0.9", "--logo-tsaps=10.00,20.00"});
    // An assertion that ends the test, since the next lines dereference the optional pair.
    ASSERT_TRUE(logo.controller.logoTsaps);
    EXPECT_EQ(logo.controller.logoTsaps->first, "10.00");
    EXPECT_EQ(logo.controller.logoTsaps->second, "20.00");

    // The limits meet the accepted values: port 65535 passes above and 65536 fails here, and a
    // port of 0 or an empty one after the colon fails too. Connection names are case-sensitive, so
    // "pg" is refused though PG is valid.
    const struct {
        std::string argument;
        const char* errorText;
    } rejected[] = {
        {"--host=10.0.0.5:0", "Invalid controller address \"10.0.0.5:0\""},
        {"--host=10.0.0.5:65536", "Invalid controller address \"10.0.0.5:65536\""},
        {"--host=[::1]:", "Invalid controller address \"[::1]:\""},
        {"--host=", "Invalid controller address \"\""},
        {"--host=a b", "Invalid controller address \"a b\""},
        {"--rack=8", "Invalid rack \"8\" (use --rack=N, N from 0 to 7)"},
        {"--slot=32", "Invalid slot \"32\" (use --slot=N, N from 0 to 31)"},
        {"--slot=-1", "Invalid slot \"-1\" (use --slot=N, N from 0 to 31)"},
        {"--connection=pg", "Invalid connection type \"pg\" (use --connection=PG, OP or BASIC)"},
        {"--logo-tsaps=1000,2000", "Invalid LOGO! TSAPs \"1000,2000\""},
    };
    for (const auto& r : rejected) {
        // The dialect comes first and is nagios, so each rejection must keep it instead of falling
        // back to XML.
        const CommandLineOptions options = ParseCommandLineOptions({"--dialect=nagios", r.argument});
        EXPECT_EQ(options.action, Action::Reject) << r.argument;
        EXPECT_EQ(options.dialect, OutputDialect::Nagios);
        // Only the start is compared, because the address and TSAP rows do not spell out the rest
        // of the text.
        EXPECT_TRUE(options.errorText.starts_with(r.errorText)) << options.errorText;
    }
    // As the last argument, -H has no value to take.
    EXPECT_EQ(ParseCommandLineOptions({"-H"}).action, Action::Reject);
}

}  // namespace
}  // namespace vondrik
