// The result document: everything the monitoring system reads from standard
// output, in one of three dialects. The writer also keeps the run's error
// flag and counts the channels.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vondrik {

enum class OutputDialect {
  Xml,        // the EXE/XML result format of the PRTG network monitor
  Statistic,  // "Message." and "Statistic." line pairs
  Context,    // "ConText." lines
};

// The channel name made safe for the line dialects: every " ", "/", "\", "[",
// "]", "*", "(", ")" and ":" becomes "_". Each replacement keeps the text
// before the character and at most 99 characters after it.
std::string ChannelKey(std::string_view name);

// text with "&", "<" and ">" written as entities, so that a description such
// as "Tank A&B" cannot break the XML document.
std::string XmlEscaped(std::string_view text);

class ResultWriter {
 public:
  // The dialect is fixed for the whole run. Each operation below writes its
  // lines to out and flushes them together before it returns, so that what
  // one operation wrote is out (or its failure known) before anything else
  // happens, in one write call instead of one per line. A failed write throws
  // UncaughtFailure.
  explicit ResultWriter(OutputDialect dialect, std::FILE* out = stdout);

  OutputDialect Dialect() const { return dialect_; }

  // One line outside any document, the same in every dialect (the failed
  // trace start, the usage and version texts).
  void WriteBareLine(std::string_view text);
  // A complete error document for an error found before the header.
  void WriteStandaloneError(std::string_view text);
  void WriteHeader();
  // Counts the channel first; Statistic writes only the first ten of a run.
  void WriteChannel(std::string_view name, std::string_view value, std::string_view unit);
  // An error inside the open document; sets the error flag.
  void WriteErrorEntry(std::string_view text);
  // An error that closes the document (no footer follows); sets the error flag.
  void WriteClosingError(std::string_view text);
  // The closing message of a run without errors.
  void WriteMessage(std::string_view text);
  void WriteFooter();

  bool ErrorFlag() const { return errorFlag_; }
  void SetErrorFlag() { errorFlag_ = true; }
  int ChannelCount() const { return channelCount_; }

 private:
  // Adds one line to out's buffer; Flush sends the buffer on.
  void Line(std::string_view text);
  void Flush();
  // The text as it goes into a document of this dialect: escaped in Xml,
  // unchanged in the line dialects.
  std::string Inserted(std::string_view text) const;
  void XmlErrorLines(std::string_view text);

  OutputDialect dialect_;
  std::FILE* out_;
  bool errorFlag_ = false;
  int channelCount_ = 0;
};

}  // namespace vondrik
