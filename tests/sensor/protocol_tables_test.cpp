// The sensor's decode tables of the diagnostic buffer's event IDs and of the
// LED IDs, each checked in full against the protocol facts the project keeps
// beside the code (VONDRIK_PROTOCOL_FACTS, its sections on event IDs and LED
// status; a copy in tests/sensor/data), parsed here: every ID the facts name is in the table under its own
// form, the table names no other, and every LED ID from 0 to 255 has the
// name the facts give it or none.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "files.h"
#include "plc/s7/health_events.h"
#include "plc/s7/health_records.h"

namespace vondrik {
namespace {

std::string ProtocolFacts() {
    const std::filesystem::path path = VONDRIK_PROTOCOL_FACTS;
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing)) return "";
    return test::ReadFileBytes(path);
}

// The text from the heading that starts with `from` to the next "## " heading.
std::string Section(const std::string& facts, const std::string& from) {
    const std::size_t start = facts.find("\n" + from);
    if (start == std::string::npos) return "";
    const std::size_t end = facts.find("\n## ", start + 1);
    return facts.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The event IDs of the section's tables: rows "| 0xHHHH | ..." and
// "| 0xHHHH / 0xHHHH | ...", and the other forms its notes name ("i.e. 0xHHHH").
std::set<std::uint16_t> EventIds(const std::string& section) {
    std::set<std::uint16_t> ids;
    const std::regex row(R"(^\| (0x[0-9A-F]{4})(?: / (0x[0-9A-F]{4}))? \|)");
    const std::regex note(R"(i\.e\. (0x[0-9A-F]{4}))");
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            for (std::size_t group = 1; group <= 2; ++group)
                if (match[group].matched) ids.insert(static_cast<std::uint16_t>(std::stoul(match[group], nullptr, 16)));
        } else if (std::regex_search(line, match, note)) {
            ids.insert(static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16)));
        }
    }
    return ids;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProtocolTables, EveryEventIdOfTheFactsIsInTheTableAndNoOther) {
    const std::string facts = ProtocolFacts();
    ASSERT_FALSE(facts.empty()) << "no protocol facts at " << VONDRIK_PROTOCOL_FACTS;
    const std::set<std::uint16_t> ids = EventIds(Section(facts, "## 5h."));
    ASSERT_GE(ids.size(), 100u) << "the event tables were not found";
    for (const std::uint16_t id : ids) {
        const std::string meaning = EventMeaning(id, 0);
        SCOPED_TRACE(id);
        EXPECT_NE(meaning.rfind("event class ", 0), 0u) << "unknown to the table";
        EXPECT_FALSE(EndsWith(meaning, " (coming)") || EndsWith(meaning, " (going)"))
            << "known only in its other form: " << meaning;
    }
    EXPECT_EQ(KnownEventCount(), ids.size()) << "the table names IDs the facts do not";
}

// The LED IDs of the section's list "1 SF group error, 2 INTF ..., 0x0A USR1,
// ..., 0x0F–0x11 RACK0–2, ...; 0x80–0x84 IF/UF/MF/CF/TF".
std::map<unsigned, std::string> LedNames(const std::string& section) {
    std::map<unsigned, std::string> names;
    const std::size_t start = section.find("LED IDs [");
    if (start == std::string::npos) return names;
    const std::size_t end = section.find("A CPU lists", start);
    std::string list = section.substr(start, end - start);
    list = list.substr(list.find("]:") + 2);
    const std::regex numbered_range(R"((0x[0-9A-F]{2})–(0x[0-9A-F]{2}) ([A-Z]+)([0-9])–([0-9]))");
    const std::regex slashed_range(R"((0x[0-9A-F]{2})–(0x[0-9A-F]{2}) ([A-Z]+(?:/[A-Z]+)+))");
    const std::regex single(R"((?:^\s*|[,;]\s*)(0x[0-9A-F]{2}|[0-9]+) ([A-Z][A-Z0-9]+))");
    std::smatch match;
    for (auto at = list.cbegin(); std::regex_search(at, list.cend(), match, numbered_range); at = match[0].second) {
        unsigned id = std::stoul(match[1], nullptr, 16);
        for (int digit = std::stoi(match[4]); digit <= std::stoi(match[5]); ++digit, ++id)
            names[id] = match[3].str() + std::to_string(digit);
        EXPECT_EQ(id - 1, std::stoul(match[2], nullptr, 16)) << match[0];
    }
    for (auto at = list.cbegin(); std::regex_search(at, list.cend(), match, slashed_range); at = match[0].second) {
        unsigned id = std::stoul(match[1], nullptr, 16);
        std::istringstream parts(match[3].str());
        for (std::string name; std::getline(parts, name, '/'); ++id) names[id] = name;
        EXPECT_EQ(id - 1, std::stoul(match[2], nullptr, 16)) << match[0];
    }
    for (auto at = list.cbegin(); std::regex_search(at, list.cend(), match, single); at = match[0].second) {
        const std::string number = match[1];
        const unsigned id = number.rfind("0x", 0) == 0 ? std::stoul(number, nullptr, 16) : std::stoul(number);
        names.emplace(id, match[2]);
    }
    return names;
}

TEST(ProtocolTables, EveryLedIdHasTheNameOfTheFactsOrNone) {
    const std::string facts = ProtocolFacts();
    ASSERT_FALSE(facts.empty()) << "no protocol facts at " << VONDRIK_PROTOCOL_FACTS;
    const std::map<unsigned, std::string> names = LedNames(Section(facts, "## 5g."));
    ASSERT_GE(names.size(), 20u) << "the LED list was not found";
    for (unsigned id = 0; id < 256; ++id) {
        const auto named = names.find(id);
        char unnamed[16];
        std::snprintf(unnamed, sizeof unnamed, "LED 16#%02X", id);
        EXPECT_EQ(LedName(static_cast<std::uint8_t>(id)), named == names.end() ? unnamed : named->second)
            << "LED ID " << id;
    }
}

}  // namespace
}  // namespace vondrik
