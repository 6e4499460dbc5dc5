// The web route's settings: the certificate pin's forms, the route's names,
// and which combinations of trust, user and password file are refused.
#include "run/web_settings.h"

#include <gtest/gtest.h>

namespace vondrik {
namespace {

// Checks how the web route's settings are read from options and profile texts. Pin texts are
// brought to one form, a route is chosen with the option ahead of the profile, and trust and login
// are resolved together into WebRouteSettings or refused with a text. This constant is the normal
// form the pin cases expect: 64 lower-case hex digits without colons.
const std::string kPin = "12a1ad5e314dd748ea19a3418ee5905589cbb688fee7fc4e3af021e41f42bd69";

TEST(WebSettingsTest, PinFormsAreOneFingerprint) {
    // Letter case and colons do not matter, even when colons separate only some of the bytes, as
    // in the fourth row. A space inside the digits, a wrong digit count or a character that is no
    // hex digit gives no pin.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {kPin, kPin},
        {"12A1AD5E314DD748EA19A3418EE5905589CBB688FEE7FC4E3AF021E41F42BD69", kPin},
        {"12:A1:AD:5E:31:4D:D7:48:EA:19:A3:41:8E:E5:90:55:89:CB:B6:88:FE:E7:FC:4E:3A:F0:21:E4:1F:42:BD:69", kPin},
        {"12:a1" + kPin.substr(4), kPin},
        {kPin.substr(2), std::nullopt},         // 62 digits
        {kPin + "00", std::nullopt},            // 66 digits
        {"zz" + kPin.substr(2), std::nullopt},  // no hex digit
        {kPin.substr(0, 32) + " " + kPin.substr(32), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, pin] : cases) EXPECT_EQ(TlsPinOfText(text), pin) << text;
}

TEST(WebSettingsTest, RouteFromTheOptionElseTheProfile) {
    ControllerOptions options;
    ProfileSettings profile;
    std::string problem;
    // With neither an option nor a profile text the route is S7comm.
    EXPECT_EQ(RunRoute(options, profile, problem), ControllerRoute::S7comm);
    // The trailing space is part of the case: the profile's text still names the route.
    profile.routeText = "web ";
    EXPECT_EQ(RunRoute(options, profile, problem), ControllerRoute::Web);
    options.route = ControllerRoute::S7comm;
    EXPECT_EQ(RunRoute(options, profile, problem), ControllerRoute::S7comm);
    // The option has to go first, since it would win over the profile and the unknown name below
    // would not be looked at.
    options.route.reset();
    profile.routeText = "https";
    EXPECT_EQ(RunRoute(options, profile, problem), std::nullopt);
    EXPECT_NE(problem.find("names no route"), std::string::npos) << problem;
    EXPECT_FALSE(OfferedOnWebRoute(CheckKind::Flags));
    EXPECT_TRUE(OfferedOnWebRoute(CheckKind::Health));
}

TEST(WebSettingsTest, TrustAndLoginCombinations) {
    // The four strings at the end are compared only for accepted rows; for a refused row, refusal
    // is a piece of text the message must contain.
    struct Case {
        const char* name;
        ControllerOptions options;
        ProfileSettings profile;
        const char* refusal;  // nullptr: accepted
        std::string caFile, pin, user, passwordFile;
    };
    ControllerOptions pinOption;
    pinOption.tlsPin = kPin;
    ControllerOptions caOption;
    caOption.caFile = "ca.pem";
    ProfileSettings pinProfile;
    // Colons, capitals and a trailing space, yet the rows using it expect kPin: the resolved
    // setting holds the normal form.
    pinProfile.webTlsPinText =
        "12:A1:AD:5E:31:4D:D7:48:EA:19:A3:41:8E:E5:90:55:89:CB:B6:88:FE:E7:FC:4E:3A:F0:21:E4:1F:42:BD:69 ";
    ProfileSettings caProfile;
    caProfile.webCaFile = "plant-ca.pem";
    ProfileSettings badPinProfile;
    badPinProfile.webTlsPinText = "12:A1";
    ControllerOptions both = pinOption;
    both.caFile = "ca.pem";
    // The login variants start from pinOption, so trust is already settled and a refusal can only
    // concern the user or the password file.
    ControllerOptions userOnly = pinOption;
    userOnly.user = "monitor";
    ControllerOptions fileOnly = pinOption;
    fileOnly.passwordFile = "monitor.pw";
    ControllerOptions login = userOnly;
    login.passwordFile = "monitor.pw";
    ProfileSettings loginProfile = pinProfile;
    loginProfile.webUser = "monitor";
    loginProfile.webPasswordFile = "monitor.pw";
    // A trust option replaces the profile's trust of either kind: with ca.pem as option and a pin
    // in the profile, the expected pin is empty. Two trust options together are refused instead of
    // ranked.
    const std::vector<Case> cases = {
        {"no trust", {}, {}, "give --ca-file=PATH or --tls-pin=HEX", "", "", "", ""},
        {"pin option", pinOption, {}, nullptr, "", kPin, "", ""},
        {"pin in the profile", {}, pinProfile, nullptr, "", kPin, "", ""},
        {"CA in the profile", {}, caProfile, nullptr, "plant-ca.pem", "", "", ""},
        {"CA option over the profile's pin", caOption, pinProfile, nullptr, "ca.pem", "", "", ""},
        {"pin option over the profile's CA", pinOption, caProfile, nullptr, "", kPin, "", ""},
        {"both options", both, {}, "either --ca-file or --tls-pin", "", "", "", ""},
        {"profile pin no fingerprint", {}, badPinProfile, "is no SHA-256 fingerprint", "", "", "", ""},
        {"user without file", userOnly, {}, "needs the password in a file", "", "", "", ""},
        {"file without user", fileOnly, {}, "needs the user it is for", "", "", "", ""},
        {"login", login, {}, nullptr, "", kPin, "monitor", "monitor.pw"},
        {"login from the profile", {}, loginProfile, nullptr, "", kPin, "monitor", "monitor.pw"},
    };
    for (const Case& row : cases) {
        // New for each row, so a value left by an earlier row cannot satisfy a later one.
        WebRouteSettings settings;
        const std::optional<std::string> refusal = ResolveWebRouteSettings(row.options, row.profile, settings);
        if (row.refusal == nullptr) {
            // The refusal is dereferenced only when the assertion fails, which is when it holds a
            // value.
            ASSERT_FALSE(refusal) << row.name << ": " << *refusal;
            EXPECT_EQ(settings.caFile, row.caFile) << row.name;
            EXPECT_EQ(settings.tlsPin, row.pin) << row.name;
            EXPECT_EQ(settings.user, row.user) << row.name;
            EXPECT_EQ(settings.passwordFile, row.passwordFile) << row.name;
        } else {
            ASSERT_TRUE(refusal) << row.name;
            EXPECT_NE(refusal->find(row.refusal), std::string::npos) << row.name << ": " << *refusal;
        }
    }
}

}  // namespace
}  // namespace vondrik
