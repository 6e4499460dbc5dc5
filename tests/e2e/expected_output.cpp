/*
 * Builds the expected output text of a sensor run from fixed tables and literals, one string per
 * dialect. Channel and PostureChannelText write a single entry, Channels and PostureChannels join
 * the entries in table order, and the document functions put header, message or error entry and
 * footer around them. The two line-based dialects have no header and mark the closing message or
 * error with "# ". Nothing is kept between calls, so each result depends on its arguments alone.
 */
#include "expected_output.h"

#include <stdexcept>

namespace vondrik::test {

namespace {

struct FlagChannel {
    const char* name;
    const char* key;  // the name with " / \ [ ] * ( ) :" turned into "_"
};

// A row's index is the position of its character in the flag text, so the order matters. Each
// replaced character gives an underscore of its own: the ": (" in the first name becomes "___" in
// its key.
const FlagChannel kFlagChannels[8] = {
    {"Flag No 0: (No Info)", "Flag_No_0___No_Info_"},
    {"Flag No 1: (Write Protected)", "Flag_No_1___Write_Protected_"},
    {"Flag No 2: No Retain", "Flag_No_2__No_Retain"},
    {"Flag No 3: (Unlinked)", "Flag_No_3___Unlinked_"},
    {"Flag No 4: KnowHow Protected", "Flag_No_4__KnowHow_Protected"},
    {"Flag No 5: (Standard Block)", "Flag_No_5___Standard_Block_"},
    {"Flag No 6: (DB Proteced)", "Flag_No_6___DB_Proteced_"},
    {"Flag No 7: (No Info)", "Flag_No_7___No_Info_"},
};

constexpr const char* kXmlHeader = "\r\n<Prtg>\r\n";
// The text before the footer already ends in CRLF, so the leading one here makes an empty line.
constexpr const char* kXmlFooter = "\r\n</Prtg>\r\n\r\n";
constexpr const char* kLineFooter = "\r\n";

// The Xml entry both starts and ends with CRLF, which leaves an empty line between neighbours; the
// statistic entry gets its empty line from the double CRLF at its end, and context entries follow
// each other directly.
std::string Channel(Dialect dialect, const FlagChannel& channel, char value) {
    const std::string name = channel.name;
    const std::string key = channel.key;
    const std::string v(1, value);
    switch (dialect) {
        case Dialect::Xml:
            return "\r\n<Result><Channel>" + name +
                   "</Channel>\r\n<Unit>Custom</Unit>\r\n"
                   "<CustomUnit>Set</CustomUnit>\r\n<Value>" +
                   v + "</Value></Result>\r\n";
        case Dialect::Statistic:
            return "Message." + key + ": " + name + " (Set)\r\nStatistic." + key + ": " + v + "\r\n\r\n";
        case Dialect::Context: return "ConText." + key + " " + v + ", <" + name + " (Set)>\r\n";
    }
    // Reached only by a value outside the enumeration, since each named dialect returns above.
    throw std::logic_error("unknown dialect");
}

constexpr const char* kNoLimits = "";

// limitLines reaches the text only in Xml; the other dialects drop it, and the warning mark a
// caller appended to it as well.
std::string PostureChannelText(Dialect dialect, const char* name, const char* key, const char* unit,
                               const std::string& limitLines, long value) {
    const std::string n = name;
    const std::string v = std::to_string(value);
    // An empty unit is shown as "(#)" in the line-based dialects, as for Block Checksum, while Xml
    // leaves out both unit elements.
    const std::string shownUnit = *unit ? unit : "#";
    switch (dialect) {
        case Dialect::Xml: {
            std::string text = "\r\n<Result><Channel>" + n + "</Channel>\r\n";
            if (*unit) text += std::string("<Unit>Custom</Unit>\r\n<CustomUnit>") + unit + "</CustomUnit>\r\n";
            return text + limitLines + "<Value>" + v + "</Value></Result>\r\n";
        }
        case Dialect::Statistic:
            return "Message." + std::string(key) + ": " + n + " (" + shownUnit + ")\r\nStatistic." + key + ": " + v +
                   "\r\n\r\n";
        case Dialect::Context: return "ConText." + std::string(key) + " " + v + ", <" + n + " (" + shownUnit + ")>\r\n";
    }
    throw std::logic_error("unknown dialect");
}

// The maximum is 0, so a value of 1 puts the channel in PRTG's error state with this message and a
// value of 0 does not.
std::string ChangedLimit(const char* what) {
    return std::string("<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n<LimitErrorMsg>") + what +
           " changed since baseline</LimitErrorMsg>\r\n";
}

}  // namespace

std::string PostureChannels(Dialect dialect, const PostureValues& values) {
    const std::string program = ChangedLimit("Program");
    const std::string hardware = ChangedLimit("Hardware");
    const std::string block = ChangedLimit("Block");
    // The order of the rows is the order of the output.
    const struct {
        const char* name;
        const char* key;
        const char* unit;
        std::string limitLines;
        // Plain long members of PostureValues convert to a filled optional, so the know-how and
        // checksum rows are always written.
        std::optional<long> value;
    } channels[] = {
        // The lookup alone: PRTG takes a channel's states from its lookup or
        // its limits, never both.
        {"CPU Running", "CPU_Running", "Set", "<ValueLookup>vondrik.cpu.running</ValueLookup>\r\n", values.cpuRunning},
        {"Mode Switch", "Mode_Switch", "Position", "<ValueLookup>vondrik.mode.switch</ValueLookup>\r\n",
         values.modeSwitch},
        {"Protection Level", "Protection_Level", "Level", "<ValueLookup>vondrik.protection.level</ValueLookup>\r\n",
         values.protectionLevel},
        {"Program Changed", "Program_Changed", "Set", program, values.programChanged},
        {"Hardware Changed", "Hardware_Changed", "Set", hardware, values.hardwareChanged},
        {"Block Changed", "Block_Changed", "Set", block, values.blockChanged},
        {"Block Know-How Protected", "Block_Know-How_Protected", "Set", kNoLimits, values.knowHowProtected},
        {"Block Checksum", "Block_Checksum", "", kNoLimits, values.blockChecksum},
        {"Protection Lowered", "Protection_Lowered", "Set",
         "<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n<LimitErrorMsg>Protection level lowered "
         "since baseline</LimitErrorMsg>\r\n",
         values.protectionLowered},
    };
    std::string text;
    bool warning = values.warning;
    for (const auto& channel : channels) {
        // Skipping comes before the warning is used up, so the mark lands on the first channel
        // written, not on the first row: with cpuRunning empty and modeSwitch set, Mode Switch
        // carries it.
        if (!channel.value) continue;
        const std::string lines = channel.limitLines + (warning ? "<Warning>1</Warning>\r\n" : "");
        // Cleared after the first written channel, so that no second one repeats the mark.
        warning = false;
        text += PostureChannelText(dialect, channel.name, channel.key, channel.unit, lines, *channel.value);
    }
    return text;
}

std::string PostureDocument(Dialect dialect, const PostureValues& values, std::string_view message) {
    std::string m(message);
    // The search resumes where the replacement was put; "&gt;" holds no ">" itself, so the loop
    // ends. "1 -> 2" becomes "1 -&gt; 2", and other characters, "<" and "&" included, stay as
    // passed.
    if (dialect == Dialect::Xml) {
        // The messages of posture runs hold "->": its ">" is written as an entity.
        for (std::size_t at = m.find('>'); at != std::string::npos; at = m.find('>', at)) m.replace(at, 1, "&gt;");
        return kXmlHeader + PostureChannels(dialect, values) + "\r\n<Text>" + m + "</Text>\r\n" + kXmlFooter;
    }
    return PostureChannels(dialect, values) + "# " + m + "\r\n" + kLineFooter;
}

std::string DialectOption(Dialect dialect) {
    switch (dialect) {
        case Dialect::Xml: return "--dialect=xml";
        case Dialect::Statistic: return "--dialect=statistic";
        case Dialect::Context: return "--dialect=context";
    }
    throw std::logic_error("unknown dialect");
}

// The header dialect_channels.h gives this name to a type in the same namespace, so one source
// file cannot include both headers.
std::string Channels(Dialect dialect, std::string_view flags) {
    // The loop below reads exactly positions 0 to 7, and a shorter text would be read past its
    // end. For "01000010" flags 1 and 6 get the value 1; the characters themselves are not
    // checked.
    if (flags.size() != 8) throw std::invalid_argument("a flag text has eight characters");
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) text += Channel(dialect, kFlagChannels[i], flags[i]);
    return text;
}

