/*
 * Writes each channel as two lines that share one key, then an empty line. A channel "Mode Switch"
 * with unit "Position" and value 2 gives "Message.Mode_Switch: Mode Switch (Position)" and
 * "Statistic.Mode_Switch: 2".
 */
#include "report/statistic_writer.h"

#include "report/line_dialect.h"

namespace vondrik {

namespace {

constexpr int kStatisticChannelLimit = 10;

class StatisticWriter final : public LineDialectWriter {
public:
    using LineDialectWriter::LineDialectWriter;

    void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) override {
        // Numbers start at 1, so channel 10 is still written and 11 is not.
        if (marks.number > kStatisticChannelLimit) return;
        const std::string shownName = LineSafe(channel.name);
        output_.Line("Message." + ChannelKey(shownName) + ": " + shownName + " (" + UnitOrHash(LineSafe(channel.unit)) +
                     ")");
        output_.Line("Statistic." + ChannelKey(shownName) + ": " + LineSafe(channel.value));
        output_.Line("");
    }
};

}  // namespace

std::unique_ptr<DialectWriter> MakeStatisticWriter(DocumentOutput& output) {
    return std::make_unique<StatisticWriter>(output);
}

}  // namespace vondrik
