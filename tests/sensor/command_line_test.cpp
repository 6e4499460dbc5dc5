/*
 * Feeds argument lists to the command line parser and to the helpers that turn a controller
 * address into an owner and a file stem, and compares what comes back. Most tests are tables with
 * one command line per row, run by a single loop. The parser's action says whether to run, show
 * help or the version, or reject; for a rejection the error text and its dialect are checked as
 * well. The arguments left after the options are what the block selection is read from. Error
 * texts are compared literally, in full or from their beginning, so a new wording has to be
 * changed here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checks/baseline_file.h"
#include "common/controller_address.h"
#include "run/block_selection.h"
#include "run/command_line_options.h"
#include "run/controller_options.h"
#include "run/run_sequence.h"

namespace vondrik {
namespace {

using Arguments = std::vector<std::string>;
using Action = CommandLineOptions::Action;

// The limit of five counts positions, not words that have text: in the row with "1" and "6" the
// "6" stands sixth and is dropped, although four of the places before it are empty. Empty
// arguments add no blank of their own. In the last row " a " is first trimmed to "a"; adding a
// blank and " b\t" gives "a  b\t", trimmed to "a  b". Trimming only once at the end would leave
// three blanks in the middle.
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

// Options stand anywhere before "--": one after the profile is taken as if
// written before it, and is no run argument.
TEST(CommandLineOptionsTest, OptionsAnywhereBeforeTheEnd) {
    struct Case {
        Arguments arguments;
        Action action;
        OutputDialect dialect;
        Arguments remaining;
    };
    // In a run the last dialect given wins. Words with a single "-" that are no known option, such
    // as -v or -x.Prf, stay arguments in their place. The "--" itself is removed, and --help after
    // it is plain text. Help leaves the arguments empty even when a profile came first, and an
    // empty command line is still a run, not a rejection.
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
        {{"P.Prf", "DB=20,", "-v", "# trial"}, Action::Run, OutputDialect::Xml, {"P.Prf", "DB=20,", "-v", "# trial"}},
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
    // The valid context dialect before the bad name does not carry over to the rejection, which
    // comes in XML. The message quotes only the value, csv, for a bad dialect, but the whole word
    // for an unknown option.
    const CommandLineOptions dialect = ParseCommandLineOptions({"--dialect=context", "--dialect=csv"});
    EXPECT_EQ(dialect.action, Action::Reject);
    EXPECT_EQ(dialect.dialect, OutputDialect::Xml);
    EXPECT_EQ(dialect.errorText, "Unknown output dialect \"csv\" (use xml, statistic, context, nagios or json)");

    const CommandLineOptions option = ParseCommandLineOptions({"--verbose", "P.Prf"});
    EXPECT_EQ(option.action, Action::Reject);
    EXPECT_EQ(option.errorText, "Unknown option \"--verbose\" (use --dialect=NAME, --help or --version)");
}

// A rejection is written in the plugin line or the JSON document when an
// option asks for one of them, wherever it stands; the plugin line wins.
TEST(CommandLineOptionsTest, RejectionIsGivenInTheDialectAskedFor) {
    // The rule differs from that of a run, where the last dialect wins: with nagios first and json
    // last, a rejection is still written as nagios. The dialect may also stand after the word that
    // causes the rejection, so the parser cannot settle it at the first error. A bad name such as
    // csv does not cancel an earlier json.
    const struct {
        Arguments arguments;
        OutputDialect dialect;
    } cases[] = {
        {{"--quiet", "--dialect=json", "P.Prf"}, OutputDialect::Json},
        {{"--dialect=json", "--dialect=csv"}, OutputDialect::Json},
        {{"--dialect=json", "--quiet", "--dialect=nagios"}, OutputDialect::Nagios},
        {{"--dialect=nagios", "--quiet", "--dialect=json"}, OutputDialect::Nagios},
        {{"--dialect=statistic", "--quiet"}, OutputDialect::Xml},
        // A value of -H or -C, or an argument after "--", asks for nothing.
        {{"-H", "--dialect=json", "--quiet"}, OutputDialect::Xml},
        {{"--quiet", "--", "--dialect=json"}, OutputDialect::Xml},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        // The failure text uses the first and last argument, so no row may have an empty argument
        // list.
        EXPECT_EQ(options.action, Action::Reject) << c.arguments.front();
        EXPECT_EQ(options.dialect, c.dialect) << c.arguments.front() << " " << c.arguments.back();
    }
}

// The check that was asked for, or none: two different check options, an
// unknown "--" word anywhere before "--" and a block selection given to a
// check that takes none are refused alike with and without a profile file.
TEST(CommandLineOptionsTest, OneCheckAndOnlyKnownOptions) {
    // The message names two conflicting checks in the order they were typed. Where the selection
    // is looked for depends on the address: with -H or --host the first argument can already be
    // one, otherwise it follows the profile. The advice at the end follows the same split, naming
    // -H HOST or PROFILE.
    const struct {
        Arguments arguments;
        const char* errorText;
    } cases[] = {
        {{"--posture", "--program", "P.Prf", "DB=20,"},
         "Options --posture and --program cannot be given together (use one of --posture, --program and --health)"},
        {{"--program", "--posture", "P.Prf", "DB=20,"},
         "Options --program and --posture cannot be given together (use one of --posture, --program and --health)"},
        {{"P.Prf", "DB=20,", "--health", "--posture"},
         "Options --health and --posture cannot be given together (use one of --posture, --program and --health)"},
        {{"-H", "10.0.0.5", "--posture", "DB=20,", "--program"},
         "Options --posture and --program cannot be given together (use one of --posture, --program and --health)"},
        {{"Press3.Prf", "DB=20,", "--postur"}, "Unknown option \"--postur\" (use --dialect=NAME, --help or --version)"},
        {{"-H", "10.0.0.5", "DB=20,", "--postur"},
         "Unknown option \"--postur\" (use --dialect=NAME, --help or --version)"},
        {{"P.Prf", "--verbose"}, "Unknown option \"--verbose\" (use --dialect=NAME, --help or --version)"},
        {{"--program", "P.Prf", "DB=20,"},
         "Option --program takes no block selection, but \"DB=20,\" was given (use --program PROFILE)"},
        {{"-H", "10.0.0.5", "--program", "DB=20,"},
         "Option --program takes no block selection, but \"DB=20,\" was given (use --program -H HOST)"},
        {{"--health", "--host=10.0.0.5", "FB=1,"},
         "Option --health takes no block selection, but \"FB=1,\" was given (use --health -H HOST)"},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(options.action, Action::Reject) << c.errorText;
        EXPECT_EQ(options.errorText, c.errorText);
    }
    // After "--" every word is an argument, and the same check twice is one.
    EXPECT_EQ(ParseCommandLineOptions({"P.Prf", "DB=20,", "--", "--postur"}).arguments,
              (Arguments{"P.Prf", "DB=20,", "--postur"}));
    EXPECT_EQ(ParseCommandLineOptions({"--posture", "P.Prf", "DB=20,", "--posture"}).action, Action::Run);
    EXPECT_EQ(ParseCommandLineOptions({"-H", "10.0.0.5", "--program"}).action, Action::Run);
    // With -H no profile is expected, so P.Prf stands where a selection could be. It has no "="
    // and passes, as does the trace text, whereas "DB=20," in the same place is refused.
    EXPECT_EQ(ParseCommandLineOptions({"-H", "10.0.0.5", "--program", "P.Prf", "# trial"}).action, Action::Run);
}

TEST(CommandLineOptionsTest, DirectoryTimeBudgetAndPosture) {
    // Options are spread on both sides of the profile and -C is given twice, so this one line
    // shows that position does not matter, that the later directory replaces the earlier one and
    // that only P.Prf is left as an argument. The budget of 2.5 seconds is kept as 2500
    // milliseconds.
    const CommandLineOptions all = ParseCommandLineOptions(
        {"--posture", "-C", "/srv/profiles", "--timeout=2.5", "--accept", "--dialect=context", "P.Prf", "-C", "x"});
    EXPECT_EQ(ParseCommandLineOptions({"P.Prf", "DB=20,", "--posture"}).check, CheckKind::Posture);
    EXPECT_EQ(all.action, Action::Run);
    EXPECT_EQ(all.directory, "x");  // the later one
    EXPECT_EQ(all.timeBudget, std::optional(std::chrono::milliseconds(2500)));
    EXPECT_EQ(all.check, CheckKind::Posture);
    EXPECT_EQ(ParseCommandLineOptions({"--program", "P.Prf"}).check, CheckKind::Program);
    // The bounds for connecting and for a request both start at three seconds, and the one option
    // --step-timeout sets them together: 0.25 becomes 250 milliseconds in each.
    const StepBounds defaults = ParseCommandLineOptions({"P.Prf"}).stepBounds;
    EXPECT_EQ(defaults.connect, std::chrono::milliseconds(3000));
    EXPECT_EQ(defaults.request, std::chrono::milliseconds(3000));
    const CommandLineOptions shortSteps = ParseCommandLineOptions({"--step-timeout=0.25", "P.Prf"});
    EXPECT_EQ(shortSteps.stepBounds.connect, std::chrono::milliseconds(250));
    EXPECT_EQ(shortSteps.stepBounds.request, std::chrono::milliseconds(250));
    // The refused values are zero, one millisecond above the limit of 3600 seconds, a text that is
    // no number, and nothing after the "=". The message repeats the value exactly as given, so the
    // empty one shows as two quotes with nothing between them.
    for (const char* seconds : {"0", "3600.001", "x", ""}) {
        const CommandLineOptions rejected =
            ParseCommandLineOptions({std::string("--step-timeout=") + seconds, "P.Prf"});
        EXPECT_EQ(rejected.action, Action::Reject) << seconds;
        EXPECT_EQ(rejected.errorText, std::string("Invalid step time bound \"") + seconds +
                                          "\" (use --step-timeout=SECONDS, more than 0 and at most 3600, such as 3 "
                                          "or 0.5)");
    }
    EXPECT_EQ(ParseCommandLineOptions({"--health", "P.Prf", "# trial"}).check, CheckKind::Health);
    EXPECT_EQ(ParseCommandLineOptions({"--posture", "P.Prf", "DB=20,", "--posture"}).check, CheckKind::Posture);
    EXPECT_TRUE(all.accept);
    EXPECT_EQ(all.dialect, OutputDialect::Context);
    EXPECT_EQ(all.arguments, (Arguments{"P.Prf"}));

    const CommandLineOptions none = ParseCommandLineOptions({"P.Prf"});
    EXPECT_EQ(none.directory, "");
    // Without --timeout the budget is absent, not zero, so code that uses it must ask whether
    // there is one before taking its value.
    EXPECT_EQ(none.timeBudget, std::nullopt);
    EXPECT_EQ(none.check, CheckKind::Flags);
    EXPECT_FALSE(none.accept);

    // The directory is passed on byte for byte: backslashes and letters outside ASCII come back
    // unchanged.
    EXPECT_EQ(ParseCommandLineOptions({"--directory=C:\\Überwachung", "P.Prf"}).directory, "C:\\Überwachung");
    const struct {
        const char* text;
        long milliseconds;
    } budgets[] = {{"14", 14000}, {"1", 1000}, {"0.5", 500}, {"2.25", 2250}, {"0.001", 1}, {"86400", 86400000}};
    // Seconds are kept as whole milliseconds, so 0.001 is the smallest step and becomes 1, while
    // 2.25 becomes 2250. If a text were refused, value_or would turn the missing budget into 0,
    // which matches no row, and the test would fail with the text shown instead of reading an
    // empty optional.
    for (const auto& b : budgets) {
        EXPECT_EQ(ParseCommandLineOptions({std::string("--timeout=") + b.text})
                      .timeBudget.value_or(std::chrono::milliseconds(0))
                      .count(),
                  b.milliseconds)
            << b.text;
    }
}

TEST(CommandLineOptionsTest, InvalidValuesAreRejectedInXml) {
    // An option left without its value is named in its long form even if the short one was typed:
    // -C at the end is reported as --directory. An empty value is a different error, worded with
    // -C in both spellings. --health and --health=events count as two different checks, so they
    // conflict like --posture and --program. --accept alone is refused because the flag check,
    // which runs by default, does not accept.
    const struct {
        Arguments arguments;
        const char* errorText;
    } cases[] = {
        {{"-C"}, "Option --directory needs a value (use --directory=DIR or -C DIR)"},
        {{"P.Prf", "-t"}, "Option --timeout needs a value (use --timeout=SECONDS or -t SECONDS)"},
        {{"--step-timeout"},
         "Option --step-timeout needs a value (use --step-timeout=SECONDS or --step-timeout SECONDS)"},
        {{"--help=all"}, "Option --help takes no value (use --help)"},
        {{"--health=lasting", "P.Prf"},
         "Unknown part of the health check \"lasting\" (use --health, --health=state or --health=events)"},
        {{"--health", "--health=events", "P.Prf"},
         "Options --health and --health=events cannot be given together (use one of --posture, --program and "
         "--health)"},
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
    // Besides zero and negative values, this refuses forms a general number parser would take: an
    // exponent, a point without digits on both sides, and a leading blank. 1.2345 has more
    // decimals than milliseconds can hold, and 86400.001 is one millisecond more than a day, while
    // 86400 itself is taken in the test above.
    for (const char* seconds : {"0", "0.0", "-1", "", "x", "1e3", "1.", ".5", "1.2345", "86400.001", "1234567", " 5"}) {
        const CommandLineOptions options =
            ParseCommandLineOptions({"--dialect=statistic", std::string("--timeout=") + seconds, "P.Prf"});
        EXPECT_EQ(options.action, Action::Reject) << seconds;
        // The statistic dialect was asked for and is valid, yet the rejection falls back to XML.
        EXPECT_EQ(options.dialect, OutputDialect::Xml);
        EXPECT_EQ(options.errorText, std::string("Invalid time budget \"") + seconds +
                                         "\" (use --timeout=SECONDS or -t SECONDS, more than 0, such as 14 or 2.5)");
    }
}

TEST(CommandLineOptionsTest, RejectionIsAPluginLineWhenAnOptionAsksForOne) {
    struct Case {
        Arguments arguments;
        OutputDialect dialect;
    };
    // The rows differ in when the error shows itself: at once for an unknown option, at the end of
    // the line for -C without a value, and only with the whole line read for --accept without a
    // check that allows it. In the last row -C takes the next word as its directory, so
    // "--dialect=nagios" is a value there and asks for nothing.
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
        // Prints the first two arguments, so each row needs at least two.
        EXPECT_EQ(options.dialect, c.dialect) << c.arguments[0] << " " << c.arguments[1];
    }
}

// One controller, one identity: every spelling of one address gives the
// same file stem and the same owner.
TEST(ControllerOptionsTest, OneIdentityPerController) {
    // Port 102 is left out of the owner and any other port stays in it. In a short IPv4 form the
    // last number fills the remaining bytes, so 10.1 is 10.0.0.1. IPv6 addresses are put in small
    // letters with the longest run of zeros shortened. The groups c000:201 are the bytes 192, 0, 2
    // and 1, hence ::ffff:192.0.2.1.
    const struct {
        const char* first;
        const char* second;
        const char* owner;
    } same[] = {
        {"127.0.0.1", "127.0.0.1:102", "127.0.0.1 rack 0 slot 2"},
        {"::1", "[::1]:102", "::1 rack 0 slot 2"},
        {"::1", "[::1]", "::1 rack 0 slot 2"},
        {"127.1", "127.0.0.1", "127.0.0.1 rack 0 slot 2"},
        {"10.1", "10.0.0.1:102", "10.0.0.1 rack 0 slot 2"},
        {"[0:0::0:1]:1102", "[::1]:1102", "[::1]:1102 rack 0 slot 2"},
        {"FE80:0:0:0:0:0:0:0001", "fe80::1", "fe80::1 rack 0 slot 2"},
        {"2001:db8:0:0:1:0:0:1", "[2001:DB8::1:0:0:1]", "2001:db8::1:0:0:1 rack 0 slot 2"},
        {"::ffff:192.0.2.1", "[0:0:0:0:0:ffff:c000:201]:102", "::ffff:192.0.2.1 rack 0 slot 2"},
        {"plc3.example:102", "plc3.example", "plc3.example rack 0 slot 2"},
    };
    for (const auto& c : same) {
        // Only checks that both spellings share one stem; the stems themselves are spelled out in
        // a later test.
        EXPECT_EQ(ControllerFileStem(c.first, 0, 2), ControllerFileStem(c.second, 0, 2)) << c.first;
        EXPECT_EQ(ControllerOwner(c.first, 0, 2), c.owner) << c.first;
        EXPECT_EQ(ControllerOwner(c.second, 0, 2), c.owner) << c.second;
    }
    // A kept file recorded with any spelling of the address serves the
    // controller: files recorded before the address had one form.
    for (const char* recorded : {"127.0.0.1:102 rack 0 slot 2", "127.1 rack 0 slot 2", "127.0.0.1 rack 0 slot 2"}) {
        // The recorded owner comes first and the current one second. Only the recorded one is
        // given in old spellings here, because ControllerOwner already returns the single form.
        EXPECT_TRUE(ServesOwner(std::string(recorded), ControllerOwner("127.0.0.1", 0, 2))) << recorded;
    }
    EXPECT_TRUE(ServesOwner(std::string("[::1]:102 rack 0 slot 2"), ControllerOwner("::1", 0, 2)));
    // Another port or another slot makes another controller even at the same address, and a file
    // recorded for a profile does not serve an address. Profile names, in contrast, match without
    // regard to upper and lower case.
    EXPECT_FALSE(ServesOwner(std::string("127.0.0.1:1102 rack 0 slot 2"), ControllerOwner("127.0.0.1", 0, 2)));
    EXPECT_FALSE(ServesOwner(std::string("127.0.0.1 rack 0 slot 3"), ControllerOwner("127.0.0.1", 0, 2)));
    EXPECT_FALSE(ServesOwner(std::string("Press3.Prf"), ControllerOwner("127.0.0.1", 0, 2)));
    EXPECT_TRUE(ServesOwner(std::string("press3.prf"), "Press3.Prf"));
}

// "-H" is checked before anything is looked up: digits and dots that are no
// IPv4 address, and colons that are neither an IPv6 address nor one in
// brackets before a port, are refused.
TEST(ControllerOptionsTest, AddressesThatCannotBeOneAreRefused) {
    // The rows may give only the beginning of the message, as the loop checks with starts_with. A
    // leading zero makes a number octal, so 09 fails on its 9. A second colon makes a text an IPv6
    // candidate, which is why plc:102:3 is reported as one and not as a host with a bad port. In
    // ::1:10102 the last group has five digits where four are the most allowed, so it cannot be an
    // address, and the message explains the brackets.
    const struct {
        const char* host;
        const char* errorText;
    } refused[] = {
        {"300.1.1.1",
         "Invalid controller address \"300.1.1.1\": no IPv4 address (four numbers from 0 to 255, such "
         "as 192.168.0.10)"},
        {"127.0.0.256", "Invalid controller address \"127.0.0.256\": no IPv4 address"},
        {"1.2.3.4.5", "Invalid controller address \"1.2.3.4.5\": no IPv4 address"},
        {"127..1", "Invalid controller address \"127..1\": no IPv4 address"},
        {"127.0.0.1.:102", "Invalid controller address \"127.0.0.1.:102\": no IPv4 address"},
        {"09.1.1.1", "Invalid controller address \"09.1.1.1\": no IPv4 address"},
        {"::1:10102",
         "Invalid controller address \"::1:10102\": no IPv6 address (an IPv6 address before a port goes "
         "in brackets, such as [::1]:1102; without brackets the whole text is the address)"},
        {"1:2:3:4:5:6:7:8:9", "Invalid controller address \"1:2:3:4:5:6:7:8:9\": no IPv6 address"},
        {"1::2::3", "Invalid controller address \"1::2::3\": no IPv6 address"},
        {"plc:102:3", "Invalid controller address \"plc:102:3\": no IPv6 address"},
        {"[plc3]:102", "Invalid controller address \"[plc3]:102\": no IPv6 address in the brackets"},
        {"[::1]x", "Invalid controller address \"[::1]x\" (use -H HOST"},
        {"10.0.0.5:0", "Invalid controller address \"10.0.0.5:0\" (use -H HOST"},
    };
    for (const auto& r : refused) {
        const CommandLineOptions options = ParseCommandLineOptions({"-H", r.host, "DB=20,"});
        EXPECT_EQ(options.action, Action::Reject) << r.host;
        EXPECT_TRUE(options.errorText.starts_with(r.errorText)) << options.errorText;
    }
    // The counterparts that must pass. ::1:1102 is accepted because 1102 fits into one group, so
    // it is read as an address and not as a port. A zone such as %eth0 may follow an IPv6 address
    // with or without brackets, and a short form such as 127.1 is a valid IPv4 address.
    for (const char* host : {"::1:1102", "::1", "fe80::1%eth0", "[fe80::1%eth0]:102", "127.1", "10.0.0.5:1102",
                             "plc-3.example", "2001:db8::192.0.2.1"}) {
        EXPECT_EQ(ParseCommandLineOptions({"-H", host, "DB=20,"}).action, Action::Run) << host;
    }
    EXPECT_EQ(ControllerOwner("::1:1102", 0, 2), "::1:1102 rack 0 slot 2");      // 0::1:1102, no port
    EXPECT_EQ(Ipv4Written("010.0.0.1"), std::optional<std::string>("8.0.0.1"));  // as the socket libraries read it
    // A single number is the whole 32-bit address: 2130706433 is 127 times 16777216 plus 1, which
    // is 127.0.0.1.
    EXPECT_EQ(Ipv4Written("2130706433"), std::optional<std::string>("127.0.0.1"));
    // Of several runs of zero groups the longest is shortened, here the three near the end and not
    // the two before them. In the next line both runs have two groups and the first one is taken.
    // A single zero group, as in the line after that, is written out.
    EXPECT_EQ(Ipv6Canonical("1:0:0:1:0:0:0:1"), std::optional<std::string>("1:0:0:1::1"));
    EXPECT_EQ(Ipv6Canonical("1:0:0:2:0:0:3:4"), std::optional<std::string>("1::2:0:0:3:4"));
    EXPECT_EQ(Ipv6Canonical("1:0:2:3:4:5:6:7"), std::optional<std::string>("1:0:2:3:4:5:6:7"));
    EXPECT_EQ(Ipv6Canonical("::"), std::optional<std::string>("::"));
}

// The block selection and the marker are read from the arguments, never
// from an option's value: an address with "=" in it selects nothing.
TEST(ControllerOptionsTest, SelectionIsReadFromTheArgumentsAlone) {
    // The flag says that the run has no profile, so the first argument is already the selection.
    // With false the profile is expected to come first and the arguments are simply joined.
    const BlockSelection withoutProfile = ParseBlockSelection(SelectionCommandLine(true, {"DB=20,"}));
    EXPECT_EQ(withoutProfile.type, "DB");
    EXPECT_EQ(withoutProfile.numberText, "20");
    EXPECT_EQ(withoutProfile.marker, "* DB.20:");
    EXPECT_EQ(withoutProfile.messageText, "DB=20,");
    EXPECT_EQ(SelectionCommandLine(false, {"Press3.Prf", "DB=20,"}), "Press3.Prf DB=20,");
    // No arguments at all give an empty type, not an error.
    EXPECT_EQ(ParseBlockSelection(SelectionCommandLine(true, {})).type, "");
}

// The files of a run without profile are named from address, rack and slot;
// ISO-on-TCP's port 102 named or not is the same controller.
TEST(ControllerOptionsTest, FileStemsFromAddressRackAndSlot) {
    // The stem is the address without port 102 and without brackets, followed by rack and slot.
    // Colons and slashes become "_": [::1]:1102 turns into "__1_1102", two for the "::" and one
    // before the port. Since slashes are replaced too, ../x/y gives a single file name and not a
    // path; its dots stay.
    EXPECT_EQ(ControllerFileStem("192.168.0.10", 0, 2), "192.168.0.10-r0-s2");
    EXPECT_EQ(ControllerFileStem("192.168.0.10:102", 0, 2), "192.168.0.10-r0-s2");
    EXPECT_EQ(ControllerFileStem("plc3.example:1102", 1, 3), "plc3.example_1102-r1-s3");
    EXPECT_EQ(ControllerFileStem("[::1]:1102", 0, 2), "__1_1102-r0-s2");
    EXPECT_EQ(ControllerFileStem("[::1]:102", 0, 2), "__1-r0-s2");
    EXPECT_EQ(ControllerFileStem("fe80::102", 0, 2), "fe80__102-r0-s2");  // a bare IPv6 address has no port
    EXPECT_EQ(ControllerFileStem("../x/y", 0, 2), ".._x_y-r0-s2");
    EXPECT_EQ(ControllerOwner("192.168.0.10", 0, 2), "192.168.0.10 rack 0 slot 2");
}

// "--timeout 5" is no budget: refused with the form it needs.
// The Monitoring Plugins' forms: every option with a value takes it after
// "=" or as the next argument, the short ones as the next argument; -t, -h,
// -V, -w and -c are options wherever they stand, and the value of an option
// is never the profile, whatever it looks like.
TEST(CommandLineOptionsTest, PluginOptionsInBothForms) {
    using std::chrono::milliseconds;
    // All spellings must give the same budget, 5000 milliseconds, and the 5 must not be left over
    // among the arguments, where it would be taken for the profile or the selection.
    for (const Arguments& arguments : {Arguments{"--timeout", "5", "P.Prf"}, Arguments{"--timeout=5", "P.Prf"},
                                       Arguments{"-t", "5", "P.Prf"}, Arguments{"P.Prf", "-t", "5"}}) {
        const CommandLineOptions options = ParseCommandLineOptions(arguments);
        EXPECT_EQ(options.action, Action::Run) << options.errorText;
        EXPECT_EQ(options.timeBudget, milliseconds(5000));
        EXPECT_EQ(options.arguments, Arguments{"P.Prf"});
    }
    EXPECT_EQ(ParseCommandLineOptions({"P.Prf", "DB=20,", "--dialect", "nagios"}).dialect, OutputDialect::Nagios);
    EXPECT_EQ(ParseCommandLineOptions({"--rack", "1", "-H", "10.0.0.5"}).controller.rack, 1);
    EXPECT_EQ(ParseCommandLineOptions({"--step-timeout", "0.5", "P.Prf"}).stepBounds.request, milliseconds(500));
    // A value that looks like an option or a profile is still the value.
    EXPECT_EQ(ParseCommandLineOptions({"-C", "-t", "P.Prf"}).directory, "-t");
    // The directory option takes P.Prf as its value although it looks like a profile, so Q.Prf is
    // the first argument.
    EXPECT_EQ(ParseCommandLineOptions({"--directory", "P.Prf", "Q.Prf"}).arguments, Arguments{"Q.Prf"});
    for (const Arguments& arguments : {Arguments{"-h"}, Arguments{"P.Prf", "DB=20,", "-h"}, Arguments{"--help"}}) {
        EXPECT_EQ(ParseCommandLineOptions(arguments).action, Action::Help);
    }
    // The word after -V is not its value, and neither it nor the profile keeps the version from
    // being shown.
    for (const Arguments& arguments : {Arguments{"-V"}, Arguments{"P.Prf", "-V", "trial"}}) {
        EXPECT_EQ(ParseCommandLineOptions(arguments).action, Action::Version);
    }
    // Other words with one "-" stay arguments (trace text), and after "--"
    // every word is one.
    EXPECT_EQ(ParseCommandLineOptions({"P.Prf", "DB=20,", "-x"}).arguments, (Arguments{"P.Prf", "DB=20,", "-x"}));
    EXPECT_EQ(ParseCommandLineOptions({"--", "-t", "5"}).arguments, (Arguments{"-t", "5"}));
    // A rejection in the plugin dialect when it is asked for in the blank form.
    EXPECT_EQ(ParseCommandLineOptions({"--dialect", "nagios", "--timeout", "0"}).dialect, OutputDialect::Nagios);
    // Here -C takes the word --dialect as its directory, which leaves nagios as an ordinary
    // argument. No dialect has been asked for, so the refused budget is reported in XML.
    EXPECT_EQ(ParseCommandLineOptions({"-C", "--dialect", "nagios", "--timeout=0"}).dialect, OutputDialect::Xml);
}

// -w and -c: a label the check reports with a threshold, and a range in the
// guidelines' form; everything else is refused with what to write instead.
TEST(CommandLineOptionsTest, ThresholdsForTheChecksLabels) {
    // Mixes the short form, the long form with "=" and options after the profile, and expects the
    // thresholds in the order typed. Each is split into label and range at the "=", and the range
    // gives back its text as written. "@1:" alarms inside the range, that is at one event or more;
    // the nagios dialect is chosen because it can express that.
    const CommandLineOptions options =
        ParseCommandLineOptions({"--health", "-w", "cycle_time_max=150", "P.Prf", "--critical=cycle_time_max=400", "-c",
                                 "new_error_events=@1:", "--dialect=nagios"});
    ASSERT_EQ(options.action, Action::Run) << options.errorText;
    EXPECT_EQ(options.arguments, Arguments{"P.Prf"});
    // The entries are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(options.thresholds.size(), 3u);
    EXPECT_EQ(options.thresholds[0].label, "cycle_time_max");
    EXPECT_FALSE(options.thresholds[0].critical);
    EXPECT_EQ(options.thresholds[0].range.Text(), "150");
    EXPECT_TRUE(options.thresholds[1].critical);
    EXPECT_EQ(options.thresholds[2].range.Text(), "@1:");
    // The two parts of the health check take different labels: the state part knows the minutes
    // since the restart, the events part the new error events. "60:" alarms below 60.
    EXPECT_EQ(ParseCommandLineOptions({"--health=state", "-w", "minutes_since_restart=60:", "P.Prf"}).action,
              Action::Run);
    EXPECT_EQ(ParseCommandLineOptions({"--health=events", "-c", "new_error_events=3", "P.Prf"}).action, Action::Run);

    // A label must belong to the check that was chosen, and the message lists the ones that do;
    // cpu_running is refused although --health is given. The text after -w is taken as the
    // threshold whatever it is, so "-w P.Prf" complains about P.Prf and not about a missing
    // profile. "@10:20" is a valid range but is refused here because these rows leave the dialect
    // at its default, XML; with nagios the same form is accepted above.
    const struct {
        Arguments arguments;
        const char* errorText;
    } refused[] = {
        {{"-w", "cycle_time_max=150", "P.Prf", "DB=20,"},
         "Label \"cycle_time_max\" of -w takes no threshold with the flag check (no label does)"},
        {{"--health=events", "-c", "cycle_time_max=150", "P.Prf"},
         "Label \"cycle_time_max\" of -c takes no threshold with --health=events (use one of "
         "new_diagnostic_events, new_error_events)"},
        {{"--health", "-c", "cpu_running=1:", "P.Prf"},
         "Label \"cpu_running\" of -c takes no threshold with --health (use one of cycle_time_max, cycle_time_min, "
         "fault_leds, minutes_since_restart, new_diagnostic_events, new_error_events)"},
        {{"--health", "-w", "cycle_time_max", "P.Prf"},
         "Invalid threshold \"cycle_time_max\" (use -w LABEL=RANGE, such as -w cycle_time_max=200)"},
        {{"--health", "-c", "=5", "P.Prf"},
         "Invalid threshold \"=5\" (use -c LABEL=RANGE, such as -c cycle_time_max=200)"},
        {{"--health", "-w", "cycle_time_max=fast", "P.Prf"},
         "Invalid range \"fast\" for cycle_time_max (use whole numbers in the range form 10, 10:, ~:10, 10:20 or "
         "@10:20)"},
        {{"--health", "-w", "cycle_time_max=@10:20", "P.Prf"},
         "The range \"@10:20\" of cycle_time_max alarms inside, which PRTG's limits cannot state (use a range "
         "without @)"},
        {{"--health", "-w", "P.Prf"},
         "Invalid threshold \"P.Prf\" (use -w LABEL=RANGE, such as -w cycle_time_max=200)"},
    };
    for (const auto& c : refused) {
        const CommandLineOptions refusal = ParseCommandLineOptions(c.arguments);
        EXPECT_EQ(refusal.action, Action::Reject) << c.errorText;
        EXPECT_EQ(refusal.errorText, c.errorText);
    }
}

// The controller on the command line: address, rack, slot, connection type,
// a LOGO!'s TSAPs; each value checked where it is given.
TEST(CommandLineOptionsTest, ControllerOptions) {
    const CommandLineOptions options = ParseCommandLineOptions(
        {"--dialect=nagios", "-H", "10.0.0.5", "--rack=1", "--slot=3", "--connection=OP", "DB=20,"});
    EXPECT_EQ(options.action, Action::Run);
    EXPECT_EQ(options.controller.host, "10.0.0.5");
    EXPECT_EQ(options.controller.rack, 1);
    EXPECT_EQ(options.controller.slot, 3);
    // The name OP is turned into the number 2, the form the controller settings hold.
    EXPECT_EQ(options.controller.connectionType, 2);
    EXPECT_EQ(options.arguments, (Arguments{"DB=20,"}));
    for (const char* host : {"plc3.example:1102", "[::1]:102", "::1", "192.168.0.10:65535", "[fe80::1]"}) {
        // The host is stored as typed, with brackets and port, even port 102. Bringing the
        // spellings to one form is left to the functions that build the owner and the file stem.
        EXPECT_EQ(ParseCommandLineOptions({std::string("--host=") + host}).controller.host, host);
    }
    const CommandLineOptions logo = ParseCommandLineOptions({"-H", "10.0.0.9", "--logo-tsaps=10.00,20.00"});
    // Stops the test if the pair is missing, since the next lines read through the optional. The
    // pair is split at the comma and both halves stay text.
    ASSERT_TRUE(logo.controller.logoTsaps);
    EXPECT_EQ(logo.controller.logoTsaps->first, "10.00");
    EXPECT_EQ(logo.controller.logoTsaps->second, "20.00");

    // Most rows sit just outside a limit: port 0 and 65536 around the valid ports, rack 8 after 7,
    // slot 32 after 31. "[::1]:" has a colon with no port behind it. Connection names count in
    // capitals only, so pg is refused, and the TSAPs need their points, as in 10.00,20.00.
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
        // Neither a profile nor a selection is given, and still the message is about the bad
        // value: it is reported ahead of anything else the command line lacks.
        const CommandLineOptions options = ParseCommandLineOptions({"--dialect=nagios", r.argument});
        EXPECT_EQ(options.action, Action::Reject) << r.argument;
        EXPECT_EQ(options.dialect, OutputDialect::Nagios);
        EXPECT_TRUE(options.errorText.starts_with(r.errorText)) << options.errorText;
    }
    EXPECT_EQ(ParseCommandLineOptions({"-H"}).action, Action::Reject);
}

}  // namespace
}  // namespace vondrik
