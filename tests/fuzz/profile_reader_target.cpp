// A command line and a profile text: whatever they hold, the profile reader
// keeps every value within its 99 characters, sees no line end inside a
// value, reads the text in pieces as it reads it whole, and a complete
// profile's rack and slot either convert or fail as a conversion.
#include <algorithm>
#include <string>
#include <string_view>

#include "common/integer_conversion.h"
#include "common/uncaught_failure.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "run/block_selection.h"
#include "run/profile.h"

namespace vondrik::fuzz {

namespace {

constexpr std::size_t kMaxValueLength = 99;

void CheckValue(const std::string& value) {
    FUZZ_CHECK(value.size() <= kMaxValueLength);
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
}

bool SameContents(const ProfileContents& a, const ProfileContents& b) {
    const ProfileSettings& x = a.settings;
    const ProfileSettings& y = b.settings;
    return x.address == y.address && x.rackText == y.rackText && x.slotText == y.slotText &&
           x.controllerType == y.controllerType && x.localTsapText == y.localTsapText &&
           x.remoteTsapText == y.remoteTsapText && x.profileName == y.profileName && x.description == y.description &&
           a.connectionType == b.connectionType && a.channelDescription == b.channelDescription;
}

}  // namespace

int ProfileReader(Input input) {
    const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    const std::size_t split = std::min(bytes.find('\0'), bytes.size());
    const std::string_view commandLine = bytes.substr(0, split);
    const std::string_view profileText = bytes.substr(std::min(split + 1, bytes.size()));

    const std::string marker = ParseBlockSelection(commandLine).marker;
    FUZZ_CHECK(marker.starts_with("* ") && marker.ends_with(":"));

    const ProfileContents contents = ParseProfile(profileText, marker);
    // The file is read in pieces: any cut gives the same result as the whole.
    ProfileParser pieces(marker);
    const std::size_t piece = 1 + input.size() % 7;
    for (std::size_t at = 0; at < profileText.size(); at += piece) pieces.Feed(profileText.substr(at, piece));
    FUZZ_CHECK(SameContents(pieces.Finish(), contents));
    const ProfileSettings& settings = contents.settings;
    for (const std::string* value : {&settings.address, &settings.rackText, &settings.slotText, &settings.localTsapText,
                                     &settings.remoteTsapText, &settings.profileName, &settings.description}) {
        CheckValue(*value);
    }
    // "S7 - 300" is normalised to "S7-300": never longer than its value.
    CheckValue(settings.controllerType);
    CheckValue(contents.channelDescription);
    FUZZ_CHECK(contents.connectionType >= 0 && contents.connectionType <= 3);
    (void)ParameterText(commandLine, settings.profileName);

    if (!HasConnectionSettings(settings)) {
        FUZZ_CHECK(settings.address.empty() || settings.rackText.empty() || settings.slotText.empty());
        return 0;
    }
    try {
        (void)TextToInteger(settings.rackText);
        (void)TextToInteger(settings.slotText);
    } catch (const ConversionFailure&) {
        // A rack or slot that is no integer: the process ends with exit code 1.
    }
    return 0;
}

}  // namespace vondrik::fuzz
