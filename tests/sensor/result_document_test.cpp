/*
 * Compares the exact bytes a ResultWriter sends to a stream, in its Xml, Statistic, Context and
 * Nagios dialects, with literal texts. Most tests wrap one or more writer calls in a lambda, which
 * Written runs on a new writer over a captured stream; ExpectInEveryDialect repeats that for Xml,
 * Statistic and Context. Nagios tests drive a writer by hand, because its first line needs the
 * state given to Finish and the reasons gathered before it. Tests of what a writer remembers, such
 * as channel count, error flag and broken limits, also keep the writer to question it afterwards.
 * The helpers behind the texts, among them ChannelKey, XmlEscaped, LineSafe and AlarmRange, are
 * tested directly.
 */
#include "report/result_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "captured_output.h"
#include "common/uncaught_failure.h"
#include "files.h"
#include "report/line_dialect.h"
#include "report/xml_writer.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// Runs one writer operation in a dialect and returns the bytes it wrote.
std::string Written(OutputDialect dialect, const std::function<void(ResultWriter&)>& operation) {
    const test::CapturedOutput output;
    ResultWriter writer(dialect, output.File());
    operation(writer);
    // Channels, error entries and messages may still wait in the stream's buffer when the
    // operation returns, as no footer has sent them out. The expectations below rely on Text() to
    // include those bytes as well.
    return output.Text();
}

// Runs the operation three times, each time on a new writer, so it must give the same result when
// repeated and must not lean on state left by an earlier run. Nagios is not among the three; its
// tests call Finish. The streamed dialect name tells which of the three comparisons failed.
void ExpectInEveryDialect(const std::function<void(ResultWriter&)>& operation, const std::string& xml,
                          const std::string& statistic, const std::string& context) {
    EXPECT_EQ(Written(OutputDialect::Xml, operation), xml) << "Xml";
    EXPECT_EQ(Written(OutputDialect::Statistic, operation), statistic) << "Statistic";
    EXPECT_EQ(Written(OutputDialect::Context, operation), context) << "Context";
}

// In Xml a standalone error is a whole document with its own opening and closing Prtg element. The
// line dialects write the bare text without the "# Error: " prefix of an error entry, and here the
// surrounding spaces stay, whereas error entries and messages are trimmed in all three dialects.
TEST(ResultWriterTest, StandaloneErrorIsTrimmedOnlyInXml) {
    const auto operation = [](ResultWriter& w) { w.WriteStandaloneError("  Error 1006: x  "); };
    ExpectInEveryDialect(operation, "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: x</Text>\r\n\r\n</Prtg>\r\n",
                         "  Error 1006: x  \r\n", "  Error 1006: x  \r\n");
}

// The line dialects have no opening element, so a header leaves their output empty.
TEST(ResultWriterTest, HeaderOnlyInXml) {
    ExpectInEveryDialect([](ResultWriter& w) { w.WriteHeader(); }, "\r\n<Prtg>\r\n", "", "");
}

// The line dialects use the name twice: as a key with the unsafe characters replaced, and
// unchanged in the readable label. In "0: (No" the colon, the space and the bracket each become
// one underscore, which gives the three in "Flag_No_0___No_Info_".
TEST(ResultWriterTest, ChannelWithUnit) {
    const auto operation = [](ResultWriter& w) { w.WriteChannel("Flag No 0: (No Info)", "1", "Set"); };
    ExpectInEveryDialect(operation,
                         "\r\n<Result><Channel>Flag No 0: (No Info)</Channel>\r\n"
                         "<Unit>Custom</Unit>\r\n<CustomUnit>Set</CustomUnit>\r\n"
                         "<Value>1</Value></Result>\r\n",
                         "Message.Flag_No_0___No_Info_: Flag No 0: (No Info) (Set)\r\n"
                         "Statistic.Flag_No_0___No_Info_: 1\r\n\r\n",
                         "ConText.Flag_No_0___No_Info_ 1, <Flag No 0: (No Info) (Set)>\r\n");
}

