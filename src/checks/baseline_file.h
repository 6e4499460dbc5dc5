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

// Why a kept file cannot be used; each asks the user for something else.
enum class KeptFileProblem {
    None,
    NotRegular,  // a symbolic link, a FIFO, a directory...: the sensor never reads or writes through one
    System,      // the system refused (permission, a lock held by another program, an I/O error)
    Contents,    // read, but not a file of this kind (cut short, damaged, edited by hand)
    OtherOwner,  // recorded for another profile or controller
};

// What a check found at a file's path.
struct KeptFile {
    enum class Status { Missing, Read, Unreadable };
    Status status = Status::Missing;
    std::string text;  // for Read: the whole file
    // For Unreadable: the kind of problem and why, short, never with the
    // file's contents.
    KeptFileProblem kind = KeptFileProblem::None;
    std::string problem;
};

// Reads the file at path, without following a symbolic link, when it is at
// most maxBytes long and ends with its final line end (a file cut short is no
// file of ours). Nothing at the path is Missing; anything else that cannot be
// read is Unreadable.
KeptFile ReadKeptFile(const std::string& path, std::size_t maxBytes);

// A kept file read and parsed: what stood at its path and, when it was read
// and parsed, what it holds.
template <typename Contents>
struct ParsedKeptFile {
    using Status = KeptFile::Status;
    Status status = Status::Missing;
    std::optional<Contents> contents;              // for Read
    KeptFileProblem kind = KeptFileProblem::None;  // for Unreadable
    std::string problem;                           // for Unreadable
};

// Reads the file at path as ReadKeptFile does and parses its text with
// parse (std::optional<Contents> (std::string_view text, std::string&
// problem)); a text parse refuses is Unreadable with the problem parse names.
template <typename Contents, typename Parse>
ParsedKeptFile<Contents> ReadParsedKeptFile(const std::string& path, std::size_t maxBytes, Parse parse) {
    ParsedKeptFile<Contents> file;
    const KeptFile kept = ReadKeptFile(path, maxBytes);
    file.status = kept.status;
    file.kind = kept.kind;
    file.problem = kept.problem;
    if (kept.status != KeptFile::Status::Read) return file;
    file.contents = parse(kept.text, file.problem);
    if (!file.contents) {
        file.status = KeptFile::Status::Unreadable;
        file.kind = KeptFileProblem::Contents;
    }
    return file;
}

// Replaces the file at path whole (a temporary file beside it, flushed to
// the disk, renamed over it; temporary files that killed runs left behind
// are removed first). Something other than a regular file at the path is
// kept and refused. Nothing on success, otherwise why.
std::optional<std::string> WriteKeptFile(const std::string& path, std::string_view text);

// The advice an error entry gives for a problem, in brackets: what the user
// can do about it ("delete it or run with --accept" for a damaged baseline).
// acceptAdvice names how the check records a new file, empty for files that
// move on by themselves.
std::string KeptFileAdvice(KeptFileProblem kind, std::string_view acceptAdvice);

// The error entries of a kept file a run cannot use, the same for every kind
// of file (fileName such as "Posture baseline"), each with its advice:
// "Posture baseline PATH unreadable: PROBLEM (advice)" and "Posture baseline
// PATH was recorded for OTHER, not for OWNER (advice)"; recordedFor as the
// files escape texts.
std::string UnreadableKeptFileError(std::string_view fileName, std::string_view path, KeptFileProblem kind,
                                    std::string_view problem, std::string_view acceptAdvice);
std::string OtherOwnerKeptFileError(std::string_view fileName, std::string_view path, std::string_view recordedFor,
                                    std::string_view owner, std::string_view acceptAdvice);

// The line every kept file carries, naming what it was recorded for: the
// profile's file name ("Press3.Prf") or the controller's address, rack and
// slot. Files written before it existed lack it and are read as they are.
inline constexpr std::string_view kRecordedForKey = "recorded-for";

// True when a file recorded for recordedFor may serve owner: the same name,
// letters of either case (profile names are matched as Windows does); a file
// without the line serves anyone.
bool ServesOwner(const std::optional<std::string>& recordedFor, std::string_view owner);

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
