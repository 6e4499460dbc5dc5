// The documents a monitor reads from the sensor, written out independently of
// the sensor's code: the eight flag channels in each dialect and the shapes of
// a whole run's output (measured, with an error entry, aborted).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondrik::test {

enum class Dialect { Xml, Statistic, Context };

// "--dialect=xml", "--dialect=statistic", "--dialect=context".
std::string DialectOption(Dialect dialect);

// The eight flag channels for a flag text such as "01000010" (channel
// "Flag No 0: (No Info)" first, with the first character's value).
std::string Channels(Dialect dialect, std::string_view flags);

// A run that measured: header, the eight channels, the closing message, footer.
std::string MeasuredDocument(Dialect dialect, std::string_view flags, std::string_view message);

// A run whose connection or block query failed: header, the error entry,
// footer; no channels and no message.
std::string ErrorEntryDocument(Dialect dialect, std::string_view text);

// A run whose reading stands beside an error entry (a kept file it could not
// use): header, the error entry, the channels, footer; no message.
std::string ErrorEntryDocument(Dialect dialect, std::string_view text, std::string_view channels);

// A run aborted after the header: the closing error and no footer.
std::string AbortedDocument(Dialect dialect, std::string_view text);

// The values of the eight posture channels; nothing leaves a channel out.
struct PostureValues {
    std::optional<long> cpuRunning;
    std::optional<long> modeSwitch;
    std::optional<long> protectionLevel;
    std::optional<long> programChanged;
    std::optional<long> hardwareChanged;
    std::optional<long> blockChanged = 0;
    long knowHowProtected = 0;
    long blockChecksum = 0;
    std::optional<long> protectionLowered;
    // A comparison could not be made: the first channel carries PRTG's
    // warning mark in Xml.
    bool warning = false;
};

// The posture channels that have a value, with the alarm limits in Xml.
std::string PostureChannels(Dialect dialect, const PostureValues& values);

// A posture run that measured: header, channels, closing message, footer.
std::string PostureDocument(Dialect dialect, const PostureValues& values, std::string_view message);

// Only the header: what stands on standard output when the process fails
// after opening the document.
std::string HeaderOnly(Dialect dialect);

}  // namespace vondrik::test
