// The Nagios plugin dialect: nothing is written until the run's end, when one
// plugin output (plugin_line.h) carries the state, the reasons, the text, the
// performance data and the long output; the state is the exit code.
#pragma once

#include <memory>

#include "report/dialect_writer.h"

namespace vondrik {

std::unique_ptr<DialectWriter> MakeNagiosWriter(DocumentOutput& output);

}  // namespace vondrik
