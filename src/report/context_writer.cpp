/*
 * Renders each channel as one "ConText." line as it arrives, and leaves every other operation to
 * LineDialectWriter.
 */
#include "report/context_writer.h"

#include "report/line_dialect.h"

namespace vondrik {

namespace {

class ContextWriter final : public LineDialectWriter {
public:
    using LineDialectWriter::LineDialectWriter;

    void Channel(const vondrik::Channel& channel, const ChannelMarks&) override {
        // Key and shown name both start from this LineSafe text, so they cannot differ in their
        // source.
        const std::string shownName = LineSafe(channel.name);
        output_.Line("ConText." + ChannelKey(shownName) + " " + LineSafe(channel.value) + ", <" + shownName + " (" +
                     UnitOrHash(LineSafe(channel.unit)) + ")>");
    }
};

}  // namespace

std::unique_ptr<DialectWriter> MakeContextWriter(DocumentOutput& output) {
    return std::make_unique<ContextWriter>(output);
}

}  // namespace vondrik
