// The program baseline: every block the controller listed when someone last
// accepted its program, kept per profile beside it in
// "<profile stem>.Program.Baseline", a text file a person can read, compare
// with another and delete. One line per block, sorted by type (in the order
// controllers list them) and number:
//
//   # Program baseline of vondrik --program: the blocks changes are compared with.
//   # Delete this file, or run the sensor with --program --accept, to record a new one.
//   format=2
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf
//   FB 3 list-flags=22 language=1 flags=01 checksum=5935 load-size=332 mc7-size=212 code-date="2016/02/08" ...
//   FC 12 list-flags=22 language=1 refused="error 0xD209"
//   SFC 0 list-flags=42 language=1
//   end=3
//
// With --program --content, format 3: the user blocks whose body was read
// also carry "content=" and the SHA-256 of the body's hashed part (64 hex
// digits; see content_hash.h). A file without hashes is written as format 2,
// as before; files of formats 1 and 2 read as they are, without hashes.
// The format line comes first and the end line, with the number of blocks,
// last: a file cut short, even at a line end, is not taken for a baseline
// that lost blocks. Files written before the format line existed have
// neither line and are read as they are.
//
// A user block (OB, FB, FC, DB, SDB) has its list entry and the fields of
// its information (flags, checksum, load-size, mc7-size, code-date,
// interface-date, security, version, author, family, header), or the
// controller's refusal instead of them; a system block (SFC, SFB) has its
// list entry alone. Numbers are bare (list-flags, flags, checksum and
// security in hex), texts in double quotes with "\", "\"" and control
// characters written as "\\", "\x22" and "\xHH".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "checks/posture_baseline.h"
#include "common/sha256.h"

namespace vondrik {

// A block's place in the program: its type (an index into kListedTypeNames)
// and number. Ordered as the baseline's lines are.
struct BlockKey {
    std::uint8_t type = 0;
    std::uint16_t number = 0;

    auto operator<=>(const BlockKey&) const = default;
};

// One block as a run reads it and the baseline keeps it.
struct ProgramBlock {
    BlockKey key;
    std::uint8_t listFlags = 0;
    std::uint8_t language = 0;
    // A user block's information, unless the controller refused it: then
    // refusal says how ("error 0xD209") and the fields below stay zero.
    std::string refusal;
    std::int32_t flags = 0;  // the flag bits of the information, low byte
    std::int32_t security = 0;
    BlockFingerprint fingerprint;
    // The accepted hash of the block's body (--program --content); nothing
    // when none was accepted.
    std::optional<Sha256Digest> contentHash;

    bool operator==(const ProgramBlock&) const = default;
};

struct ProgramBaseline {
    std::string recorded;  // local time "YYYY-MM-DD hh:mm:ss", shown only
    std::optional<std::string> recordedFor;
    // Sorted by key, each key once.
    std::vector<ProgramBlock> blocks;

    bool operator==(const ProgramBaseline&) const = default;
};

// "Press3" gives "Press3.Program.Baseline".
inline constexpr std::string_view kProgramBaselineEnding = ".Program.Baseline";

// The file's text, CR LF line ends, the blocks in the order given.
std::string FormatProgramBaseline(const ProgramBaseline& baseline);

// The baseline a file's text holds, its blocks sorted; or nothing and why in
// problem (never with the file's contents). Empty lines and lines starting
// with "#" are skipped; "recorded" must appear once, "recorded-for" at most
// once, each block once with exactly the fields of its kind. LF or CR LF
// line ends.
std::optional<ProgramBaseline> ParseProgramBaseline(std::string_view text, std::string& problem);

// The outcome of looking for the baseline file.
using ProgramBaselineFile = ParsedKeptFile<ProgramBaseline>;

// Reads and parses the file at path; a missing file is Missing, anything
// that cannot be read or parsed Unreadable.
ProgramBaselineFile ReadProgramBaselineFile(const std::string& path);

// The longest baseline a program the lists can name gives (every type's
// 65536 blocks, every text at its longest and escaped): the reader's limit,
// so that the writer never writes a file its reader refuses.
std::size_t LongestProgramBaseline();

// The longest refusal text a block line is measured with, and the room for
// the lines before and after the blocks (comments, format, recorded,
// recorded-for, end).
inline constexpr std::size_t kLongestRefusal = 200;
inline constexpr std::size_t kLongestHeadLines = 64 * 1024;

// Why a baseline's text must not be written (longer than its reader
// takes); nothing when it may.
std::optional<std::string> ProgramBaselineTextProblem(std::string_view text);

// Replaces the file whole; nothing on success, otherwise why.
std::optional<std::string> WriteProgramBaselineFile(const std::string& path, const ProgramBaseline& baseline);

}  // namespace vondrik
