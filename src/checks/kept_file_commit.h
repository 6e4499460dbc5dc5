// The kept files of one run, under the two rules every stateful check
// follows: a file is locked from before it is read until the run has ended
// (so that two runs of one profile at once, a "check now" during a scan, see
// one another's results and never report an event twice), and what a run
// records is written beside the file before the document and renamed over it
// only after the whole document has gone out (so that a run whose output was
// lost records nothing, and the next run reports the same again).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/deadline.h"
#include "common/file_system.h"

namespace vondrik {

// "<path>.lock": the file the lock is taken on. It stays (removing it could
// let two runs hold locks on two different files of the same name).
inline constexpr std::string_view kLockFileEnding = ".lock";

// What a run that waits for a lock leaves of its time budget for the rest
// of its work (the document, the disconnect).
inline constexpr std::chrono::milliseconds kTimeKeptAfterLockWait{500};

class KeptFileCommit {
public:
    // Takes the lock of the kept file at path, waiting while another run
    // holds it, until the deadline (less kTimeKeptAfterLockWait). Nothing
    // once held (also when this run holds it already, and when no lock file
    // may be created beside it: then nothing this run records there can be
    // written either, and the write says so), otherwise why:
    // "another run of the sensor holds its lock PATH.lock (waited 2500 ms)".
    std::optional<std::string> Lock(const std::string& path, const Deadline& deadline);

    // Writes text beside path, flushed to the disk, to replace the file at
    // Commit. Something other than a regular file at path is kept and
    // refused. Nothing on success, otherwise why.
    std::optional<std::string> Stage(const std::string& path, std::string_view text);

    // After the whole document: renames every staged file over its path and
    // releases the locks. The failures, one text each ("cannot rename ...").
    std::vector<std::string> Commit();

    // Drops what was staged and releases the locks: the old files stay.
    void Abandon();

    bool HasStaged() const { return !staged_.empty(); }

private:
    std::vector<std::pair<std::string, LockedFile>> locks_;
    std::vector<StagedReplacement> staged_;
};

// Why the kept file at path must not be written: something other than a
// regular file stands there ("a symbolic link, kept"); nothing when it may.
std::optional<std::string> KeptFileWriteProblem(const std::string& path);

}  // namespace vondrik