// An empty unit drops both the Unit and the CustomUnit element in Xml, while the line dialects
// show "#" in the brackets where the unit would stand.
TEST(ResultWriterTest, ChannelWithoutUnit) {
    const auto operation = [](ResultWriter& w) { w.WriteChannel("Level", "0", ""); };
    ExpectInEveryDialect(operation, "\r\n<Result><Channel>Level</Channel>\r\n<Value>0</Value></Result>\r\n",
                         "Message.Level: Level (#)\r\nStatistic.Level: 0\r\n\r\n", "ConText.Level 0, <Level (#)>\r\n");
}

// A minimum becomes LimitMinError and a maximum LimitMaxError, each after LimitMode. The error
// message is escaped like other inserted text, and an empty one leaves out its element, as the
// second channel shows. Both values break their limits (0 is below 1, 1 is above 0), yet the
// Statistic and Context lines look like those of channels without limits.
TEST(ResultWriterTest, ChannelWithLimitsOnlyXmlWritesThem) {
    const auto both = [](ResultWriter& w) {
        w.WriteChannel("CPU Running", "0", "Set", ChannelLimits{1, std::nullopt, "CPU not <RUN>", ""});
        w.WriteChannel("Program Changed", "1", "", ChannelLimits{std::nullopt, 0, "", ""});
    };
    ExpectInEveryDialect(both,
                         "\r\n<Result><Channel>CPU Running</Channel>\r\n"
                         "<Unit>Custom</Unit>\r\n<CustomUnit>Set</CustomUnit>\r\n"
                         "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n"
                         "<LimitErrorMsg>CPU not &lt;RUN&gt;</LimitErrorMsg>\r\n"
                         "<Value>0</Value></Result>\r\n"
                         "\r\n<Result><Channel>Program Changed</Channel>\r\n"
                         "<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n"
                         "<Value>1</Value></Result>\r\n",
                         "Message.CPU_Running: CPU Running (Set)\r\nStatistic.CPU_Running: 0\r\n\r\n"
                         "Message.Program_Changed: Program Changed (#)\r\nStatistic.Program_Changed: 1\r\n\r\n",
                         "ConText.CPU_Running 0, <CPU Running (Set)>\r\n"
                         "ConText.Program_Changed 1, <Program Changed (#)>\r\n");
    // Without any limit the channel is the plain one, and it counts once.
    const test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Xml, output.File());
    // A limits object with nothing set must not bring in LimitMode either; the output equals that
    // of the call without limits.
    writer.WriteChannel("Level", "0", "", ChannelLimits{});
    EXPECT_EQ(output.Text(), "\r\n<Result><Channel>Level</Channel>\r\n<Value>0</Value></Result>\r\n");
    EXPECT_EQ(writer.ChannelCount(), 1);
}

// A limit itself is still within bounds: with a minimum of 1 the value 0 breaks it and 1 does not,
// with a maximum of 0 the value 1 breaks it and 0 does not. Without limits even -100 breaks
// nothing.
TEST(ChannelLimitsTest, BrokenOnlyBeyondTheLimit) {
    const ChannelLimits belowOne{1, std::nullopt, "", ""};
    EXPECT_TRUE(belowOne.BrokenBy(0));
    EXPECT_FALSE(belowOne.BrokenBy(1));
    const ChannelLimits aboveZero{std::nullopt, 0, "", ""};
    EXPECT_FALSE(aboveZero.BrokenBy(0));
    EXPECT_TRUE(aboveZero.BrokenBy(1));
    EXPECT_FALSE(ChannelLimits{}.BrokenBy(-100));
}

// An error entry stands inside a document, so unlike a standalone error it writes no Prtg element.
// Its text is trimmed in all three dialects before the line dialects put "# Error: " in front.
TEST(ResultWriterTest, ErrorEntry) {
    const auto operation = [](ResultWriter& w) { w.WriteErrorEntry(" Unit Connection: SPS x "); };
    ExpectInEveryDialect(operation, "<Error>1</Error>\r\n<Text>Unit Connection: SPS x</Text>\r\n\r\n",
                         "# Error: Unit Connection: SPS x\r\n", "# Error: Unit Connection: SPS x\r\n");
}

