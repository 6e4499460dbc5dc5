// The JSON dialect, for collectors that read a document of their own rather
// than PRTG's XML or a plugin line (Zabbix's JSONPath preprocessing,
// Telegraf's json_v2 parser, Home Assistant's value_json): nothing is written
// until the run's end, when one JSON object on one line, ended by a line
// feed, says the check, the controller, the state by name and number, the
// message, the reasons, every channel under its performance-data label, the
// findings and the errors (docs/output.md describes it, and
// packaging/json/vondrik-result.schema.json is its schema).
//
// Every run that gets as far as its end, an orderly failure or an uncaught
// one, writes one whole document and exits with 0: collectors drop the
// output of a command that exits otherwise, and the state is in the
// document. Only a failed write of the document itself ends with 1.
#pragma once

#include <memory>

#include "report/dialect_writer.h"

namespace vondrik {

std::unique_ptr<DialectWriter> MakeJsonWriter(DocumentOutput& output);

}  // namespace vondrik
