/*
 * Writes the operations that the line dialects share, each going straight to the output as it
 * arrives. Texts that end the output or stand alone are flushed at once, while error entries and
 * the message stay buffered until a later flush. A rejected option leaves this form and becomes an
 * XML error document.
 */
#include "report/line_dialect.h"

#include "common/text.h"
#include "report/xml_writer.h"

namespace vondrik {

std::string ChannelKey(std::string_view name) {
    std::string key(name);
    for (const char unsafe : std::string_view(" /\\[]*():")) {
        const std::string character(1, unsafe);
        // Positions count from 1, and 0 means not found. The search restarts after each
        // replacement and ends because "_" is not in the set: "Slot (1)" becomes "Slot__1_".
        for (int position = Find(character, key); position > 0; position = Find(character, key)) {
            key = Sub(key, 1, position - 1) + "_" + Sub(key, position + 1, kMaxTextLength);
        }
    }
    return key;
}

std::string LineSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        if (c == '\0' || c == '\r' || c == '\n') c = '?';
    }
    return safe;
}

std::string UnitOrHash(std::string_view unit) { return unit.empty() ? "#" : std::string(unit); }

void LineDialectWriter::StandaloneError(std::string_view text) {
    output_.Line(LineSafe(text));
    output_.Flush();
}

void LineDialectWriter::RejectedOption(std::string_view text) { WriteXmlErrorDocument(output_, text); }

void LineDialectWriter::FailedTraceStart(std::string_view text) {
    output_.Line(text);
    output_.Flush();
}

void LineDialectWriter::ErrorEntry(std::string_view text) { output_.Line("# Error: " + LineSafe(Trim(text))); }

void LineDialectWriter::ClosingError(std::string_view text) {
    ErrorEntry(text);
    output_.Flush();
}

void LineDialectWriter::Message(const ClosingText& message) { output_.Line("# " + LineSafe(Trim(message.text))); }

void LineDialectWriter::Footer() {
    output_.Line("");
    output_.Flush();
}

}  // namespace vondrik
