/*
 * Turns the controller options into profile settings and into the names of the files kept for a
 * controller. ProfileOfOptions builds on ApplyControllerOptions, which can equally be laid over
 * contents that are already filled. The two stem functions share StemOf and differ only in the
 * address they hand it: one goes through the parsed key, the other works on the text as written.
 */
#include "run/controller_options.h"

#include <optional>

#include "common/controller_address.h"
#include "run/profile_settings.h"

namespace vondrik {

bool RunsWithoutProfile(const ControllerOptions& controller, const std::vector<std::string>& arguments) {
    if (controller.host.empty()) return false;
    // A first argument without "=" counts as a profile, so a host alone does not rule one out.
    return arguments.empty() || arguments.front().find('=') != std::string::npos;
}

ProfileContents ProfileOfOptions(const ControllerOptions& controller) {
    ProfileContents contents;
    contents.settings.description = controller.host;
    ApplyControllerOptions(controller, contents);
    // Defaults come after the options and fill only what is still empty; "--rack=0" has already
    // left "0" here.
    if (contents.settings.rackText.empty()) contents.settings.rackText = std::to_string(kDefaultRack);
    if (contents.settings.slotText.empty()) contents.settings.slotText = std::to_string(kDefaultSlot);
    return contents;
}

void ApplyControllerOptions(const ControllerOptions& controller, ProfileContents& contents) {
    ProfileSettings& settings = contents.settings;
    if (!controller.host.empty()) settings.address = controller.host;
    // Tests whether a value is present, not its size, so a given 0 still replaces the profile's
    // rack.
    if (controller.rack) settings.rackText = std::to_string(*controller.rack);
    if (controller.slot) settings.slotText = std::to_string(*controller.slot);
    if (controller.connectionType) contents.connectionType = *controller.connectionType;
    if (controller.logoTsaps) {
        settings.controllerType = std::string(kLogoControllerType);
        settings.localTsapText = controller.logoTsaps->first;
        settings.remoteTsapText = controller.logoTsaps->second;
    }
}

namespace {

// The address's one form; the text as it is should it be none (-H checks
// it before, so only a caller outside the run meets this).
std::string AddressKey(std::string_view address) {
    std::string problem;
    const std::optional<ControllerAddress> parsed = ParseControllerAddress(address, problem);
    return parsed ? parsed->Key() : std::string(address);
}

// "ADDRESS-rRACK-sSLOT" with the brackets dropped and every character other
// than a letter, digit, "." or "-" as "_".
std::string StemOf(std::string_view address, std::int32_t rack, std::int32_t slot) {
    std::string stem;
    for (const char c : address) {
        if (c == '[' || c == ']') continue;  // an IPv6 literal's brackets carry nothing
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        // A "/" is replaced too, so the address cannot add a directory level to the stem.
        stem += plain ? c : '_';
    }
    return stem + "-r" + std::to_string(rack) + "-s" + std::to_string(slot);
}

}  // namespace

std::string ControllerFileStem(std::string_view address, std::int32_t rack, std::int32_t slot) {
    return StemOf(AddressKey(address), rack, slot);
}

std::string WrittenControllerFileStem(std::string_view address, std::int32_t rack, std::int32_t slot) {
    constexpr std::string_view kDefaultPort = ":102";
    if (address.ends_with(kDefaultPort)) {
        const std::string_view host = address.substr(0, address.size() - kDefaultPort.size());
        // In "fe80::1:102" the ending is the address's last group, not a port, so it stays;
        // "[::1]:102" loses it and gives "__1-r0-s2".
        const bool bareIpv6 = !host.starts_with('[') && host.find(':') != std::string_view::npos;
        if (!bareIpv6) address = host;
    }
    return StemOf(address, rack, slot);
}

std::string ControllerOwner(std::string_view address, std::int32_t rack, std::int32_t slot) {
    // The key keeps its characters here, so different keys that share a stem still get different
    // owners.
    return AddressKey(address) + " rack " + std::to_string(rack) + " slot " + std::to_string(slot);
}

}  // namespace vondrik