// In Xml the closing error writes the end tag itself and so takes the place of the footer; a
// footer after it would close the document twice. In the line dialects it reads the same as an
// error entry.
TEST(ResultWriterTest, ClosingError) {
    const auto operation = [](ResultWriter& w) { w.WriteClosingError("Error 1007: Wrong Block-Type XX..."); };
    ExpectInEveryDialect(
        operation, "<Error>1</Error>\r\n<Text>Error 1007: Wrong Block-Type XX...</Text>\r\n\r\n</Prtg>\r\n",
        "# Error: Error 1007: Wrong Block-Type XX...\r\n", "# Error: Error 1007: Wrong Block-Type XX...\r\n");
}

TEST(ResultWriterTest, Message) {
    const auto operation = [](ResultWriter& w) { w.WriteMessage("(SPS) Press 3 - Block-Info: "); };
    ExpectInEveryDialect(operation, "\r\n<Text>(SPS) Press 3 - Block-Info:</Text>\r\n",
                         "# (SPS) Press 3 - Block-Info:\r\n", "# (SPS) Press 3 - Block-Info:\r\n");
}

// Text that trims to nothing is still written: Xml keeps an empty Text element, and the line
// dialects keep the "# " prefix, whose space stays because trimming touches only the inserted
// text.
TEST(ResultWriterTest, TextEmptyAfterTrimStillWritesItsLine) {
    ExpectInEveryDialect([](ResultWriter& w) { w.WriteMessage("   "); }, "\r\n<Text></Text>\r\n", "# \r\n", "# \r\n");
}

TEST(ResultWriterTest, Footer) {
    ExpectInEveryDialect([](ResultWriter& w) { w.WriteFooter(); }, "\r\n</Prtg>\r\n\r\n", "\r\n", "\r\n");
}

// The operations that begin or end a document or stand alone send everything
// written so far out of the stream's buffer before they return, even with a
// buffer that could hold the whole document: the header before the run talks
// to the controller (a standard output that cannot be written to ends the run
// there), the rest of the document with the footer or the closing error (a
// monitor that kills the process later loses nothing of it). The error
// entries, channels and message in between wait in the buffer, so that a full
// run writes its document in two write calls.
TEST(ResultWriterTest, DocumentGoesOutWhenItBeginsAndWhenItEnds) {
    // sendsOut says whether everything written up to and including this operation must be in the
    // file when it returns.
    struct Step {
        std::function<void(ResultWriter&)> operation;
        bool sendsOut;
    };
    // The order matters, since the steps share one writer and one file. The error entry after the
    // footer gives the closing error something waiting to send out; otherwise that step would show
    // only that its own bytes arrive.
    const std::vector<Step> steps = {
        {[](ResultWriter& w) { w.WriteHeader(); }, true},
        {[](ResultWriter& w) { w.WriteChannel("Flag No 0: (No Info)", "1", "Set"); }, false},
        {[](ResultWriter& w) {
             w.WriteChannel("Level", "0", "", ChannelLimits{1, std::nullopt, "low", ""});
         },
         false},
        {[](ResultWriter& w) { w.WriteErrorEntry("Unit Connection: SPS x"); }, false},
        {[](ResultWriter& w) { w.WriteMessage("Press 3"); }, false},
        {[](ResultWriter& w) { w.WriteFooter(); }, true},
        {[](ResultWriter& w) { w.WriteErrorEntry("Unit Connection: SPS y"); }, false},
        {[](ResultWriter& w) { w.WriteClosingError("Error 1007: y"); }, true},
        {[](ResultWriter& w) { w.WriteBareLine("* Trace-File failed..."); }, true},
        {[](ResultWriter& w) { w.WriteStandaloneError("Error 1006: x"); }, true},
    };
    for (const OutputDialect dialect : {OutputDialect::Xml, OutputDialect::Statistic, OutputDialect::Context}) {
        const test::ScratchDir scratch;
        const std::filesystem::path path = scratch / "out";
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // setvbuf has to come before any other use of the stream, and the array must last until
        // the stream is closed; being static, it does, and it serves all three dialects in turn.
        // With 65536 bytes the buffer never fills during these steps, so bytes reach the file only
        // when the writer sends them.
        static char buffer[1 << 16];
        ASSERT_EQ(std::setvbuf(file, buffer, _IOFBF, sizeof buffer), 0);
        ResultWriter writer(dialect, file);
        // written collects all bytes produced so far, out only those that must have left the
        // buffer. After the header and one channel, written holds both, while out still ends with
        // the header until the footer step brings it level.
        std::string written;
        std::string out;
        for (std::size_t index = 0; index < steps.size(); ++index) {
            steps[index].operation(writer);
            // The expected bytes come from running the same step alone on a new writer. This works
            // because the bytes of these steps do not depend on what came before; a list with more
            // than ten channels would break that in Statistic, which stops writing them after the
            // tenth.
            written += Written(dialect, steps[index].operation);
            if (steps[index].sendsOut) out = written;
            // Reads the file by its path while the stream is still open, so bytes left in the
            // stream's buffer do not show up.
            EXPECT_EQ(test::ReadFileBytes(path), out) << "step " << index;
        }
        std::fclose(file);
    }
}

