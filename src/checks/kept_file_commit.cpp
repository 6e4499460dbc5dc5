/*
 * Replaces kept files under locks, as one step at the end of a run. A caller takes the locks,
 * stages the new texts, and then calls Commit or Abandon. The locks stay held from Lock until the
 * staged files are dealt with, so what was read under a lock still holds when it is replaced.
 */
#include "checks/kept_file_commit.h"

#include <thread>

namespace vondrik {

namespace {

constexpr std::chrono::milliseconds kLockRetryPause{20};

long MillisecondsSince(Deadline::Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline::Clock::now() - start).count());
}

}  // namespace

// An empty result means "go on", not always "locked": it also covers a path locked earlier and a
// lock file that cannot be created.
std::optional<std::string> KeptFileCommit::Lock(const std::string& path, const Deadline& deadline) {
    for (const auto& [locked, file] : locks_) {
        if (locked == path) return std::nullopt;
    }
    const std::string lockPath = path + std::string(kLockFileEnding);
    const auto start = Deadline::Clock::now();
    LockedFile file;
    for (;;) {
        std::string problem;
        switch (TryLockFile(lockPath, file, problem)) {
            case LockAttempt::Locked: locks_.emplace_back(path, std::move(file)); return std::nullopt;
            case LockAttempt::Failed: return "its lock " + lockPath + " cannot be used: " + problem;
            // Nothing can be written beside the file either: the run reads
            // and compares, and the file's own write fails and says why.
            case LockAttempt::CannotCreate: return std::nullopt;
            case LockAttempt::HeldByOther: break;
        }
        // Waiting ends while some time is still left, so that the run can report the held lock
        // before its deadline.
        if (deadline.Remaining() <= kTimeKeptAfterLockWait) {
            return "another run of the sensor holds its lock " + lockPath + " (waited " +
                   std::to_string(MillisecondsSince(start)) + " ms)";
        }
        // With 5 ms left above that reserve it sleeps 5 ms, not the full 20.
        std::this_thread::sleep_for(std::min(kLockRetryPause, deadline.Remaining() - kTimeKeptAfterLockWait));
    }
}

std::optional<std::string> KeptFileCommit::Stage(const std::string& path, std::string_view text) {
    if (std::optional<std::string> problem = KeptFileWriteProblem(path)) return problem;
    StagedReplacement staged;
    if (std::optional<std::string> failure = staged.Stage(path, text)) return failure;
    // Only a text staged without failure is kept, so Commit never meets a half-prepared one.
    staged_.push_back(std::move(staged));
    return std::nullopt;
}

std::vector<std::string> KeptFileCommit::Commit() {
    std::vector<std::string> failures;
    for (StagedReplacement& staged : staged_) {
        // A failure does not stop the others, and replacements already made stay.
        if (std::optional<std::string> failure = staged.Commit()) failures.push_back(*failure);
    }
    // Locks go last, after the replacements.
    staged_.clear();
    locks_.clear();
    return failures;
}

void KeptFileCommit::Abandon() {
    staged_.clear();
    locks_.clear();
}

std::optional<std::string> KeptFileWriteProblem(const std::string& path) {
    if (NothingAtPath(path)) return std::nullopt;
    const OpenedFile existing = OpenRegularFile(path, FileAccess::Read);
    if (!existing.file && existing.kind == FileProblem::NotRegular) {
        return existing.problem + ", kept";
    }
    return std::nullopt;
}

}  // namespace vondrik
