/*
 * Builds the typed troubles a kept file can end in and stages what a run records. Each trouble
 * builder traces a line under the kind's trace name, then returns the error entry with its short
 * reason. OpenKeptFile calls on them while it locks, reads and checks the owner; RecordKeptFile
 * comes after it, and what it stages takes the file's place only at KeptFileCommit::Commit.
 */
#include "checks/kept_file_flow.h"

namespace vondrik {

namespace {

std::string TraceStart(const KeptFileKind& kind) { return "ZRN " + std::string(kind.traceName); }

// what brings its own leading space: "posture baseline" and " locked" give "posture baseline
// locked".
std::string Reason(const KeptFileKind& kind, std::string_view what) {
    return std::string(kind.shortName) + std::string(what);
}

}  // namespace

KeptFileTrouble LockedTrouble(const KeptFileKind& kind, const std::string& path, std::string_view why,
                              TraceLog& trace) {
    trace.Trace(TraceStart(kind) + " not locked: " + std::string(why));
    return {KeptFileFault::Locked, std::string(kind.fileName) + " " + path + " not compared: " + std::string(why),
            Reason(kind, " locked")};
}

KeptFileTrouble UnreadableTrouble(const KeptFileKind& kind, const std::string& path, KeptFileProblem problemKind,
                                  std::string_view problem, TraceLog& trace) {
    trace.Trace(TraceStart(kind) + " unreadable: " + std::string(problem));
    return {KeptFileFault::Unreadable,
            UnreadableKeptFileError(kind.fileName, path, problemKind, problem, kind.acceptAdvice),
            Reason(kind, " unreadable")};
}

KeptFileTrouble OtherOwnerTrouble(const KeptFileKind& kind, const std::string& path, const std::string& recordedFor,
                                  std::string_view owner, TraceLog& trace) {
    // The name was read from the file, so it is escaped once for both the trace and the error
    // entry; a line break in it would otherwise split the trace line.
    const std::string shown = EscapedText(recordedFor);
    trace.Trace(TraceStart(kind) + " recorded for " + shown);
    return {KeptFileFault::OtherOwner, OtherOwnerKeptFileError(kind.fileName, path, shown, owner, kind.acceptAdvice),
            Reason(kind, " of another profile")};
}

KeptFileTrouble NotWrittenTrouble(const KeptFileKind& kind, const std::string& path, std::string_view why,
                                  TraceLog& trace) {
    trace.Trace(TraceStart(kind) + " not written: " + std::string(why));
    std::string text = std::string(kind.fileName) + " " + path + " not written: " + std::string(why);
    // A kind with an empty note, as the posture baseline has, gets no empty brackets.
    if (!kind.notWrittenNote.empty()) text += " (" + std::string(kind.notWrittenNote) + ")";
    return {KeptFileFault::NotWritten, std::move(text), Reason(kind, " not written")};
}

std::optional<KeptFileTrouble> RecordKeptFile(const KeptFileKind& kind, const std::string& path, std::string_view text,
                                              KeptFileCommit& files, TraceLog& trace,
                                              std::optional<std::string_view> recordedHow) {
    if (const std::optional<std::string> failure = files.Stage(path, text)) {
        return NotWrittenTrouble(kind, path, *failure, trace);
    }
    // An empty recordedHow still traces, "ZRN Baseline recorded" for a first baseline; only
    // nullopt keeps silent. At this point the text is staged, and a rename that fails later is
    // reported by Commit.
    if (recordedHow) trace.Trace(TraceStart(kind) + " recorded" + std::string(*recordedHow));
    return std::nullopt;
}

}  // namespace vondrik