// A bare line gets no prefix and no elements, so Xml output too contains it as plain text.
TEST(ResultWriterTest, BareLineIsTheSameInEveryDialect) {
    const auto operation = [](ResultWriter& w) { w.WriteBareLine("* Trace-File failed..."); };
    ExpectInEveryDialect(operation, "* Trace-File failed...\r\n", "* Trace-File failed...\r\n",
                         "* Trace-File failed...\r\n");
}

// The channel's name, unit and value are all escaped, as are the error and message texts. In
// Context the key turns only the spaces of "Tank A&B <x>" into underscores; the ampersand and
// angle brackets are not among the characters ChannelKey replaces.
TEST(ResultWriterTest, XmlEscapesInsertedTextsLineDialectsKeepThem) {
    const auto operation = [](ResultWriter& w) {
        w.WriteStandaloneError("A&B <1>");
        w.WriteChannel("Tank A&B <x>", "<1>", "m&m");
        w.WriteErrorEntry("e<&>");
        w.WriteClosingError("c>&<");
        w.WriteMessage("(SPS) Tank A&B");
    };
    EXPECT_EQ(Written(OutputDialect::Xml, operation),
              "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>A&amp;B &lt;1&gt;</Text>\r\n\r\n</Prtg>\r\n"
              "\r\n<Result><Channel>Tank A&amp;B &lt;x&gt;</Channel>\r\n<Unit>Custom</Unit>\r\n"
              "<CustomUnit>m&amp;m</CustomUnit>\r\n<Value>&lt;1&gt;</Value></Result>\r\n"
              "<Error>1</Error>\r\n<Text>e&lt;&amp;&gt;</Text>\r\n\r\n"
              "<Error>1</Error>\r\n<Text>c&gt;&amp;&lt;</Text>\r\n\r\n</Prtg>\r\n"
              "\r\n<Text>(SPS) Tank A&amp;B</Text>\r\n");
    EXPECT_EQ(Written(OutputDialect::Context, operation),
              "A&B <1>\r\nConText.Tank_A&B_<x> <1>, <Tank A&B <x> (m&m)>\r\n# Error: e<&>\r\n"
              "# Error: c>&<\r\n# (SPS) Tank A&B\r\n");
}

