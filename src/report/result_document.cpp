#include "report/result_document.h"

#include "common/checked_output.h"
#include "common/text.h"

namespace vondrik {

namespace {

constexpr int kStatisticChannelLimit = 10;
constexpr std::string_view kStandardOutput = "standard output";

std::string UnitOrHash(std::string_view unit) { return unit.empty() ? "#" : std::string(unit); }

}  // namespace

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  for (const char unsafe : std::string_view(" /\\[]*():")) {
    const std::string character(1, unsafe);
    for (int position = Find(character, key); position > 0; position = Find(character, key)) {
      key = Sub(key, 1, position - 1) + "_" + Sub(key, position + 1, 99);
    }
  }
  return key;
}

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

ResultWriter::ResultWriter(OutputDialect dialect, std::FILE* out) : dialect_(dialect), out_(out) {}

void ResultWriter::Line(std::string_view text) {
  WriteChecked(out_, text, kStandardOutput);
  WriteChecked(out_, kLineEnd, kStandardOutput);
}

void ResultWriter::Flush() { FlushChecked(out_, kStandardOutput); }

std::string ResultWriter::Inserted(std::string_view text) const {
  return dialect_ == OutputDialect::Xml ? XmlEscaped(text) : std::string(text);
}

void ResultWriter::XmlErrorLines(std::string_view text) {
  Line("<Error>1</Error>");
  Line("<Text>" + Inserted(Trim(text)) + "</Text>");
  Line("");
}

void ResultWriter::WriteBareLine(std::string_view text) {
  Line(text);
  Flush();
}

void ResultWriter::WriteStandaloneError(std::string_view text) {
  if (dialect_ == OutputDialect::Xml) {
    Line("<Prtg>");
    Line("");
    XmlErrorLines(text);
    Line("</Prtg>");
  } else {
    Line(text);
  }
  Flush();
}

void ResultWriter::WriteHeader() {
  if (dialect_ != OutputDialect::Xml) return;
  Line("");
  Line("<Prtg>");
  Flush();
}

void ResultWriter::WriteChannel(std::string_view name, std::string_view value,
                                std::string_view unit) {
  ++channelCount_;
  switch (dialect_) {
    case OutputDialect::Xml:
      Line("");
      Line("<Result><Channel>" + Inserted(name) + "</Channel>");
      if (!unit.empty()) {
        Line("<Unit>Custom</Unit>");
        Line("<CustomUnit>" + Inserted(unit) + "</CustomUnit>");
      }
      Line("<Value>" + Inserted(value) + "</Value></Result>");
      break;
    case OutputDialect::Statistic:
      if (channelCount_ > kStatisticChannelLimit) return;
      Line("Message." + ChannelKey(name) + ": " + std::string(name) + " (" + UnitOrHash(unit) + ")");
      Line("Statistic." + ChannelKey(name) + ": " + std::string(value));
      Line("");
      break;
    case OutputDialect::Context:
      Line("ConText." + ChannelKey(name) + " " + std::string(value) + ", <" + std::string(name) +
           " (" + UnitOrHash(unit) + ")>");
      break;
  }
  Flush();
}

void ResultWriter::WriteErrorEntry(std::string_view text) {
  errorFlag_ = true;
  if (dialect_ == OutputDialect::Xml) {
    XmlErrorLines(text);
  } else {
    Line("# Error: " + Trim(text));
  }
  Flush();
}

void ResultWriter::WriteClosingError(std::string_view text) {
  errorFlag_ = true;
  if (dialect_ == OutputDialect::Xml) {
    XmlErrorLines(text);
    Line("</Prtg>");
  } else {
    Line("# Error: " + Trim(text));
  }
  Flush();
}

void ResultWriter::WriteMessage(std::string_view text) {
  if (dialect_ == OutputDialect::Xml) {
    Line("");
    Line("<Text>" + Inserted(Trim(text)) + "</Text>");
  } else {
    Line("# " + Trim(text));
  }
  Flush();
}

void ResultWriter::WriteFooter() {
  if (dialect_ == OutputDialect::Xml) {
    Line("");
    Line("</Prtg>");
  }
  Line("");
  Flush();
}

}  // namespace vondrik
