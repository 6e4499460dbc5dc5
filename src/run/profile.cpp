#include "run/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_system.h"
#include "common/text.h"
#include "common/trace_log.h"
#include "common/uncaught_failure.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr int kKeyLength = 13;

constexpr std::string_view kConnectionTypeKey = "SPS-ConTyp.: ";
// The letter's position in this text is the connection type: P(G), O(P), S(7 Basic).
constexpr std::string_view kConnectionTypeLetters = "POS";

struct KeyedField {
    std::string_view key;
    std::string ProfileSettings::*field;
};

constexpr KeyedField kKeyedFields[] = {
    {"IP-Addr....: ", &ProfileSettings::address},         {"SPS-Rack...: ", &ProfileSettings::rackText},
    {"SPS-Slot...: ", &ProfileSettings::slotText},        {"SPS-Type...: ", &ProfileSettings::controllerType},
    {"SPS-Local..: ", &ProfileSettings::localTsapText},   {"SPS-Remote.: ", &ProfileSettings::remoteTsapText},
    {"SPS-Profile: ", &ProfileSettings::profileName},     {"Description: ", &ProfileSettings::description},
    {"SPS-Route..: ", &ProfileSettings::routeText},       {"Web-User...: ", &ProfileSettings::webUser},
    {"Web-PwdFile: ", &ProfileSettings::webPasswordFile}, {"Web-CA-File: ", &ProfileSettings::webCaFile},
    {"Web-TLS-Pin: ", &ProfileSettings::webTlsPinText},
};

constexpr bool AllKeysHaveKeyLength() {
    for (const KeyedField& keyed : kKeyedFields) {
        if (keyed.key.size() != kKeyLength) return false;
    }
    return kConnectionTypeKey.size() == kKeyLength;
}
static_assert(AllKeysHaveKeyLength());

// A UTF-8 character is at most this many bytes longer than its first byte.
constexpr std::size_t kCharacterTail = 3;

// At most kMaxTextLength bytes of the line from position from (counted from
// 1), never ending inside a UTF-8 character that the line goes on with: the
// cut may then be a few bytes shorter.
std::string TextFrom(std::string_view line, int from) {
    const std::size_t start = static_cast<std::size_t>(std::max(from, 1)) - 1;
    if (start >= line.size()) return {};
    const std::string_view rest = line.substr(start);
    return std::string(rest.substr(0, CutBetweenCharacters(rest, kMaxTextLength)));
}

void ApplyLine(std::string_view line, std::string_view marker, ProfileContents& contents) {
    const std::string lineKey = Sub(line, 1, kKeyLength);
    const std::string value = TextFrom(line, kKeyLength + 1);
    for (const KeyedField& keyed : kKeyedFields) {
        if (lineKey == keyed.key) contents.settings.*keyed.field = value;
    }
    if (lineKey == kConnectionTypeKey) {
        contents.connectionType = static_cast<std::int16_t>(Find(Sub(line, kKeyLength + 1, 1), kConnectionTypeLetters));
    }
    // Independent of the keys: the description of the selected block. The
    // character right after the line's first ":" is skipped, whatever it is.
    if (line.starts_with(marker)) {
        contents.channelDescription = Trim(TextFrom(line, Find(":", line) + 2));
    }
}

// "S7 - 300" becomes "S7-300", the way the controller type is traced.
std::string NormalisedControllerType(const std::string& type) {
    if (Sub(type, 1, 5) == "S7 - ") return "S7-" + Sub(type, 6, kMaxTextLength);
    return type;
}

[[noreturn]] void FailToRead(const std::string& path, const std::string& reason) {
    std::string message = "cannot read the profile " + path;
    if (!reason.empty()) message += ": " + reason;
    throw UncaughtFailure(message);
}

// Feeds the file to the parser in pieces: the profile is never held whole.
// The time budget is checked before every piece, so that a profile of
// gigabytes ends the run when the budget is spent instead of being read to
// its end.
void ReadFileInto(const std::string& path, ProfileParser& parser, const Deadline& deadline) {
    // A profile may be a symbolic link (it is only read); one that is no
    // longer a regular file when it is opened cannot be read.
    FileBlocks file(path, FileAccess::ReadThroughLinks);
    if (!file.IsOpen()) FailToRead(path, file.problem());
    char buffer[4096];
    std::size_t count = 0;
    while (!deadline.Spent() && (count = file.Read(buffer, sizeof buffer)) > 0) {
        parser.Feed({buffer, count});
        // A short block is the end of the file.
        if (count < sizeof buffer) break;
    }
    if (deadline.Spent()) FailToRead(path, std::string(kTimeBudgetSpentText));
    if (file.Failed()) FailToRead(path, file.problem());
}

}  // namespace

ProfileParser::ProfileParser(std::string_view marker)
    : marker_(marker),
      // Key and value; or the marker, the skipped character and the description.
      // and the bytes after the cut, which tell whether it splits a character.
      lineLimit_(std::max<std::size_t>(kKeyLength + kMaxTextLength, marker.size() + 1 + kMaxTextLength) +
                 kCharacterTail) {}

void ProfileParser::Feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (!SkipsByteOrderMark(c)) Add(c);
    }
}

void ProfileParser::Add(char c) {
    if (c == '\n') {
        EndLine();
        return;
    }
    lineStarted_ = true;
    if (c != '\r' && line_.size() < lineLimit_) line_ += c;
}

bool ProfileParser::SkipsByteOrderMark(char c) {
    static constexpr char kByteOrderMark[] = {'\xEF', '\xBB', '\xBF'};
    if (byteOrderMarkBytes_ < 0) return false;
    if (c == kByteOrderMark[byteOrderMarkBytes_]) {
        if (++byteOrderMarkBytes_ == static_cast<int>(std::size(kByteOrderMark))) byteOrderMarkBytes_ = -1;
        return true;
    }
    // No mark after all: the bytes held back belong to the first line.
    const int held = byteOrderMarkBytes_;
    byteOrderMarkBytes_ = -1;
    for (int i = 0; i < held; ++i) Add(kByteOrderMark[i]);
    return false;
}

void ProfileParser::EndLine() {
    ApplyLine(line_, marker_, contents_);
    line_.clear();
    lineStarted_ = false;
}

ProfileContents ProfileParser::Finish() {
    if (lineStarted_) EndLine();
    contents_.settings.controllerType = NormalisedControllerType(contents_.settings.controllerType);
    return contents_;
}

ProfileContents ParseProfile(std::string_view text, std::string_view marker) {
    ProfileParser parser(marker);
    parser.Feed(text);
    return parser.Finish();
}

ProfileContents ReadProfile(const std::string& path, std::string_view marker, const Deadline& deadline) {
    ProfileParser parser(marker);
    ReadFileInto(path, parser, deadline);
    return parser.Finish();
}

bool HasConnectionSettings(const ProfileSettings& settings) {
    return !settings.address.empty() && !settings.rackText.empty() && !settings.slotText.empty();
}

std::string ParameterText(std::string_view commandLine, std::string_view profileName) {
    std::string text(commandLine);
    if (Find(" #", text) > 0) text = CutBefore(text, " #");
    if (Find(" (", text) > 0) text = CutBefore(text, " (");
    if (text.starts_with("(Par")) text.clear();
    if (Sub(text, 1, 12) == kTestProfileName) {
        text = std::string(profileName) + Sub(text, 13, kMaxTextLength);
    }
    return text;
}

}  // namespace vondrik