// Bytes a controller, a profile or an argument may bring: the Xml dialect
// must stay a well-formed document, the line dialects must keep their lines.
TEST(InsertedTextTest, ControlCharactersBecomeQuestionMarks) {
    struct Case {
        std::string text, xml, line;
    };
    // Xml replaces the control characters below 0x20 except the tab, one question mark for each
    // byte. The line dialects replace only NUL, CR and LF, which would cut or split a line, and
    // keep the rest. Texts with a NUL need an explicit length, because a plain literal would end
    // at that byte.
    const Case cases[] = {
        {std::string("A\0B", 3), "A?B", "A?B"},
        {"x\r\ny", "x??y", "x??y"},
        {"\x01\x08\x0B\x0C\x1B\x1F", "??????", "\x01\x08\x0B\x0C\x1B\x1F"},
        {"a\tb", "a\tb", "a\tb"},
        {"A&B<\x02>", "A&amp;B&lt;?&gt;", "A&B<\x02>"},
        // DEL and bytes from 0x80 on are left to the encoding the profile is saved in.
        {" \x7F\x80\xE4\xFF~", " \x7F\x80\xE4\xFF~", " \x7F\x80\xE4\xFF~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlEscaped(c.text), c.xml) << c.text;
        EXPECT_EQ(LineSafe(c.text), c.line) << c.text;
    }
}

TEST(ResultWriterTest, InsertedTextsKeepTheDocumentsShape) {
    // The same replacement seen through the writer: a line break in a channel name becomes "?" in
    // the key as well as in the label, so a channel cannot spill into a further line.
    const auto operation = [](ResultWriter& w) {
        w.WriteChannel("a\nb", "1", std::string("S\0t", 3));
        w.WriteErrorEntry("Error 1007: Wrong Block-Type X\x01\rY...");
        w.WriteMessage(
            "(SPS) Press\x1B"
            "3 - Block-Info: DB=20 / R\ne\tc\r\n");
    };
    ExpectInEveryDialect(operation,
                         "\r\n<Result><Channel>a?b</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>S?t</CustomUnit>\r\n"
                         "<Value>1</Value></Result>\r\n"
                         "<Error>1</Error>\r\n<Text>Error 1007: Wrong Block-Type X??Y...</Text>\r\n\r\n"
                         "\r\n<Text>(SPS) Press?3 - Block-Info: DB=20 / R?e\tc</Text>\r\n",
                         "Message.a?b: a?b (S?t)\r\nStatistic.a?b: 1\r\n\r\n"
                         "# Error: Error 1007: Wrong Block-Type X\x01?Y...\r\n"
                         "# (SPS) Press\x1B"
                         "3 - Block-Info: DB=20 / R?e\tc\r\n",
                         "ConText.a?b 1, <a?b (S?t)>\r\n"
                         "# Error: Error 1007: Wrong Block-Type X\x01?Y...\r\n"
                         "# (SPS) Press\x1B"
                         "3 - Block-Info: DB=20 / R?e\tc\r\n");
    const auto standalone = [](ResultWriter& w) {
        w.WriteStandaloneError("Error 1006: Profile /x/P\nq.Prf missing...");
    };
    ExpectInEveryDialect(standalone,
                         "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: Profile /x/P?q.Prf missing...</Text>\r\n"
                         "\r\n</Prtg>\r\n",
                         "Error 1006: Profile /x/P?q.Prf missing...\r\n",
                         "Error 1006: Profile /x/P?q.Prf missing...\r\n");
}

// The limit of ten applies to the output, not to the count: channels 11 and 12 write nothing, yet
// ChannelCount() returns 12.
TEST(ResultWriterTest, StatisticWritesOnlyTheFirstTenChannelsButCountsAll) {
    const test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Statistic, output.File());
    std::string expected;
    for (int channel = 1; channel <= 12; ++channel) {
        const std::string name = "C" + std::to_string(channel);
        writer.WriteChannel(name, "1", "");
        if (channel <= 10) {
            expected += "Message." + name + ": " + name + " (#)\r\nStatistic." + name + ": 1\r\n\r\n";
        }
    }
    EXPECT_EQ(output.Text(), expected);
    EXPECT_EQ(writer.ChannelCount(), 12);
}

// A standalone error leaves the flag unset although it reports an error; entries and closing
// errors set it. Each case gets its own writer, since a flag set by one case would otherwise still
// be set in the next.
TEST(ResultWriterTest, ErrorFlagSetOnlyByErrorsInsideTheDocument) {
    struct Case {
        const char* operation;
        std::function<void(ResultWriter&)> run;
        bool setsFlag;
    };
    const Case cases[] = {
        {"standalone error", [](ResultWriter& w) { w.WriteStandaloneError("x"); }, false},
        {"message", [](ResultWriter& w) { w.WriteMessage("x"); }, false},
        {"channel", [](ResultWriter& w) { w.WriteChannel("x", "1", ""); }, false},
        {"error entry", [](ResultWriter& w) { w.WriteErrorEntry("x"); }, true},
        {"closing error", [](ResultWriter& w) { w.WriteClosingError("x"); }, true},
        {"set", [](ResultWriter& w) { w.SetErrorFlag(); }, true},
    };
    for (const OutputDialect dialect : {OutputDialect::Xml, OutputDialect::Statistic, OutputDialect::Context}) {
        for (const Case& c : cases) {
            const test::CapturedOutput output;
            ResultWriter writer(dialect, output.File());
            c.run(writer);
            EXPECT_EQ(writer.ErrorFlag(), c.setsFlag) << c.operation;
        }
    }
}

