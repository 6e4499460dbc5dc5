#include "config_blocks.h"

#include <functional>
#include <string>

#include "s7_time.h"

namespace plcsim::config_file {
namespace {

// Extra block information bytes: at most this many, and what "extra=N" fills
// them with (a value no decoder mistakes for a text or a zero field).
constexpr uint32_t kMaxExtraBytes = 1024;
constexpr uint8_t kExtraByte = 0xEE;

// A body holds at most the three parts the header counts in 16 bits each.
constexpr size_t kMaxBodyBytes = 3 * 0xFFFF;

constexpr uint8_t kSfc = 0x0D;
constexpr uint8_t kSfb = 0x0F;
constexpr uint8_t kDb = 0x0A;
constexpr uint8_t kSdb = 0x0B;

// A block timestamp must be a real date and time the S7 format can carry.
DateTime ParseBlockTimestamp(const std::string& date, const std::string& time) {
    const DateTime value = ParseValidDateTime(date, time);
    long days = DaysSince1984(value.year, value.month, value.day);
    if (days < 0 || days > 0xFFFF) Fail("date outside 1984-01-01..2163-06-06: '" + date + "'");
    return value;
}

std::string ParseBlockText(const std::string& text, const std::string& what) {
    if (text.size() > 8) Fail(what + " longer than 8 characters: '" + text + "'");
    return text;
}

// A block of the type with the defaults a real CPU's blocks of that type have.
BlockInfo NewBlock(uint8_t sub_block_type) {
    BlockInfo block;
    block.sub_block_type = sub_block_type;
    block.language = sub_block_type == kDb ? 0x05 : sub_block_type == kSdb ? 0x07 : 0x01;  // DB, SDB, else AWL
    block.list_flags = sub_block_type == kSfc || sub_block_type == kSfb ? 0x42 : 0x22;
    return block;
}

// Sets the fields "key=value" from tokens[first] on; returns the keys given.
std::set<std::string> ApplyBlockFields(const Tokens& tokens, size_t first, BlockInfo& block) {
    using Setter = std::function<void(const std::string&)>;
    auto u8 = [](uint8_t& field, const char* what) {
        return Setter(
            [&field, what](const std::string& v) { field = static_cast<uint8_t>(ParseNumber(v, 0xFF, what)); });
    };
    auto u16 = [](uint16_t& field, const char* what) {
        return Setter(
            [&field, what](const std::string& v) { field = static_cast<uint16_t>(ParseNumber(v, 0xFFFF, what)); });
    };
    auto u32 = [](uint32_t& field, const char* what) {
        return Setter([&field, what](const std::string& v) { field = ParseNumber(v, 0xFFFFFFFF, what); });
    };
    auto text = [](std::string& field, const char* what) {
        return Setter([&field, what](const std::string& v) { field = ParseBlockText(v, what); });
    };
    const std::map<std::string, Setter> setters = {
        {"flags", u8(block.flags, "flags")},
        {"lang", u8(block.language, "language")},
        {"list-flags", u8(block.list_flags, "list flags")},
        {"load", u32(block.load_size, "load size")},
        {"security", u32(block.security, "security")},
        {"sbb", u16(block.sbb_length, "SBB length")},
        {"add", u16(block.add_length, "ADD length")},
        {"local", u16(block.local_data, "local data")},
        {"mc7", u16(block.mc7_size, "MC7 size")},
        {"author", text(block.author, "author")},
        {"family", text(block.family, "family")},
        {"header", text(block.header, "header")},
        {"version", u8(block.version, "version")},
        {"checksum", u16(block.checksum, "checksum")},
        {"unknown2", u16(block.unknown2, "unknown2")},
        {"byte8", u8(block.byte8, "byte8")},
        {"reserved1", u32(block.reserved1, "reserved1")},
        {"reserved2", u32(block.reserved2, "reserved2")},
        {"info-error", u16(block.info_error, "info error")},
        {"upload-error", u16(block.upload_error, "upload error")},
        {"body-seed", u32(block.body_seed, "body seed")},
    };

    std::set<std::string> given;
    for (size_t i = first; i < tokens.size(); ++i) {
        auto [name, value] = SplitKeyValue(tokens[i]);
        if (!given.insert(name).second) Fail("block field '" + name + "' given twice");
        if (name == "code-date" || name == "intf-date") {
            std::string time;
            const std::string date = SplitDateAndTime(tokens, i, value, time);
            (name == "code-date" ? block.code_date : block.interface_date) = ParseBlockTimestamp(date, time);
            continue;
        }
        if (name == "extra" || name == "extra-data") {
            if (given.count("extra") + given.count("extra-data") > 1) Fail("give either extra or extra-data");
            block.extra = name == "extra"
                              ? std::vector<uint8_t>(ParseNumber(value, kMaxExtraBytes, "extra byte count"), kExtraByte)
                              : ParseHexBytes(value, kMaxExtraBytes, "extra-data");
            continue;
        }
        if (name == "body") {
            block.body = ParseHexBytes(value, kMaxBodyBytes, "body");
            continue;
        }
        if (name == "image") {
            if (value != "full" && value != "header-only")
                Fail("image is 'full' or 'header-only', got '" + value + "'");
            block.header_only = value == "header-only";
            continue;
        }
        if (name == "data") {
            if (value != "fixed" && value != "moving") Fail("data is 'fixed' or 'moving', got '" + value + "'");
            if (value == "moving" && block.sub_block_type != kDb) Fail("only a DB has moving data");
            block.moving_data = value == "moving";
            continue;
        }
        auto it = setters.find(name);
        if (it == setters.end()) Fail("unknown block field '" + name + "'");
        it->second(value);
    }
    // A real CPU that sends extra bytes says how many in the low byte of
    // unknown 2; do the same unless the file sets it.
    if (!block.extra.empty() && !given.count("unknown2")) {
        block.unknown2 = static_cast<uint16_t>((block.unknown2 & 0xFF00) | (block.extra.size() & 0xFF));
    }
    if (block.body && given.count("body-seed")) Fail("give either body or body-seed");
    const size_t parts = static_cast<size_t>(block.mc7_size) + block.sbb_length + block.add_length;
    if (block.body && block.body->size() != parts) {
        Fail("body of " + std::to_string(block.body->size()) + " bytes, but mc7 + sbb + add give " +
             std::to_string(parts));
    }
    return given;
}

// A well-mixed 32-bit value of a block's type and number (the sizes of a range).
uint32_t Mix(uint8_t sub_block_type, uint16_t number) {
    uint32_t x = static_cast<uint32_t>(sub_block_type) << 16 | number;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// What differs from block to block in a real program, unless the range's
// line sets it: checksum, MC7 code length (even, as MC7 code is made of
// words; 2 for the firmware's SFC and SFB, as a real SFC 0 answered) and the
// load memory length (the code plus 88 bytes, as that SFC 0).
void VaryPerBlock(BlockInfo& block, const std::set<std::string>& given) {
    const uint32_t mixed = Mix(block.sub_block_type, block.number);
    if (!given.count("checksum")) block.checksum = RangeChecksum(block.sub_block_type, block.number);
    if (!given.count("mc7")) {
        switch (block.sub_block_type) {
            case kSfc:
            case kSfb: block.mc7_size = 2; break;
            case kDb: block.mc7_size = static_cast<uint16_t>(2 * (1 + mixed % 512)); break;
            default: block.mc7_size = static_cast<uint16_t>(2 * (10 + mixed % 1000)); break;
        }
    }
    if (!given.count("load")) block.load_size = block.mc7_size + 88u;
}

std::pair<uint16_t, uint16_t> ParseNumberRange(const std::string& text) {
    const size_t dash = text.find('-');
    const uint16_t first = static_cast<uint16_t>(ParseNumber(text.substr(0, dash), 0xFFFF, "block number"));
    if (dash == std::string::npos) return {first, first};
    const uint16_t last = static_cast<uint16_t>(ParseNumber(text.substr(dash + 1), 0xFFFF, "block number"));
    if (last < first) Fail("block range '" + text + "' runs backwards");
    return {first, last};
}

}  // namespace

uint16_t RangeChecksum(uint8_t sub_block_type, uint16_t number) {
    // Each step maps the 65536 values one to one (odd factors, xor with a
    // right shift), so no two numbers of a type share a checksum; the type's
    // own offset moves the same number elsewhere for another type.
    uint16_t x = static_cast<uint16_t>(number * 0x9E37u + sub_block_type * 0x3B1Du + 0x5A5Au);
    x = static_cast<uint16_t>(x ^ (x >> 7));
    x = static_cast<uint16_t>(x * 0x2F6Bu);
    x = static_cast<uint16_t>(x ^ (x >> 9));
    return x;
}

void BlockLines::Add(const BlockInfo& block, bool from_range) {
    if (blocks_.size() >= kMaxBlocks) Fail("more than " + std::to_string(kMaxBlocks) + " blocks");
    const Key key{block.sub_block_type, block.number};
    index_.emplace(key, blocks_.size());
    if (from_range) from_range_.insert(key);
    blocks_.push_back(block);
}

void BlockLines::ParseBlock(const Tokens& tokens) {
    if (tokens.size() < 3) Fail("'block' needs a type and a number");
    const uint8_t type = ParseBlockType(tokens[1]);
    const uint16_t number = static_cast<uint16_t>(ParseNumber(tokens[2], 0xFFFF, "block number"));
    const Key key{type, number};
    auto found = index_.find(key);
    if (found == index_.end()) {
        BlockInfo block = NewBlock(type);
        block.number = number;
        ApplyBlockFields(tokens, 3, block);
        Add(block, false);
        return;
    }
    // A block of a range: the line edits it in its place, once.
    if (from_range_.erase(key) == 0) Fail("block defined twice");
    ApplyBlockFields(tokens, 3, blocks_[found->second]);
}

void BlockLines::ParseRange(const Tokens& tokens) {
    if (tokens.size() < 3) Fail("'blocks' needs a type and a range FIRST-LAST");
    BlockInfo pattern = NewBlock(ParseBlockType(tokens[1]));
    const auto [first, last] = ParseNumberRange(tokens[2]);
    const std::set<std::string> given = ApplyBlockFields(tokens, 3, pattern);
    if (given.count("body")) Fail("a range takes no body: each block has its own (body-seed, or a block line)");
    const size_t count = static_cast<size_t>(last - first) + 1;
    if (blocks_.size() + count > kMaxBlocks) Fail("more than " + std::to_string(kMaxBlocks) + " blocks");
    for (uint32_t number = first; number <= last; ++number) {
        if (index_.count({pattern.sub_block_type, static_cast<uint16_t>(number)})) {
            Fail(BlockTypeName(pattern.sub_block_type) + " " + std::to_string(number) + " is already defined");
        }
    }
    for (uint32_t number = first; number <= last; ++number) {
        BlockInfo block = pattern;
        block.number = static_cast<uint16_t>(number);
        VaryPerBlock(block, given);
        Add(block, true);
    }
}

void ParseListError(const Tokens& tokens, BlockListSetting& lists) {
    if (tokens.size() < 2) {
        Fail("'list-error' takes a code, then 'counts', 'of-type [TYPE ...]' or 'follow-up [TYPE ...]'");
    }
    const uint16_t code = static_cast<uint16_t>(ParseNumber(tokens[1], 0xFFFF, "error code"));
    if (code == 0) Fail("list-error needs a non-zero error code");
    auto set_once = [](uint16_t& field, uint16_t value, const std::string& what) {
        if (field != 0) Fail("list-error for " + what + " given twice");
        field = value;
    };
    if (tokens.size() == 2) {
        set_once(lists.counts_error, code, "the counts");
        set_once(lists.of_type_error, code, "every type");
        return;
    }
    if (tokens[2] == "counts") {
        if (tokens.size() > 3) Fail("'list-error CODE counts' takes no types");
        set_once(lists.counts_error, code, "the counts");
        return;
    }
    const bool follow_up = tokens[2] == "follow-up";
    if (!follow_up && tokens[2] != "of-type") {
        Fail("list-error: expected 'counts', 'of-type' or 'follow-up', got '" + tokens[2] + "'");
    }
    const std::string which = follow_up ? " follow-up" : "";
    if (tokens.size() == 3) {
        set_once(follow_up ? lists.follow_up_error : lists.of_type_error, code, "every type" + which);
        return;
    }
    auto& per_type = follow_up ? lists.follow_up_errors : lists.type_errors;
    for (size_t i = 3; i < tokens.size(); ++i) {
        const uint8_t type = ParseBlockType(tokens[i]);
        for (const auto& [refused, ignored] : per_type) {
            if (refused == type) Fail("list-error for " + BlockTypeName(type) + which + " given twice");
        }
        per_type.emplace_back(type, code);
    }
}

}  // namespace plcsim::config_file
