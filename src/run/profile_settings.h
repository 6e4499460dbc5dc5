// The connection settings and texts a profile file holds.
#pragma once

#include <string>
#include <string_view>

namespace vondrik {

// The controller type that selects the connection by TSAPs instead of rack
// and slot; compared exactly (case counts, no trimming).
inline constexpr std::string_view kLogoControllerType = "LOGO!";

// All texts stay empty until a profile line sets them.
struct ProfileSettings {
    std::string address;         // "IP-Addr....: ", passed unchanged to the client library
    std::string rackText;        // "SPS-Rack...: ", converted to the run's rack
    std::string slotText;        // "SPS-Slot...: ", converted to the run's slot
    std::string controllerType;  // "SPS-Type...: ", "S7 - " normalised to "S7-"
    std::string localTsapText;   // "SPS-Local..: ", LOGO! only, such as "10.00"
    std::string remoteTsapText;  // "SPS-Remote.: ", LOGO! only, such as "20.00"
    std::string profileName;     // "SPS-Profile: ", the profile the test profile stands for
    std::string description;     // "Description: ", used in the closing message
    // The web route (S7-1200/1500 through their web server).
    std::string routeText;        // "SPS-Route..: ", "web" or "s7comm"; empty: S7comm
    std::string webUser;          // "Web-User...: ", the user to log in as; empty: none
    std::string webPasswordFile;  // "Web-PwdFile: ", the file holding that user's password
    std::string webCaFile;        // "Web-CA-File: ", the CA certificates (PEM) to verify the controller by
    std::string webTlsPinText;    // "Web-TLS-Pin: ", the certificate's SHA-256 fingerprint
};

}  // namespace vondrik