// Posture channels in the plugin line: each states its range, and a value
// beyond an alarm limit is remembered in every dialect.
// In the plugin output each channel gives its label, critical threshold and
// range, and a long-output line; a broken limit puts its reason first.
TEST(ResultWriterTest, ChannelRangesThresholdsAndBrokenLimits) {
    // Three kinds of limits. A minimum of 1 appears in the performance data as the critical range
    // "1:", a maximum of 0 as "0", and the checksum has no limit, so its critical field stays
    // empty and only its range runs up to 65535.
    ChannelLimits belowOne;
    belowOne.minError = 1;
    belowOne.message = "CPU not in RUN";
    belowOne.reason = "CPU not in RUN";
    ChannelLimits aboveZero;
    aboveZero.maxError = 0;
    aboveZero.message = "Program changed since baseline";
    aboveZero.reason = "program changed";
    ChannelLimits checksum;
    checksum.highest = 65535;
    for (const OutputDialect dialect : {OutputDialect::Nagios, OutputDialect::Xml, OutputDialect::Context}) {
        test::CapturedOutput output;
        ResultWriter writer(dialect, output.File());
        writer.WriteHeader();
        writer.WriteChannel({"CPU Running", "cpu_running", "1", "Set", belowOne, {}});
        writer.WriteChannel({"Block Checksum", "block_checksum", "14943", "", checksum, {}});
        // This form of the call passes no short label, so the performance data uses the full
        // channel name, in single quotes because it contains spaces.
        writer.WriteChannel("Flag No 4: KnowHow Protected", "0", "Set");
        // Nothing is broken yet: 1 is not below the minimum of 1, and neither the checksum nor the
        // flag channel has a limit. The next two channels break theirs, and their reasons appear
        // in the order in which they were written.
        EXPECT_FALSE(writer.LimitBroken());
        writer.WriteChannel({"Program Changed", "program_changed", "1", "Set", aboveZero, {}});
        writer.WriteChannel({"CPU Running", "cpu_running", "0", "Set", belowOne, {}});
        EXPECT_TRUE(writer.LimitBroken());
        // The "|" in the finding must come out as "?", because in plugin output that character
        // starts the performance data. Only Nagios shows the finding; the other dialects leave it
        // out.
        writer.WriteFinding(PostureChangedFinding("program checksum 8401D6B2 -> 8401D6C3 | x",
                                                  {"program checksum", "8401D6B2", "8401D6C3 | x"}));
        writer.WriteMessage("m");
        // Has to come after the channels, finding and message, since the first line already holds
        // the reasons, the message and the performance data of all of them.
        writer.Finish(PluginState::Critical, 0);
        if (dialect == OutputDialect::Nagios) {
            EXPECT_EQ(output.Text(),
                      "VONDRIK CRITICAL - program changed, CPU not in RUN - m | cpu_running=1;;1:;0;1 "
                      "block_checksum=14943;;;0;65535 'Flag No 4: KnowHow Protected'=0;;;0;1 program_changed=1;;0;0;1 "
                      "cpu_running=0;;1:;0;1\n"
                      "CPU Running: 1\n"
                      "Block Checksum: 14943\n"
                      "Flag No 4: KnowHow Protected: 0\n"
                      "Program Changed: 1 (Program changed since baseline)\n"
                      "CPU Running: 0 (CPU not in RUN)\n"
                      "program checksum 8401D6B2 -> 8401D6C3 ? x\n");
        } else {
            EXPECT_EQ(output.Text().find("program checksum"), std::string::npos);
        }
    }
    // An OK run names no reasons, even when one was given.
    test::CapturedOutput output;
    ResultWriter writer(OutputDialect::Nagios, output.File());
    writer.WriteReason("program, hardware and protection level not compared");
    writer.WriteMessage("m");
    writer.Finish(PluginState::Ok, 0);
    // With no channel written there is no performance data, and the "|" that would introduce it is
    // missing too.
    EXPECT_EQ(output.Text(), "VONDRIK OK - m\n");
}

