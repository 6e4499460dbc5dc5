// The one flow every kept file of a check goes through (posture and program
// baselines, the diagnostics state): the path traced, the file locked, read,
// its owner checked, then compared or recorded (on --accept or when there is
// none yet), and what is recorded committed only after the document. The
// checks differ only in their files' contents and in what they compare.
// A problem with the file is typed (KeptFileTrouble) and is a reason of its
// own: it never replaces what the reading found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "checks/baseline_file.h"
#include "checks/kept_file_commit.h"
#include "common/deadline.h"
#include "common/trace_log.h"

namespace vondrik {

// The names a kind of kept file goes by.
struct KeptFileKind {
    std::string_view fileName;        // in error entries: "Posture baseline"
    std::string_view traceName;       // in trace lines: "Baseline" ("ZRN Baseline: PATH")
    std::string_view shortName;       // in reasons: "posture baseline" ("posture baseline locked")
    std::string_view acceptAdvice;    // how the user records it anew; empty for files that move on by themselves
    std::string_view notWrittenNote;  // what a file not written means, in brackets; empty: nothing
};

// What went wrong with a kept file.
enum class KeptFileFault {
    Locked,      // another run holds its lock past the budget, or the lock failed
    Unreadable,  // it cannot be read or is no file of this kind
    OtherOwner,  // it was recorded for another profile or controller
    NotWritten,  // what this run records cannot be written
};

struct KeptFileTrouble {
    KeptFileFault fault = KeptFileFault::Unreadable;
    std::string text;    // the error entry
    std::string reason;  // the short form: "posture baseline not written"
};

// Where the flow stands once the file was locked and read.
template <typename Contents>
struct KeptFileOpening {
    std::optional<Contents> recorded;  // the file's contents, to compare with
    bool record = false;               // none yet, or --accept: the run records
    std::string_view recordedHow;      // for record: " (accepted)" or ""
    std::optional<KeptFileTrouble> trouble;
};

KeptFileTrouble LockedTrouble(const KeptFileKind& kind, const std::string& path, std::string_view why, TraceLog& trace);
KeptFileTrouble UnreadableTrouble(const KeptFileKind& kind, const std::string& path, KeptFileProblem problemKind,
                                  std::string_view problem, TraceLog& trace);
KeptFileTrouble OtherOwnerTrouble(const KeptFileKind& kind, const std::string& path, const std::string& recordedFor,
                                  std::string_view owner, TraceLog& trace);
KeptFileTrouble NotWrittenTrouble(const KeptFileKind& kind, const std::string& path, std::string_view why,
                                  TraceLog& trace);

// Locks the file at path and reads it with read (a ParsedKeptFile<Contents>
// (const std::string& path)); contents need recordedFor.
template <typename Contents, typename Read>
KeptFileOpening<Contents> OpenKeptFile(const KeptFileKind& kind, const std::string& path, std::string_view owner,
                                       bool accept, KeptFileCommit& files, const Deadline& deadline, TraceLog& trace,
                                       Read read) {
    trace.Trace("ZRN " + std::string(kind.traceName) + ": " + path);
    KeptFileOpening<Contents> opening;
    if (const std::optional<std::string> locked = files.Lock(path, deadline)) {
        opening.trouble = LockedTrouble(kind, path, *locked, trace);
        return opening;
    }
    if (accept) {
        opening.record = true;
        opening.recordedHow = " (accepted)";
        return opening;
    }
    ParsedKeptFile<Contents> file = read(path);
    switch (file.status) {
        case KeptFile::Status::Missing: opening.record = true; return opening;
        case KeptFile::Status::Unreadable:
            opening.trouble = UnreadableTrouble(kind, path, file.kind, file.problem, trace);
            return opening;
        case KeptFile::Status::Read: break;
    }
    if (!ServesOwner(file.contents->recordedFor, owner)) {
        opening.trouble = OtherOwnerTrouble(kind, path, *file.contents->recordedFor, owner, trace);
        return opening;
    }
    opening.recorded = std::move(file.contents);
    return opening;
}

// Stages text to replace the file at path once the document is out, and
// traces "ZRN <traceName> recorded<recordedHow>" when recordedHow is given.
std::optional<KeptFileTrouble> RecordKeptFile(const KeptFileKind& kind, const std::string& path, std::string_view text,
                                              KeptFileCommit& files, TraceLog& trace,
                                              std::optional<std::string_view> recordedHow);

}  // namespace vondrik
