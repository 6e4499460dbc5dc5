/*
 * Checks how a run's result becomes the one-line output of a Nagios plugin. The first tests take
 * the building blocks one at a time: quoting of labels, state names and exit codes, threshold
 * ranges, the cleaning of text and the line put together from them. The later ones drive a
 * ResultWriter through NagiosWritten, which makes the calls of a run, checks that nothing has been
 * printed yet and then finishes the run with a state. The last test makes sure that the other
 * dialects print no such line.
 */
#include "report/plugin_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "captured_output.h"
#include "report/result_document.h"

namespace vondrik {
namespace {

// A label in quotes has each inner quote doubled, so a single quote becomes four: two for itself
// and two around it. An empty label gets a pair of quotes, since the line needs something before
// the equals sign.
TEST(PluginLineTest, LabelIsQuotedWithInnerQuotesDoubled) {
    struct Case {
        std::string label, quoted;
    };
    const Case cases[] = {
        {"cpu_running", "cpu_running"},  // quotes only where the label needs them
        {"flag4_non_retain", "flag4_non_retain"},
        {"Flag No 1: (Write Protected)", "'Flag No 1: (Write Protected)'"},
        {"Tank's level", "'Tank''s level'"},
        {"'", "''''"},
        {"''x''", "'''''x'''''"},
        {"", "''"},
        {"a=b; c", "'a=b; c'"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuotedLabel(c.label), c.quoted) << c.label;
}

TEST(PluginLineTest, StateNamesAndExitCodes) {
    struct Case {
        PluginState state;
        std::string name;
        int exitCode;
    };
    const Case cases[] = {
        {PluginState::Ok, "OK", 0},
        {PluginState::Warning, "WARNING", 1},
        {PluginState::Critical, "CRITICAL", 2},
        {PluginState::Unknown, "UNKNOWN", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluginStateName(c.state), c.name);
        EXPECT_EQ(PluginExitCode(c.state), c.exitCode) << c.name;
    }
}

TEST(PluginLineTest, LineWithItemsInTheirOrder) {
    // After label and value an item holds minimum, maximum and critical range, but the line puts
    // the ranges first: value, warning, critical, minimum, maximum. The second item therefore ends
    // in 1;;0;0;1, where the first 0 is its critical range and the warning stays empty.
    const std::vector<PerfdataItem> items = {{"flag0", "0", "0", "1", ""}, {"It's set", "1", "0", "1", "0"}};
    EXPECT_EQ(PluginLine(PluginState::Ok, "(SPS) Press 3 - Block-Info: DB=20 / Recipe data", items),
              "VONDRIK OK - (SPS) Press 3 - Block-Info: DB=20 / Recipe data | "
              "flag0=0;;;0;1 'It''s set'=1;;0;0;1");
}

TEST(PluginLineTest, ThresholdRanges) {
    EXPECT_EQ(ThresholdRange(1, std::nullopt), "1:");  // alarm below 1
    EXPECT_EQ(ThresholdRange(std::nullopt, 0), "0");   // alarm above 0
    EXPECT_EQ(ThresholdRange(2, 5), "2:5");
    // With no limits the range is empty, which leaves its place between the semicolons empty too.
    EXPECT_EQ(ThresholdRange(std::nullopt, std::nullopt), "");
}

TEST(PluginLineTest, LineWithoutItemsHasNoBar) {
    EXPECT_EQ(PluginLine(PluginState::Unknown, "Error 1006: Profile /x/P.Prf missing...", {}),
              "VONDRIK UNKNOWN - Error 1006: Profile /x/P.Prf missing...");
}

TEST(PluginLineTest, TextCannotStartPerformanceDataOrCutTheLine) {
    struct Case {
        std::string text, safe;
    };
    // Each unwanted character gives one question mark, and spaces at the ends are dropped. The NUL
    // is added as a character because a literal would end there. Two literals are split after a
    // hex escape because the f that follows would otherwise be read as another hex digit.
    const Case cases[] = {
        {"  Press 3  ", "Press 3"},
        {"Press 3 | hall B", "Press 3 ? hall B"},
        {std::string("a\nb\rc\td") + '\0' + "e\x7F" + "f", "a?b?c?d?e?f"},
        // Bytes that are no UTF-8 are read as Windows-1252: the line is UTF-8.
        {"Tank A&B <1> \xE4", "Tank A&B <1> \xC3\xA4"},
        {"Pr\xC3\xBC"
         "fstand",
         "Pr\xC3\xBC"
         "fstand"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PluginText(c.text), c.safe) << c.text;
}

// The writer in the Nagios dialect: nothing on standard output until the
// run's end, then one line with the last text and every channel.
std::string NagiosWritten(const std::function<void(ResultWriter&)>& operations, PluginState state) {
    // The capture is made before the writer, which prints to its file. The state in the line is
    // the one passed to Finish, so a caller has to give the state that fits its operations.
    const test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Nagios, output.File());
    operations(writer);
    EXPECT_EQ(output.Text(), "") << "written before the run's end";
    writer.Finish(state, 0);
    return output.Text();
}

TEST(NagiosWriterTest, MeasuredRunGivesMessageAndChannels) {
    const auto run = [](ResultWriter& w) {
        w.WriteHeader();
        // The channels are given no limits; the 0 and 1 at the end of each item come from the
        // writer.
        for (int i = 0; i < 8; ++i) w.WriteChannel("Flag No " + std::to_string(i), i == 1 ? "1" : "0", "Set");
        // The space at the end checks the trimming: the line must have just one space before the
        // bar.
        w.WriteMessage("(SPS) Press 3 - Block-Info: DB=20 ");
        w.WriteFooter();
    };
    EXPECT_EQ(NagiosWritten(run, PluginState::Ok),
              "VONDRIK OK - (SPS) Press 3 - Block-Info: DB=20 | 'Flag No 0'=0;;;0;1 'Flag No 1'=1;;;0;1 "
              "'Flag No 2'=0;;;0;1 'Flag No 3'=0;;;0;1 'Flag No 4'=0;;;0;1 'Flag No 5'=0;;;0;1 "
              "'Flag No 6'=0;;;0;1 'Flag No 7'=0;;;0;1\n"
              "Flag No 0: 0\nFlag No 1: 1\nFlag No 2: 0\nFlag No 3: 0\nFlag No 4: 0\nFlag No 5: 0\nFlag No 6: 0\n"
              "Flag No 7: 0\n");
}

TEST(NagiosWriterTest, ErrorsGiveTheirText) {
    struct Case {
        const char* what;
        std::function<void(ResultWriter&)> run;
        std::string line;
    };
    // Three ways to report an error, with and without a header or footer around it. Each must end
    // as the text of the line, and with no channels there is no bar.
    const Case cases[] = {
        {"standalone error", [](ResultWriter& w) { w.WriteStandaloneError("Error 1006: Profile /b/X.Prf missing..."); },
         "VONDRIK UNKNOWN - Error 1006: Profile /b/X.Prf missing...\n"},
        {"error entry",
         [](ResultWriter& w) {
             w.WriteHeader();
             w.WriteErrorEntry("Unit Connection: SPS TCP : connection refused");
             w.WriteFooter();
         },
         "VONDRIK UNKNOWN - Unit Connection: SPS TCP : connection refused\n"},
        {"closing error",
         [](ResultWriter& w) {
             w.WriteHeader();
             w.WriteClosingError("Error 1007: Wrong Block-Type XX...");
         },
         "VONDRIK UNKNOWN - Error 1007: Wrong Block-Type XX...\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NagiosWritten(c.run, PluginState::Unknown), c.line) << c.what;
    }
}

TEST(NagiosWriterTest, OtherDialectsWriteNoPluginLine) {
    // Finish must stay silent here even for a critical state.
    for (const OutputDialect dialect : {OutputDialect::Xml, OutputDialect::Statistic, OutputDialect::Context}) {
        const test::CapturedOutput output;
        ResultWriter writer(dialect, output.File());
        writer.Finish(PluginState::Critical, 0);
        EXPECT_EQ(output.Text(), "");
    }
}

}  // namespace
}  // namespace vondrik
