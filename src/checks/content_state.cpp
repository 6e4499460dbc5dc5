/*
 * Turns the record of past block reads into text and back, strictly enough that a cut or edited
 * file is noticed. FormatContentState writes the lines in the order ParseContentState insists on:
 * format first, then the times and blocks, and an end line that counts the blocks. BlockLine and
 * ParseBlockLine are a matching pair for one block, and both lean on UtcText and UtcMilliseconds
 * for the read time. A change to what one side writes needs the same change on the side that reads
 * it. ReadContentStateFile joins the parser to the shared reading of kept files.
 */
#include "checks/content_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/checked_output.h"
#include "common/integer_conversion.h"
#include "plc/block_listing.h"

namespace vondrik {

namespace {

constexpr std::string_view kHeaderLines[] = {
    "# Content state of vondrik --program --content: when each block's body was last read.",
    "# Each run reads the blocks read longest ago and records what it found; delete this file to start again.",
};
// Compared as a whole line, so "format=10" is not taken for this format.
constexpr std::string_view kFormatLine = "format=1";
constexpr std::string_view kRecordedKey = "recorded";
constexpr std::string_view kEndKey = "end";
// Stands in the place of the hash digits; ParseBlockLine tests for it before it tries to read a
// digest.
constexpr std::string_view kWithheld = "withheld";
// Every user block of every type, and room for the other lines.
constexpr std::size_t kLongestState = 5 * 65536 * 128 + 64 * 1024;

std::string BlockLine(const BlockKey& key, const ContentRecord& record) {
    return std::string(kListedTypeNames[key.type]) + " " + std::to_string(key.number) +
           " read=" + UtcText(record.readAt) +
           " body=" + (record.body ? Sha256Hex(*record.body) : std::string(kWithheld));
}

// "FC 12 read=... body=..." into key and record; false when it is no such line.
bool ParseBlockLine(std::string_view line, BlockKey& key, ContentRecord& record) {
    // Finds the type whose name opens the line. The blank after the name is part of the match, so
    // that a name which merely begins a longer word does not count.
    std::size_t type = 0;
    while (type < kListedTypeCount &&
           !(line.starts_with(kListedTypeNames[type]) && line.size() > kListedTypeNames[type].size() &&
             line[kListedTypeNames[type].size()] == ' ')) {
        ++type;
    }
    // One test for two cases: a system type, and a line that matched no name, where type has run
    // up to kListedTypeCount. It also comes before kListedTypeNames is indexed with type.
    if (type >= kFirstSystemType) return false;
    std::string_view rest = line.substr(kListedTypeNames[type].size() + 1);
    const std::size_t blank = rest.find(' ');
    // From here on a false return can leave key or record partly filled, so a caller must drop
    // both.
    if (blank == std::string_view::npos || !StoreNumberOf(rest.substr(0, blank), key.number)) return false;
    key.type = static_cast<std::uint8_t>(type);
    rest.remove_prefix(blank + 1);
    constexpr std::string_view kRead = "read=";
    constexpr std::string_view kBody = " body=";
    if (!rest.starts_with(kRead)) return false;
    rest.remove_prefix(kRead.size());
    const std::size_t bodyAt = rest.find(kBody);
    if (bodyAt == std::string_view::npos) return false;
    // The text between "read=" and " body=" has to be exactly the form UtcText writes; a further
    // blank makes it invalid.
    const std::optional<std::int64_t> readAt = UtcMilliseconds(rest.substr(0, bodyAt));
    const std::string_view body = rest.substr(bodyAt + kBody.size());
    if (!readAt) return false;
    record.readAt = *readAt;
    if (body == kWithheld) {
        record.body.reset();
        return true;
    }
    record.body = Sha256OfHex(body);
    // Writing the digest out again and comparing admits only the spelling Sha256Hex produces, so
    // one digest has one form in the file, and nothing may trail it.
    return record.body.has_value() && body == Sha256Hex(*record.body);
}

}  // namespace

std::string UtcText(std::int64_t milliseconds) {
    using namespace std::chrono;
    // Negative times are raised to 0, the earliest time UtcMilliseconds reads back.
    const sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0))};
    // Splits the time into whole days and the rest of the day: 90061250 ms is one day and 3661250
    // ms, which gives "1970-01-02T01:01:01.250Z".
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> clock{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::optional<std::int64_t> UtcMilliseconds(std::string_view text) {
    using namespace std::chrono;
    // "YYYY-MM-DDThh:mm:ss.mmmZ"
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return std::nullopt;
    }
    int parts[7] = {};
    // Start and width of year, month, day, hour, minute, second and milliseconds in the 24
    // characters; the two arrays and parts share one index.
    const std::size_t at[7] = {0, 5, 8, 11, 14, 17, 20};
    const std::size_t width[7] = {4, 2, 2, 2, 2, 2, 3};
    for (int i = 0; i < 7; ++i) {
        const std::string_view digits = text.substr(at[i], width[i]);
        // Plain digits are demanded here, so that a signed field such as "-1" is refused before
        // the conversion.
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        if (!StoreNumberOf(digits, parts[i])) return std::nullopt;
    }
    const year_month_day date{year(parts[0]), month(static_cast<unsigned>(parts[1])),
                              day(static_cast<unsigned>(parts[2]))};
    // date.ok() refuses days like February 30, and must be asked before date is turned into
    // sys_days below. A leap second written as 60 is refused too.
    if (parts[0] < 1970 || !date.ok() || parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return std::nullopt;
    const sys_time<std::chrono::milliseconds> time =
        sys_days(date) + hours(parts[3]) + minutes(parts[4]) + seconds(parts[5]) + std::chrono::milliseconds(parts[6]);
    return time.time_since_epoch().count();
}

std::string FormatContentState(const ContentState& state) {
    std::string text;
    const auto line = [&text](std::string_view content) {
        text += content;
        text += kLineEnd;
    };
    for (const std::string_view header : kHeaderLines) line(header);
    line(kFormatLine);
    // The free texts are escaped here and go through UnescapedText when parsed; the two calls
    // belong together.
    line(std::string(kRecordedKey) + "=" + EscapedText(state.recorded));
    if (state.recordedFor) line(std::string(kRecordedForKey) + "=" + EscapedText(*state.recordedFor));
    for (const auto& [key, record] : state.blocks) line(BlockLine(key, record));
    // The count lets the parser notice block lines that were lost, even when the end line itself
    // is still there.
    line(std::string(kEndKey) + "=" + std::to_string(state.blocks.size()));
    return text;
}

// Walks the lines once, with three flags for the lines that must occur. Each refusal sets problem
// before it returns, and no partly read state is handed out.
std::optional<ContentState> ParseContentState(std::string_view text, std::string& problem) {
    ContentState state;
    bool formatSeen = false;
    bool recordedSeen = false;
    bool endSeen = false;
    int lineNumber = 0;
    for (const std::string_view line : TextLines(text)) {
        // Counted before comments and empty lines are skipped, so the number in a message matches
        // what an editor shows.
        ++lineNumber;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(lineNumber);
        if (endSeen) {
            problem = where + " follows the end line";
            return std::nullopt;
        }
        if (!formatSeen) {
            if (line != kFormatLine) {
                problem = line.starts_with("format=") ? where + ": unknown format (written by a newer sensor?)"
                                                      : where + ": the format line must come first";
                return std::nullopt;
            }
            formatSeen = true;
            continue;
        }
        BlockKey key;
        ContentRecord record;
        // Block lines are tried first. A damaged one, such as "FC 12 read=x", falls through to the
        // key handling, is split into the key "FC 12 read", and is refused there as an unknown
        // key.
        if (ParseBlockLine(line, key, record)) {
            if (!state.blocks.emplace(key, record).second) {
                problem = where + ": " + std::string(kListedTypeNames[key.type]) + " " + std::to_string(key.number) +
                          " given twice";
                return std::nullopt;
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        // Splits at the first "=", so the value may contain further ones.
        const std::string_view key_ = line.substr(0, equals == std::string_view::npos ? line.size() : equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        if (equals == std::string_view::npos) {
            problem = where + " is no block line and has no \"=\"";
            return std::nullopt;
        }
        if (key_ == kEndKey) {
            std::size_t count = 0;
            // Nothing but comments and empty lines may follow, so the blocks read so far are the
            // total. With "end=3" after two block lines the file is refused.
            if (!StoreNumberOf(value, count) || count != state.blocks.size()) {
                problem = "the end line does not count the file's " + std::to_string(state.blocks.size()) +
                          " blocks (the file was cut short or edited)";
                return std::nullopt;
            }
            endSeen = true;
            continue;
        }
        const bool recorded = key_ == kRecordedKey;
        if (!recorded && key_ != kRecordedForKey) {
            problem = where + ": unknown key or invalid block line";
            return std::nullopt;
        }
        // "recorded" needs its own flag because its text may be empty, while the optional
        // recordedFor tells by itself whether it was given.
        if (recorded ? recordedSeen : state.recordedFor.has_value()) {
            problem = where + ": \"" + std::string(key_) + "\" given twice";
            return std::nullopt;
        }
        std::optional<std::string> unescaped = UnescapedText(value);
        if (!unescaped) {
            problem = where + ": invalid " + std::string(key_);
            return std::nullopt;
        }
        if (recorded) {
            recordedSeen = true;
            state.recorded = std::move(*unescaped);
        } else {
            state.recordedFor = std::move(*unescaped);
        }
    }
    if (!formatSeen) {
        problem = "no format line";
        return std::nullopt;
    }
    if (!recordedSeen) {
        problem = "no recorded";
        return std::nullopt;
    }
    if (!endSeen) {
        problem = "no end line (the file was cut short)";
        return std::nullopt;
    }
    return state;
}

// The longest block line is about 111 characters with its line end, so the 128 per block in
// kLongestState leave a margin.
ContentStateFile ReadContentStateFile(const std::string& path) {
    return ReadParsedKeptFile<ContentState>(path, kLongestState, ParseContentState);
}

}  // namespace vondrik
