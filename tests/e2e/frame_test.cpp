// The sensor frame as a monitor sees it: before any controller is reached,
// the run reports missing or incomplete profiles; with a complete profile it
// opens the document, and when no controller answers it reports that inside
// the document and closes it; it traces the test profile, and ends every
// failure with the documented output and exit code. The profiles point at a
// loopback port that is bound but never listened on, so connecting fails at
// once, on both attempts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "files.h"
#include "process.h"
#include "scratch_dir.h"
#include "sensor_command.h"
#include "sensor_fixture.h"

namespace vondrik {
namespace {

using Arguments = std::vector<std::string>;
using test::Dialect;

// The keys and the CRLF ends are what the sensor parses. SPS-Profile names Press3.Prf, and that
// name appears in the expected traces even when the run was started with Profiler.Prf. Changing a
// value here can change the expected trace too: "S7 - 300" comes back as "S7-300" in Banner.
std::string CompleteProfile(const std::string& address) {
    return "; Press 3, hall B\r\n"
           "IP-Addr....: " +
           address +
           "\r\n"
           "SPS-Rack...: 0\r\n"
           "SPS-Slot...: 2\r\n"
           "SPS-Type...: S7 - 300\r\n"
           "SPS-ConTyp.: P\r\n"
           "SPS-Profile: Press3.Prf\r\n"
           "Description: Press 3\r\n"
           "* DB.20: Recipe data\r\n";
}

// Rack and slot are present and only the address line is absent, so the profile is found and read
// but counts as incomplete: error 1007, not the 1006 of a missing one.
constexpr std::string_view kProfileWithoutAddress =
    "SPS-Rack...: 0\r\n"
    "SPS-Slot...: 2\r\n"
    "Description: Press 3\r\n";

// What the library reports for a port where nothing listens.
constexpr std::string_view kRefusedError = "SPS TCP : connection refused or host unreachable";

// The document joins the step name and the library's text with ": ", while UnreachableTrace shows
// the same text after "-->".
std::string UnreachableDocument(Dialect dialect) {
    return test::ErrorEntryDocument(dialect, "Unit Connection: " + std::string(kRefusedError));
}

// The text goes in as it stands, so a caller whose message holds &, < or > must pass it already
// escaped, as ErrorTextsAreEscapedOnlyInXml does.
std::string XmlErrorDocument(const std::string& text) {
    return "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>" + text + "</Text>\r\n\r\n</Prtg>\r\n";
}

// Everything the trace holds up to the first connection attempt. It is separate from
// UnreachableTrace because a run that dies on its first output leaves just these lines. The params
// are the arguments as the trace joins them, with single blanks. The version and date macros come
// from the build.
std::string Banner(const std::string& params, const std::string& address) {
    return "ZRN Vondrik Ver " VONDRIK_VERSION_TEXT " / " VONDRIK_BUILD_DATE_TEXT
           "\r\n"
           "ZRN Params: " +
           params +
           "\r\n"
           "ZRN IP=" +
           address +
           ",SPS=S7-300\r\n"
           "SPS Starting Connection...\r\n";
}

// Both attempts refused: the retry line, the error, the end.
std::string UnreachableTrace(const std::string& params, const std::string& address) {
    // The refusal text stands once although two attempts fail: the first failure shows only as the
    // retry line.
    return Banner(params, address) +
           "SPS Connection-Type: PG\r\n"
           "SPS Connection failed - Retry\r\n"
           "SPS Unit Connection --> " +
           std::string(kRefusedError) +
           "\r\n"
           "SPS Ending Connection...\r\n";
}

class FrameTest : public ::testing::Test {
protected:
    // The working directory is overwritten even if the caller set one, so a test that must start
    // elsewhere calls test::RunSensor itself. Other options, such as the user, the timeout or the
    // output file, pass through.
    test::ProcessResult Run(const Arguments& arguments, test::ProcessOptions options = {}) {
        options.workingDirectory = scratch_.Path();
        return test::RunSensor(sensor_, arguments, options);
    }

