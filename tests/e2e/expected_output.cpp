#include "expected_output.h"

#include <stdexcept>

namespace vondrik::test {

namespace {

struct FlagChannel {
  const char* name;
  const char* key;  // the name with " / \ [ ] * ( ) :" turned into "_"
};

const FlagChannel kFlagChannels[8] = {
    {"Flag No 0: (No Info)", "Flag_No_0___No_Info_"},
    {"Flag No 1: (Write Protected)", "Flag_No_1___Write_Protected_"},
    {"Flag No 2: No Retain", "Flag_No_2__No_Retain"},
    {"Flag No 3: (Unlinked)", "Flag_No_3___Unlinked_"},
    {"Flag No 4: KnowHow Protected", "Flag_No_4__KnowHow_Protected"},
    {"Flag No 5: (Standard Block)", "Flag_No_5___Standard_Block_"},
    {"Flag No 6: (DB Proteced)", "Flag_No_6___DB_Proteced_"},
    {"Flag No 7: (No Info)", "Flag_No_7___No_Info_"},
};

constexpr const char* kXmlHeader = "\r\n<Prtg>\r\n";
constexpr const char* kXmlFooter = "\r\n</Prtg>\r\n\r\n";
constexpr const char* kLineFooter = "\r\n";

std::string Channel(Dialect dialect, const FlagChannel& channel, char value) {
  const std::string name = channel.name;
  const std::string key = channel.key;
  const std::string v(1, value);
  switch (dialect) {
    case Dialect::Xml:
      return "\r\n<Result><Channel>" + name + "</Channel>\r\n<Unit>Custom</Unit>\r\n"
             "<CustomUnit>Set</CustomUnit>\r\n<Value>" + v + "</Value></Result>\r\n";
    case Dialect::Statistic:
      return "Message." + key + ": " + name + " (Set)\r\nStatistic." + key + ": " + v + "\r\n\r\n";
    case Dialect::Context:
      return "ConText." + key + " " + v + ", <" + name + " (Set)>\r\n";
  }
  throw std::logic_error("unknown dialect");
}

}  // namespace

std::string DialectOption(Dialect dialect) {
  switch (dialect) {
    case Dialect::Xml: return "--dialect=xml";
    case Dialect::Statistic: return "--dialect=statistic";
    case Dialect::Context: return "--dialect=context";
  }
  throw std::logic_error("unknown dialect");
}

std::string Channels(Dialect dialect, std::string_view flags) {
  if (flags.size() != 8) throw std::invalid_argument("a flag text has eight characters");
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) text += Channel(dialect, kFlagChannels[i], flags[i]);
  return text;
}

std::string MeasuredDocument(Dialect dialect, std::string_view flags, std::string_view message) {
  const std::string m(message);
  if (dialect == Dialect::Xml) {
    return kXmlHeader + Channels(dialect, flags) + "\r\n<Text>" + m + "</Text>\r\n" + kXmlFooter;
  }
  return Channels(dialect, flags) + "# " + m + "\r\n" + kLineFooter;
}

std::string ErrorEntryDocument(Dialect dialect, std::string_view text) {
  const std::string t(text);
  if (dialect == Dialect::Xml) {
    return kXmlHeader + ("<Error>1</Error>\r\n<Text>" + t + "</Text>\r\n\r\n") + kXmlFooter;
  }
  return "# Error: " + t + "\r\n" + kLineFooter;
}

std::string AbortedDocument(Dialect dialect, std::string_view text) {
  const std::string t(text);
  if (dialect == Dialect::Xml) {
    return kXmlHeader + ("<Error>1</Error>\r\n<Text>" + t + "</Text>\r\n\r\n</Prtg>\r\n");
  }
  return "# Error: " + t + "\r\n";
}

std::string HeaderOnly(Dialect dialect) { return dialect == Dialect::Xml ? kXmlHeader : ""; }

}  // namespace vondrik::test
