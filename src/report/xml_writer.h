// The EXE/XML result format of the PRTG network monitor, the default dialect.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "report/dialect_writer.h"

namespace vondrik {

// text with "&", "<" and ">" written as entities, so that a description such
// as "Tank A&B" cannot break the XML document, and every control character
// below 0x20 other than TAB written as "?": no XML 1.0 document may hold them,
// and CR or LF cannot stand in a one-line value. Bytes from 0x80 on stay as
// they are: the writer makes its texts UTF-8 (AsUtf8) before.
std::string XmlEscaped(std::string_view text);

// The id of the PRTG value lookup that names these values
// ("vondrik.mode.switch"); empty for None.
std::string_view PrtgValueLookup(ValueNames names);

// The complete error document of an error found before the header; also the
// line dialects' answer to a refused option.
void WriteXmlErrorDocument(DocumentOutput& output, std::string_view text);

std::unique_ptr<DialectWriter> MakeXmlWriter(DocumentOutput& output);

}  // namespace vondrik