// An admin's ranges: the warning and critical fields of the performance
// data, the state's reasons, the XML limits; a value lookup leaves the XML
// channel without limits, whatever it carries.
TEST(ResultWriterTest, AdminRangesAndLookupsInEachDialect) {
    // With these ranges 100 is quiet, 200 is above the warning range 0 to 150 but within the
    // critical one, and 500 is above 400. The value 500 lies outside both ranges, but counts only
    // as broken, not also as warned.
    ChannelLimits cycle;
    cycle.highest = 32767;
    cycle.warning = AlarmRangeOfText("150");
    cycle.warningMessage = "Cycle Time Max outside the warning range 150";
    cycle.warningReason = "Cycle Time Max warning";
    cycle.critical = AlarmRangeOfText("~:400");
    cycle.message = "Cycle Time Max outside the critical range ~:400";
    cycle.reason = "Cycle Time Max critical";
    ChannelLimits running;
    running.minError = 1;
    running.message = "CPU not in RUN";
    for (const char* value : {"100", "200", "500"}) {
        SCOPED_TRACE(value);
        test::CapturedOutput output;
        ResultWriter writer(OutputDialect::Nagios, output.File());
        writer.WriteChannel({"Cycle Time Max", "cycle_time_max", value, "ms", cycle, {}});
        EXPECT_EQ(writer.LimitWarned(), std::string(value) == "200");
        EXPECT_EQ(writer.LimitBroken(), std::string(value) == "500");
        writer.WriteMessage("m");
        // The state is the caller's and is not derived from the limits: Ok is passed even for 500.
        // Only the end of the first line is checked, as the performance data must state both
        // ranges whatever the state is.
        writer.Finish(PluginState::Ok, 0);
        const std::string line = output.Text().substr(0, output.Text().find('\n'));
        EXPECT_TRUE(line.ends_with("| cycle_time_max=" + std::string(value) + "ms;150;~:400;0;32767")) << line;
    }
    test::CapturedOutput warned;
    ResultWriter writer(OutputDialect::Nagios, warned.File());
    writer.WriteChannel({"Cycle Time Max", "cycle_time_max", "200", "ms", cycle, {}});
    writer.WriteMessage("m");
    writer.Finish(PluginState::Warning, 0);
    EXPECT_EQ(warned.Text(),
              "VONDRIK WARNING - Cycle Time Max warning - m | cycle_time_max=200ms;150;~:400;0;32767\n"
              "Cycle Time Max: 200 ms (Cycle Time Max outside the warning range 150)\n");

    // The Xml limits follow from the range ends. "150" means 0 to 150 and gives a minimum and a
    // maximum warning limit, while "~:400" is open below and gives only the maximum error limit.
    const std::string xml = Written(OutputDialect::Xml, [&](ResultWriter& w) {
        w.WriteChannel({"Cycle Time Max", "cycle_time_max", "200", "ms", cycle, {}});
        w.WriteChannel({"CPU Running", "cpu_running", "0", "Set", running, ValueNames::CpuRunning});
    });
    EXPECT_EQ(xml,
              "\r\n<Result><Channel>Cycle Time Max</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
              "<LimitMode>1</LimitMode>\r\n<LimitMaxError>400</LimitMaxError>\r\n"
              "<LimitMinWarning>0</LimitMinWarning>\r\n<LimitMaxWarning>150</LimitMaxWarning>\r\n"
              "<LimitErrorMsg>Cycle Time Max outside the critical range ~:400</LimitErrorMsg>\r\n"
              "<LimitWarningMsg>Cycle Time Max outside the warning range 150</LimitWarningMsg>\r\n"
              "<Value>200</Value></Result>\r\n"
              "\r\n<Result><Channel>CPU Running</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>Set</CustomUnit>\r\n"
              "<ValueLookup>vondrik.cpu.running</ValueLookup>\r\n<Value>0</Value></Result>\r\n");
}

