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
#include "scratch_dir.h"

namespace vondrik {
namespace {

// Runs one writer operation in a dialect and returns the bytes it wrote.
std::string Written(OutputDialect dialect, const std::function<void(ResultWriter&)>& operation) {
  const test::CapturedOutput output;
  ResultWriter writer(dialect, output.File());
  operation(writer);
  return output.Text();
}

void ExpectInEveryDialect(const std::function<void(ResultWriter&)>& operation,
                          const std::string& xml, const std::string& statistic,
                          const std::string& context) {
  EXPECT_EQ(Written(OutputDialect::Xml, operation), xml) << "Xml";
  EXPECT_EQ(Written(OutputDialect::Statistic, operation), statistic) << "Statistic";
  EXPECT_EQ(Written(OutputDialect::Context, operation), context) << "Context";
}

TEST(ResultWriterTest, StandaloneErrorIsTrimmedOnlyInXml) {
  const auto operation = [](ResultWriter& w) { w.WriteStandaloneError("  Error 1006: x  "); };
  ExpectInEveryDialect(operation,
                       "<Prtg>\r\n\r\n<Error>1</Error>\r\n<Text>Error 1006: x</Text>\r\n\r\n</Prtg>\r\n",
                       "  Error 1006: x  \r\n", "  Error 1006: x  \r\n");
}

TEST(ResultWriterTest, HeaderOnlyInXml) {
  ExpectInEveryDialect([](ResultWriter& w) { w.WriteHeader(); }, "\r\n<Prtg>\r\n", "", "");
}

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

TEST(ResultWriterTest, ChannelWithoutUnit) {
  const auto operation = [](ResultWriter& w) { w.WriteChannel("Level", "0", ""); };
  ExpectInEveryDialect(operation,
                       "\r\n<Result><Channel>Level</Channel>\r\n<Value>0</Value></Result>\r\n",
                       "Message.Level: Level (#)\r\nStatistic.Level: 0\r\n\r\n",
                       "ConText.Level 0, <Level (#)>\r\n");
}

TEST(ResultWriterTest, ErrorEntry) {
  const auto operation = [](ResultWriter& w) { w.WriteErrorEntry(" Unit Connection: SPS x "); };
  ExpectInEveryDialect(operation,
                       "<Error>1</Error>\r\n<Text>Unit Connection: SPS x</Text>\r\n\r\n",
                       "# Error: Unit Connection: SPS x\r\n", "# Error: Unit Connection: SPS x\r\n");
}

TEST(ResultWriterTest, ClosingError) {
  const auto operation = [](ResultWriter& w) { w.WriteClosingError("Error 1007: Wrong Block-Type XX..."); };
  ExpectInEveryDialect(
      operation,
      "<Error>1</Error>\r\n<Text>Error 1007: Wrong Block-Type XX...</Text>\r\n\r\n</Prtg>\r\n",
      "# Error: Error 1007: Wrong Block-Type XX...\r\n",
      "# Error: Error 1007: Wrong Block-Type XX...\r\n");
}

TEST(ResultWriterTest, Message) {
  const auto operation = [](ResultWriter& w) { w.WriteMessage("(SPS) Press 3 - Block-Info: "); };
  ExpectInEveryDialect(operation, "\r\n<Text>(SPS) Press 3 - Block-Info:</Text>\r\n",
                       "# (SPS) Press 3 - Block-Info:\r\n", "# (SPS) Press 3 - Block-Info:\r\n");
}

TEST(ResultWriterTest, TextEmptyAfterTrimStillWritesItsLine) {
  ExpectInEveryDialect([](ResultWriter& w) { w.WriteMessage("   "); }, "\r\n<Text></Text>\r\n",
                       "# \r\n", "# \r\n");
}

TEST(ResultWriterTest, Footer) {
  ExpectInEveryDialect([](ResultWriter& w) { w.WriteFooter(); }, "\r\n</Prtg>\r\n\r\n", "\r\n",
                       "\r\n");
}

// What an operation wrote is out of the stream's buffer when it returns (a
// monitor that kills the process later loses nothing of it), even with a
// buffer that could hold the whole document.
TEST(ResultWriterTest, EachOperationIsOutOfTheBufferWhenItReturns) {
  const std::vector<std::function<void(ResultWriter&)>> operations = {
      [](ResultWriter& w) { w.WriteHeader(); },
      [](ResultWriter& w) { w.WriteChannel("Flag No 0: (No Info)", "1", "Set"); },
      [](ResultWriter& w) { w.WriteErrorEntry("Unit Connection: SPS x"); },
      [](ResultWriter& w) { w.WriteMessage("Press 3"); },
      [](ResultWriter& w) { w.WriteFooter(); },
      [](ResultWriter& w) { w.WriteBareLine("* Trace-File failed..."); },
      [](ResultWriter& w) { w.WriteStandaloneError("Error 1006: x"); },
      [](ResultWriter& w) { w.WriteClosingError("Error 1007: y"); },
  };
  for (const OutputDialect dialect :
       {OutputDialect::Xml, OutputDialect::Statistic, OutputDialect::Context}) {
    const test::ScratchDir scratch;
    const std::filesystem::path path = scratch / "out";
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    static char buffer[1 << 16];
    ASSERT_EQ(std::setvbuf(file, buffer, _IOFBF, sizeof buffer), 0);
    ResultWriter writer(dialect, file);
    std::string expected;
    for (const auto& operation : operations) {
      operation(writer);
      expected += Written(dialect, operation);
      EXPECT_EQ(test::ReadFileBytes(path), expected);
    }
    std::fclose(file);
  }
}

TEST(ResultWriterTest, BareLineIsTheSameInEveryDialect) {
  const auto operation = [](ResultWriter& w) { w.WriteBareLine("* Trace-File failed..."); };
  ExpectInEveryDialect(operation, "* Trace-File failed...\r\n", "* Trace-File failed...\r\n",
                       "* Trace-File failed...\r\n");
}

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
  for (const OutputDialect dialect :
       {OutputDialect::Xml, OutputDialect::Statistic, OutputDialect::Context}) {
    for (const Case& c : cases) {
      const test::CapturedOutput output;
      ResultWriter writer(dialect, output.File());
      c.run(writer);
      EXPECT_EQ(writer.ErrorFlag(), c.setsFlag) << c.operation;
    }
  }
}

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

TEST(ResultWriterTest, XmlKeepsTheWholeLongChannelName) {
  const std::string name = "abcde " + std::string(120, 'x');
  const std::string xml = Written(OutputDialect::Xml, [&](ResultWriter& w) { w.WriteChannel(name, "0", ""); });
  EXPECT_EQ(xml, "\r\n<Result><Channel>" + name + "</Channel>\r\n<Value>0</Value></Result>\r\n");
}

}  // namespace
}  // namespace vondrik
