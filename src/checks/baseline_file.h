// The files a check keeps beside the profile between runs (baselines, and the
// state files that move on by themselves): readable text, one "key=value" or
// one record per line, written whole or not at all. Every check reads and
// writes them through this one place, so that they all share the same rules:
// a missing file is recorded, one that cannot be read or parsed is reported
// by name and kept, a new one replaces the old atomically.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrik {

// What a check found at a file's path.
struct KeptFile {
    enum class Status { Missing, Read, Unreadable };
    Status status = Status::Missing;
    std::string text;     // for Read: the whole file
    std::string problem;  // for Unreadable: why, short, without the file's contents
};

// Reads the file at path when it is at most maxBytes long. Nothing at the
// path is Missing; anything that cannot be read is Unreadable.
KeptFile ReadKeptFile(const std::string& path, std::size_t maxBytes);

// Replaces the file at path whole (a temporary file beside it, flushed to
// the disk, renamed over it); nothing on success, otherwise why.
std::optional<std::string> WriteKeptFile(const std::string& path, std::string_view text);

// The lines of a text, LF or CR LF line ends; a last line without line end
// counts.
std::vector<std::string_view> TextLines(std::string_view text);

// Texts from the controller as the files keep them: "\" as "\\", control
// characters as "\xHH"; and back. UnescapedText gives nothing for a broken
// escape or a raw control character.
std::string EscapedText(std::string_view text);
std::optional<std::string> UnescapedText(std::string_view text);

// Local time as the files show it: "2026-12-15 10:41:53".
std::string RecordingTime();

// "<profile argument without its extension>": "Press3.Prf" gives "Press3".
// Only an extension of the file name itself is dropped ("dir.x/Press3" stays
// as it is).
std::string ProfileStem(std::string_view profileArgument);

}  // namespace vondrik