// Unlike PostureDocument, this puts the message in unchanged, so for Xml it has to be passed in
// the form the document shows.
std::string MeasuredDocument(Dialect dialect, std::string_view flags, std::string_view message) {
    const std::string m(message);
    if (dialect == Dialect::Xml) {
        return kXmlHeader + Channels(dialect, flags) + "\r\n<Text>" + m + "</Text>\r\n" + kXmlFooter;
    }
    return Channels(dialect, flags) + "# " + m + "\r\n" + kLineFooter;
}

std::string ErrorEntryDocument(Dialect dialect, std::string_view text) { return ErrorEntryDocument(dialect, text, ""); }

// The channels text goes in as it is, so it must already be written in the same dialect.
std::string ErrorEntryDocument(Dialect dialect, std::string_view text, std::string_view channels) {
    const std::string t(text);
    if (dialect == Dialect::Xml) {
        // The parentheses make the literal and the text a std::string first; kXmlHeader plus a
        // literal would add two pointers and not compile.
        return kXmlHeader + ("<Error>1</Error>\r\n<Text>" + t + "</Text>\r\n\r\n") + std::string(channels) + kXmlFooter;
    }
    return "# Error: " + t + "\r\n" + std::string(channels) + kLineFooter;
}

std::string AbortedDocument(Dialect dialect, std::string_view text) {
    const std::string t(text);
    // The root element is still closed, but without the extra CRLF that kXmlFooter has before and
    // after "</Prtg>". The line-based form likewise lacks the empty line of kLineFooter.
    if (dialect == Dialect::Xml) {
        return kXmlHeader + ("<Error>1</Error>\r\n<Text>" + t + "</Text>\r\n\r\n</Prtg>\r\n");
    }
    return "# Error: " + t + "\r\n";
}

std::string HeaderOnly(Dialect dialect) { return dialect == Dialect::Xml ? kXmlHeader : ""; }

}  // namespace vondrik::test
