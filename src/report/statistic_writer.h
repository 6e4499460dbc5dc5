// "Message." and "Statistic." line pairs, at most ten channels a run.
#pragma once

#include <memory>

#include "report/dialect_writer.h"

namespace vondrik {

std::unique_ptr<DialectWriter> MakeStatisticWriter(DocumentOutput& output);

}  // namespace vondrik
