// The table of output dialects: each one's name (as --dialect takes it),
// what the usage text says of it, and the writer that renders it. A new
// dialect is its writer's file and one entry here.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/dialect_writer.h"

namespace vondrik {

enum class OutputDialect {
    Xml,        // the EXE/XML result format of the PRTG network monitor
    Statistic,  // "Message." and "Statistic." line pairs
    Context,    // "ConText." lines
    Nagios,     // one Nagios plugin line at the run's end, the state as exit code
    Json,       // one JSON object at the run's end, the state inside it
};

struct DialectEntry {
    OutputDialect dialect;
    std::string_view name;
    std::string_view summary;
    std::unique_ptr<DialectWriter> (*make)(DocumentOutput& output);
};

// Every dialect once, the default first.
std::span<const DialectEntry> Dialects();

// The entry of a dialect (every dialect has one: a test checks it).
const DialectEntry& DialectOf(OutputDialect dialect);

std::optional<OutputDialect> DialectNamed(std::string_view name);

// The names for an error text: "xml, statistic, context, nagios or json".
std::string DialectNameList();

}  // namespace vondrik
