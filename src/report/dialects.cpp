/*
 * Ties each dialect to its name, usage text and writer factory in one constant table, and answers
 * lookups on it. DialectOf goes from enum value to entry by an index fixed at compile time, while
 * DialectNamed searches by name at run time. Table order counts: DialectNameList and the fallback
 * in DialectOf follow it.
 */
#include "report/dialects.h"

#include <array>

#include "report/context_writer.h"
#include "report/json_writer.h"
#include "report/nagios_writer.h"
#include "report/statistic_writer.h"
#include "report/xml_writer.h"

namespace vondrik {

namespace {

constexpr std::array kDialects{
    DialectEntry{OutputDialect::Xml, "xml", "PRTG EXE/XML result document (default)", MakeXmlWriter},
    DialectEntry{OutputDialect::Statistic, "statistic", "Message./Statistic. lines", MakeStatisticWriter},
    DialectEntry{OutputDialect::Context, "context", "ConText. lines", MakeContextWriter},
    DialectEntry{OutputDialect::Nagios, "nagios", "Nagios plugin output, the state as exit code", MakeNagiosWriter},
    DialectEntry{OutputDialect::Json, "json", "JSON object per run, the state inside it (exit code 0)", MakeJsonWriter},
};

// Gives kDialects.size() when no entry matches, which Entry turns into a compile error.
constexpr std::size_t IndexOf(OutputDialect dialect) {
    std::size_t index = 0;
    while (index < kDialects.size() && kDialects[index].dialect != dialect) ++index;
    return index;
}

// The entry of a dialect the compiler checks: one missing from the table
// fails the assertion, which names it.
template <OutputDialect dialect>
const DialectEntry& Entry() {
    static_assert(IndexOf(dialect) < kDialects.size(), "this dialect has no entry in the table of dialects");
    return kDialects[IndexOf(dialect)];
}

}  // namespace

// Every dialect has its case here: a new one without it fails to compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
const DialectEntry& DialectOf(OutputDialect dialect) {
    // No default label: with one, -Wswitch would stop reporting a missing case.
    switch (dialect) {
        case OutputDialect::Xml: return Entry<OutputDialect::Xml>();
        case OutputDialect::Statistic: return Entry<OutputDialect::Statistic>();
        case OutputDialect::Context: return Entry<OutputDialect::Context>();
        case OutputDialect::Nagios: return Entry<OutputDialect::Nagios>();
        case OutputDialect::Json: return Entry<OutputDialect::Json>();
    }
    // Reached only by a value that is no enumerator.
    return kDialects.front();
}
#pragma GCC diagnostic pop

// The span views static storage, so it stays valid after the call.
std::span<const DialectEntry> Dialects() { return kDialects; }

std::optional<OutputDialect> DialectNamed(std::string_view name) {
    for (const DialectEntry& entry : kDialects) {
        // The match is exact and case-sensitive: "XML" finds nothing.
        if (entry.name == name) return entry.dialect;
    }
    return std::nullopt;
}

std::string DialectNameList() {
    std::string list;
    for (std::size_t index = 0; index < kDialects.size(); ++index) {
        // With five entries, indexes 1 to 3 get ", " before the name and index 4 gets " or ".
        if (index > 0) list += index + 1 == kDialects.size() ? " or " : ", ";
        list += kDialects[index].name;
    }
    return list;
}

}  // namespace vondrik
