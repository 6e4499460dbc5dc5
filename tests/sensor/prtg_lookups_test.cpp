// The PRTG value lookups shipped for the posture channels: each channel that
// names one has its file, and every value the sensor can write has an entry.
// Their well-formedness is xmllint's to judge (tests/e2e, and CI's package
// check); here the entries are read with a small pattern.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "checks/posture_reading.h"
#include "files.h"
#include "report/xml_writer.h"

namespace vondrik {
namespace {

struct Lookup {
    std::string id;
    std::vector<std::pair<long, long>> covered;  // from, to
};

Lookup ReadLookup(std::string_view id) {
    const std::string text = test::ReadFileBytes(std::string(VONDRIK_LOOKUP_DIR) + "/" + std::string(id) + ".ovl");
    Lookup lookup;
    std::smatch match;
    if (std::regex_search(text, match, std::regex(R"re(<ValueLookup id="([^"]+)")re"))) lookup.id = match[1];
    const std::regex single(R"re(<SingleInt state="(Ok|Warning|Error|None)" value="(\d+)">[^<]+</SingleInt>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), single); it != std::sregex_iterator(); ++it) {
        const long value = std::stol((*it)[2]);
        lookup.covered.push_back({value, value});
    }
    const std::regex range(R"re(<Range state="(Ok|Warning|Error|None)" from="(\d+)" to="(\d+)">[^<]+</Range>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it) {
        lookup.covered.push_back({std::stol((*it)[2]), std::stol((*it)[3])});
    }
    return lookup;
}

bool Covers(const Lookup& lookup, long value) {
    for (const auto& [from, to] : lookup.covered) {
        if (from <= value && value <= to) return true;
    }
    return false;
}

TEST(PrtgLookupsTest, EveryValueAPostureChannelCanTakeHasAnEntry) {
    const struct {
        ChannelName channel;
        long highest;  // the channel's values are 0..highest
    } channels[] = {
        {kCpuRunningChannel, 1},
        {kModeSwitchChannel, 65535},       // the switch position as sent, 16 bits
        {kProtectionLevelChannel, 65535},  // the level as sent, 16 bits
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(std::string(c.channel.name));
        const std::string_view id = PrtgValueLookup(c.channel.valueNames);
        ASSERT_FALSE(id.empty());
        const Lookup lookup = ReadLookup(id);
        EXPECT_EQ(lookup.id, id);
        for (long value = 0; value <= c.highest; ++value) {
            if (!Covers(lookup, value)) {
                ADD_FAILURE() << "no entry for " << value;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace vondrik
