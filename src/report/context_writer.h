// "ConText." lines, one a channel.
#pragma once

#include <memory>

#include "report/dialect_writer.h"

namespace vondrik {

std::unique_ptr<DialectWriter> MakeContextWriter(DocumentOutput& output);

}  // namespace vondrik