    void WriteFile(std::string_view name, std::string_view bytes) { test::WriteFileBytes(scratch_ / name, bytes); }

    // The path the sensor shows for name in its base directory.
    std::string PathOf(std::string_view name) const { return test::SensorPath(sensor_, scratch_.Path(), name); }
    std::string Address() const { return noController_.Address(); }
    bool TraceExists() const { return std::filesystem::exists(scratch_ / "Profiler.Trc"); }
    // Time stamps differ from run to run and are cut off before comparing. A line without one
    // yields no value, and the replacement text then equals no expected trace, so the comparison
    // fails and shows why.
    std::string StrippedTrace() const {
        return test::StripTraceTimes(test::ReadFileBytes(scratch_ / "Profiler.Trc"))
            .value_or("(trace line without time stamp)");
    }

    // An orderly end: exit code 0 and nothing on standard error.
    static void ExpectOrderly(const test::ProcessResult& result, const std::string& out) {
        // EXPECT rather than ASSERT, so a failing run reports exit code, error text and output
        // together. The output is compared byte for byte, line ends included.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, out);
    }

    // GoogleTest builds a new fixture for each test, so no profile or trace is carried over from
    // one test to the next.
    const test::SensorCommand sensor_ = test::SensorUnderTest(VONDRIK_BINARY);
    test::ScratchDir scratch_;
    // Must live as long as the test: it keeps the port bound, so no other process can start
    // listening on it while a run tries to connect.
    test::RefusingPort noController_;
};

TEST_F(FrameTest, MissingProfileInEachDialect) {
    const std::string text = "Error 1006: Profile " + PathOf("Press3.Prf") + " missing...";
    ExpectOrderly(Run({"Press3.Prf", "DB=20,"}), XmlErrorDocument(text));
    ExpectOrderly(Run({"--dialect=statistic", "Press3.Prf", "DB=20,"}), text + "\r\n");
    ExpectOrderly(Run({"--dialect=context", "Press3.Prf", "DB=20,"}), text + "\r\n");
    // Three runs have passed by now, and none may have left a trace or other file behind.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
}

// With no name to append, the path shown is the base directory itself, and the run reports it like
// a missing file instead of printing usage.
TEST_F(FrameTest, WithoutArgumentsTheProfilePathIsTheDirectory) {
    ExpectOrderly(Run({}), XmlErrorDocument("Error 1006: Profile " + PathOf("") + " missing..."));
}

// Something exists under the profile's name, but only a file will do: the run gives error 1006,
// not a read error.
TEST_F(FrameTest, DirectoryAtTheProfilePathIsAMissingProfile) {
    std::filesystem::create_directory(scratch_ / "Press3.Prf");
    ExpectOrderly(Run({"--dialect=context", "Press3.Prf"}),
                  "Error 1006: Profile " + PathOf("Press3.Prf") + " missing...\r\n");
}

// Profiler.Prf is the name that turns tracing on, yet the trace is created only once that profile
// is found. Compare IncompleteTestProfileLeavesAnEmptyTrace, where it exists and is merely
// unusable.
TEST_F(FrameTest, MissingTestProfileCreatesNoTrace) {
    ExpectOrderly(Run({"Profiler.Prf", "DB=20,"}),
                  XmlErrorDocument("Error 1006: Profile " + PathOf("Profiler.Prf") + " missing..."));
    EXPECT_FALSE(TraceExists());
}

TEST_F(FrameTest, ErrorTextsAreEscapedOnlyInXml) {
    const std::string name = "A&B<1>.Prf";
    // The name is escaped by hand before PathOf adds the directory, which works as long as the
    // directory's own path needs no escaping. The file is never created, so the name has to work
    // only as text.
    ExpectOrderly(Run({name}),
                  XmlErrorDocument("Error 1006: Profile " + PathOf("A&amp;B&lt;1&gt;.Prf") + " missing..."));
    ExpectOrderly(Run({"--dialect=statistic", name}), "Error 1006: Profile " + PathOf(name) + " missing...\r\n");
}

// A base directory whose name is not ASCII, the run started in it and sent
// there with -C: the profile is found, the trace written, and the path is
// shown in UTF-8 like every other text.
TEST_F(FrameTest, BaseDirectoryWithNonAsciiNameAndTheDirectoryOption) {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "be" of "berwachung" would be read as part of \x9C.
    const std::string folder =
        "\xC3\x9C"
        "berwachung";  // "Überwachung" in UTF-8
    const std::filesystem::path base = scratch_.Path() / std::filesystem::u8path(folder);
    std::filesystem::create_directory(base);
    test::WriteFileBytes(base / "Profiler.Prf", CompleteProfile(Address()));
    // All three starts must end in the same base directory: by the working directory alone, by the
    // short option with a separate value, and by the long option with an equals sign.
    const struct {
        Arguments options;
        std::filesystem::path workingDirectory;
    } starts[] = {
        {{}, base},
        {{"-C", folder}, scratch_.Path()},
        {{"--directory=" + folder}, scratch_.Path()},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.workingDirectory.string());
        // Otherwise the trace of the previous start could satisfy the comparison below even if
        // this run wrote none.
        std::filesystem::remove(base / "Profiler.Trc");
        Arguments arguments = start.options;
        arguments.insert(arguments.end(), {"Profiler.Prf", "DB=20,"});
        test::ProcessOptions options;
        options.workingDirectory = start.workingDirectory;
        ExpectOrderly(test::RunSensor(sensor_, arguments, options), UnreachableDocument(Dialect::Xml));
        EXPECT_EQ(test::StripTraceTimes(test::ReadFileBytes(base / "Profiler.Trc")),
                  UnreachableTrace("Press3.Prf DB=20,", Address()));
        // TraceExists looks in the scratch directory, the parent of base. For the two option
        // starts that is the working directory, so this shows that the trace follows the option.
        EXPECT_FALSE(TraceExists());

        // A second run from the same start, with a profile that does not exist, because only an
        // error text shows the path the sensor built.
        arguments = start.options;
        arguments.insert(arguments.end(), {"--dialect=context", "Press9.Prf"});
        ExpectOrderly(test::RunSensor(sensor_, arguments, options),
                      "Error 1006: Profile " + test::SensorPath(sensor_, base, "Press9.Prf") + " missing...\r\n");
    }
}

TEST_F(FrameTest, UnusableDirectoryOptionIsRejectedInXml) {
    WriteFile("Press3.Prf", CompleteProfile(Address()));
    // One directory that does not exist and one path that is a regular file. The second run asks
    // for the context dialect and still gets the Xml document.
    for (const Arguments& arguments : {Arguments{"-C", "Nowhere", "Press3.Prf", "DB=20,"},
                                       Arguments{"--dialect=context", "--directory=Press3.Prf", "Press3.Prf"}}) {
        const std::string directory = arguments[0] == "-C" ? "Nowhere" : "Press3.Prf";
        const test::ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // Only the fixed opening and the document's end are compared; the reason after the colon
        // is left open.
        const std::string opening =
            "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Directory \"" + directory + "\" given with -C cannot be used: ";
        EXPECT_EQ(result.out.substr(0, opening.size()), opening) << result.out;
        EXPECT_TRUE(result.out.ends_with("</Text>\r\n\r\n</Prtg>\r\n")) << result.out;
        EXPECT_FALSE(TraceExists());
    }
}

TEST_F(FrameTest, IncompleteProfile) {
    WriteFile("Press3.Prf", kProfileWithoutAddress);
    ExpectOrderly(Run({"Press3.Prf", "DB=20,"}), XmlErrorDocument("Error 1007: Profile Parameters invalid..."));
    ExpectOrderly(Run({"--dialect=context", "Press3.Prf", "DB=20,"}), "Error 1007: Profile Parameters invalid...\r\n");
    EXPECT_FALSE(TraceExists());
}

// The trace file is created before the profile's contents are judged, and nothing is written to it
// until they prove complete. Hence an empty file here, not a missing one.
TEST_F(FrameTest, IncompleteTestProfileLeavesAnEmptyTrace) {
    WriteFile("Profiler.Prf", kProfileWithoutAddress);
    ExpectOrderly(Run({"Profiler.Prf", "DB=20,"}), XmlErrorDocument("Error 1007: Profile Parameters invalid..."));
    EXPECT_EQ(test::ReadFileBytes(scratch_ / "Profiler.Trc"), "");
}

TEST_F(FrameTest, CompleteProfileOpensAndClosesTheDocumentInEachDialect) {
    WriteFile("Press3.Prf", CompleteProfile(Address()));
    for (const Dialect dialect : {Dialect::Xml, Dialect::Statistic, Dialect::Context}) {
        const test::ProcessResult result = Run({test::DialectOption(dialect), "Press3.Prf", "DB=20,"});
        ExpectOrderly(result, UnreachableDocument(dialect));
        // The retry waits 2000 ms before the second attempt.
        EXPECT_GE(result.wallTime.count(), 2000);
    }
    // The same profile text under a name other than Profiler.Prf is not traced.
    EXPECT_FALSE(TraceExists());
}

TEST_F(FrameTest, TestProfileTracesTheRunAndReplacesAnOldTrace) {
    WriteFile("Profiler.Prf", CompleteProfile(Address()));
    WriteFile("Profiler.Trc", "an earlier run\r\n");
    // "#" and the word after it do not show up in the traced parameters, which end at "DB=20,".
    ExpectOrderly(Run({"Profiler.Prf", "DB=20,", "#", "note"}), UnreachableDocument(Dialect::Xml));
    EXPECT_EQ(StrippedTrace(), UnreachableTrace("Press3.Prf DB=20,", Address()));
}

// An option after the profile is taken as the option and is none of the five
// arguments; an unknown one there is an argument, shown in the trace.
TEST_F(FrameTest, OnlyFiveArgumentsCountAndOptionsStandAnywhere) {
    WriteFile("Profiler.Prf", CompleteProfile(Address()));
    ExpectOrderly(Run({"Profiler.Prf", "--dialect=context", "", "3", "-verbose", "5", "6"}),
                  UnreachableDocument(Dialect::Context));
    EXPECT_EQ(StrippedTrace(),
              // Argument 2 is empty but still one of the five.
              UnreachableTrace("Press3.Prf 3 -verbose 5", Address()));
}

TEST_F(FrameTest, FailedTraceStartInEveryDialect) {
    WriteFile("Profiler.Prf", CompleteProfile(Address()));
    std::filesystem::create_directory(scratch_ / "Profiler.Trc");
    for (const char* dialect : {"--dialect=xml", "--dialect=statistic", "--dialect=context"}) {
        const test::ProcessResult result = Run({dialect, "Profiler.Prf", "DB=20,"});
        ExpectOrderly(result, "* Trace-File failed...\r\n");
        EXPECT_GE(result.wallTime.count(), 1000);
    }
}

// Unlike the errors above, a rack or slot that is no number produces no document: the report goes
// to standard error and the exit code is 1. Trailing characters count as well, so "5x" and even "0
// " with one blank are refused.
TEST_F(FrameTest, ConversionFailureEndsWithExitCodeOne) {
    const struct {
        const char* rack;
        const char* slot;
        const char* report;
    } cases[] = {
        {"5x", "2",
         "vondrik: rack '5x' in Profiler.Prf is not a valid integer value (the profile line \"SPS-Rack...: \" "
         "needs a number, such as 0, and nothing after it)\r\n"},
        {"0 ", "2",
         "vondrik: rack '0 ' in Profiler.Prf is not a valid integer value (the profile line \"SPS-Rack...: \" "
         "needs a number, such as 0, and nothing after it)\r\n"},
        {"0", "two",
         "vondrik: slot 'two' in Profiler.Prf is not a valid integer value (the profile line \"SPS-Slot...: \" "
         "needs a number, such as 2, and nothing after it)\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile("Profiler.Prf",
                  "IP-Addr....: " + Address() + "\r\nSPS-Rack...: " + c.rack + "\r\nSPS-Slot...: " + c.slot + "\r\n");
        const test::ProcessResult result = Run({"Profiler.Prf", "DB=20,"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.report);
        EXPECT_EQ(test::ReadFileBytes(scratch_ / "Profiler.Trc"), "");
    }
}

TEST_F(FrameTest, FailedOutputKeepsTheTraceWrittenBeforeIt) {
    WriteFile("Profiler.Prf", CompleteProfile(Address()));
    test::ProcessOptions toFullDisk;
    // Every write to /dev/full fails as if the disk were full, so the run meets the error at its
    // first real output.
    toFullDisk.stdoutFile = "/dev/full";
    const test::ProcessResult result = Run({"Profiler.Prf", "DB=20,"}, toFullDisk);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vondrik: cannot write to standard output: No space left on device\r\n");
    // The trace stops at the starting line, with neither a connection type nor an ending line: the
    // document's opening is written out before the first connection attempt, and its failure ends
    // the run there.
    EXPECT_EQ(StrippedTrace(), Banner("Press3.Prf DB=20,", Address()));
}

TEST_F(FrameTest, ClosedOutputIsAFailure) {
    WriteFile("Press3.Prf", CompleteProfile(Address()));
    test::ProcessOptions closed;
    // Here the descriptor itself is missing, so the system reports a bad descriptor rather than a
    // full device.
    closed.closeStdout = true;
    const test::ProcessResult result = Run({"Press3.Prf", "DB=20,"}, closed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vondrik: cannot write to standard output: Bad file descriptor\r\n");
}

TEST_F(FrameTest, ProfileThatCannotBeReadEndsWithExitCodeOne) {
    if (sensor_.windows && geteuid() == 0) {
        GTEST_SKIP() << "root reads every file, and Wine cannot run as another user with this Wine prefix";
    }
    WriteFile("Profiler.Prf", CompleteProfile(Address()));
    ASSERT_EQ(chmod((scratch_ / "Profiler.Prf").c_str(), 0), 0);
    test::ProcessOptions options;
    if (geteuid() == 0) {
        // Root reads every file; an ordinary user cannot read this one.
        constexpr unsigned kNobody = 65534;
        options.userAndGroupId = kNobody;
        // The child, now an ordinary user, must still enter the scratch directory and create its
        // trace there.
        std::filesystem::permissions(scratch_.Path(), std::filesystem::perms::all);
    }
    const test::ProcessResult result = Run({"Profiler.Prf", "DB=20,"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vondrik: cannot read the profile " + PathOf("Profiler.Prf") + ": Permission denied\r\n");
    // The trace is created before the profile is opened for reading, so it exists and is empty.
    EXPECT_EQ(test::ReadFileBytes(scratch_ / "Profiler.Trc"), "");
}

// The budget bounds the profile's reading too: a profile of gigabytes (a
// sparse file of 4 GB) is not read to its end.
TEST_F(FrameTest, ProfileOfGigabytesEndsWithinTheTimeBudget) {
    WriteFile("Press3.Prf", CompleteProfile(Address()));
    // The valid text stays at the front and the rest reads as zero bytes, so only the budget can
    // stop the run. The cast matters: 4 << 30 does not fit into a 32-bit int.
    std::filesystem::resize_file(scratch_ / "Press3.Prf", std::uintmax_t{4} << 30);
    test::ProcessOptions options;
    // A backstop far above the one-second budget: a sensor that ignores its budget is stopped and
    // fails the test instead of holding it up.
    options.timeout = std::chrono::milliseconds(30000);
    const test::ProcessResult result = Run({"--timeout=1", "Press3.Prf", "DB=20,"}, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vondrik: cannot read the profile " + PathOf("Press3.Prf") + ": the run's time budget ran out\r\n");
    // Generous slack: this checks that the run stops, not how fast.
    const std::chrono::milliseconds slack(sensor_.windows ? 7000 : 2000);
    EXPECT_LE(result.wallTime, std::chrono::milliseconds(1000) + slack) << result.wallTime.count() << " ms";
}

// A working directory removed before the run: the base directory cannot be
// told, so there is no profile path and no document.
TEST_F(FrameTest, VanishedWorkingDirectoryEndsWithExitCodeOne) {
    if (sensor_.windows) GTEST_SKIP() << "a removed working directory is a POSIX case";
    const std::filesystem::path gone = scratch_ / "gone";
    std::filesystem::create_directory(gone);
    // The shell enters the directory, removes it and becomes the sensor there.
    Arguments arguments{"-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"", "sh", gone.string(),
                        sensor_.program.string()};
    // The sensor's own leading arguments must stand between the program and the test's arguments,
    // since RunProcess, unlike RunSensor, is not given the sensor command.
    arguments.insert(arguments.end(), sensor_.leadingArguments.begin(), sensor_.leadingArguments.end());
    arguments.insert(arguments.end(), {"Press3.Prf", "DB=20,"});
    const test::ProcessResult result = test::RunProcess("/bin/sh", arguments);
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vondrik: cannot determine the current directory: No such file or directory\r\n");
}

TEST_F(FrameTest, UnknownDialectOrOption) {
    ExpectOrderly(Run({"--dialect=csv", "Press3.Prf"}),
                  XmlErrorDocument("Unknown output dialect \"csv\" (use xml, statistic, context, nagios or json)"));
    ExpectOrderly(Run({"--dialect=context", "--quiet", "Press3.Prf"}),
                  XmlErrorDocument("Unknown option \"--quiet\" (use --dialect=NAME, --help or --version)"));
}

TEST_F(FrameTest, VersionAndHelp) {
    const std::string version = "Vondrik " VONDRIK_VERSION_TEXT " (" VONDRIK_BUILD_DATE_TEXT ")\r\n";
    ExpectOrderly(Run({"--version", "Press3.Prf"}), version);
    // The plugin's short forms, also after the profile.
    ExpectOrderly(Run({"-V"}), version);
    ExpectOrderly(Run({"Press3.Prf", "DB=20,", "-V"}), version);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"Press3.Prf", "-h"}, {"--dialect=nagios", "-h"}}) {
        const test::ProcessResult help = Run(arguments);
        EXPECT_EQ(help.exitCode, 0);
        // The Monitoring Plugins' sections, in their order.
        EXPECT_TRUE(help.out.starts_with(version)) << help.out;
        std::size_t at = 0;
        for (const char* section :
             {"\r\nUsage: vondrik [OPTIONS] PROFILE BLOCK", "\r\nOptions ", "\r\n  -h, --help", "\r\n  -V, --version",
              "\r\n  -t SECONDS, --timeout=SECONDS", "\r\n  -w LABEL=RANGE, --warning=LABEL=RANGE",
              "\r\n  -c LABEL=RANGE, --critical=LABEL=RANGE", "\r\nThresholds ", "\r\nTime budget "}) {
            const std::size_t found = help.out.find(section, at);
            EXPECT_NE(found, std::string::npos) << section;
            if (found != std::string::npos) at = found;
        }
        EXPECT_TRUE(help.out.ends_with(".Trc in the current directory.\r\n")) << help.out;
        // Run as a check (Checkmk's MRPE runs whatever its line names), the
        // text holds nothing a monitor takes for performance data.
        EXPECT_EQ(help.out.find('|'), std::string::npos) << help.out;
        EXPECT_EQ(test::MrpeProblems(help.out), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
}

}  // namespace
}  // namespace vondrik