// The guidelines' range forms, as an admin writes them and as the
// performance data states them.
TEST(AlarmRangeTest, GuidelinesFormsParseAndAlarm) {
    // shortest is the text the range gives back, which may be shorter than the one parsed: "0:10"
    // and ":10" both return "10". The alarming and quiet values sit mostly right at the ends,
    // which belong to the range. "10:20" is quiet at 10 and 20 and alarms at 9 and 21; a leading
    // "@" turns this round, so that "@10:20" alarms at 10 and 20.
    const struct {
        const char* text;
        const char* shortest;
        std::vector<long> alarming;
        std::vector<long> quiet;
    } cases[] = {
        {"10", "10", {-1, 11}, {0, 10}},
        {"0:10", "10", {-1, 11}, {0, 10}},
        {":10", "10", {-1, 11}, {0, 10}},
        {"10:", "10:", {9, -5}, {10, 99999}},
        {"~:10", "~:10", {11}, {-99999, 10}},
        {"10:20", "10:20", {9, 21}, {10, 20}},
        {"@10:20", "@10:20", {10, 15, 20}, {9, 21}},
        {"@5", "@5", {0, 5}, {-1, 6}},
        {"@~:0", "@~:0", {0, -3}, {1}},
        {"-5:-1", "-5:-1", {0, -6}, {-5, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<AlarmRange> range = AlarmRangeOfText(c.text);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->Text(), c.shortest);
        for (const long value : c.alarming) EXPECT_TRUE(range->Alarms(value)) << value;
        for (const long value : c.quiet) EXPECT_FALSE(range->Alarms(value)) << value;
    }
    // A rejected text yields no range at all rather than a partly read one. Among these are a
    // range open at both ends, a start above its end, fractions, a plus sign, a trailing space and
    // a number of ten digits.
    for (const char* wrong :
         {"", "~:", "@", "20:10", "1.5", "10:x", "x", "+5", "10 ", "1234567890", "--1", "@@1", "1:2:3", "~", "0x10"}) {
        EXPECT_FALSE(AlarmRangeOfText(wrong).has_value()) << wrong;
    }
}

// Writes to a stream opened for reading fail. The footer is used because it also sends its bytes
// out before returning, so the failure must surface within that call.
TEST(ResultWriterTest, FailedWriteIsAnUncaughtFailure) {
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    ResultWriter writer(OutputDialect::Context, readOnly);
    EXPECT_THROW(writer.WriteFooter(), UncaughtFailure);
    std::fclose(readOnly);
}

TEST(ChannelKeyTest, ReplacesTheNineUnsafeCharacters) {
    struct Case {
        std::string name, key;
    };
    // In the last case the space is replaced first and 99 characters are kept after it: the 50 of
    // b, the slash and 48 of c. Replacing the slash then cuts nothing more, since only 48
    // characters follow it.
    const Case cases[] = {
        {"Flag No 1: (Write Protected)", "Flag_No_1___Write_Protected_"},
        {" /\\[]*():", "_________"},
        {"Plain-Name.1", "Plain-Name.1"},
        {"", ""},
        // Each replacement keeps at most 99 characters after the replaced one.
        {"abcde " + std::string(120, 'x'), "abcde_" + std::string(99, 'x')},
        {std::string(10, 'a') + " " + std::string(50, 'b') + "/" + std::string(100, 'c'),
         std::string(10, 'a') + "_" + std::string(50, 'b') + "_" + std::string(48, 'c')},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelKey(c.name), c.key) << c.name;
}

// The cut after 99 characters belongs to the key, which Xml does not write; the 126 characters of
// this name must all appear in the Channel element.
TEST(ResultWriterTest, XmlKeepsTheWholeLongChannelName) {
    const std::string name = "abcde " + std::string(120, 'x');
    const std::string xml = Written(OutputDialect::Xml, [&](ResultWriter& w) { w.WriteChannel(name, "0", ""); });
    EXPECT_EQ(xml, "\r\n<Result><Channel>" + name + "</Channel>\r\n<Value>0</Value></Result>\r\n");
}

}  // namespace
}  // namespace vondrik
