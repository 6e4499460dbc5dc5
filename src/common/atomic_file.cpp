/*
 * Replaces a file by writing a temporary beside it, flushing that to the disk and renaming it over
 * the target, and reads small files under a size limit. Stage does the writing and Commit the
 * renaming; ReplaceFileAtomically runs both on a local object, whose destructor tidies up. A
 * non-empty temporary_ is the sign that a staged file is owned, so the steps that give the file up
 * also clear it. Failures travel as text, and nothing means success.
 */
#include "common/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/file_system.h"
#include "common/integer_conversion.h"
#include "common/path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vondrik {

namespace {

// TemporaryNameFor writes this ending and WriterOfTemporary looks for it; after a change, files
// left with the old ending are no longer recognised.
constexpr std::string_view kTemporaryEnding = ".tmp";

// ---- What differs between systems: flushing to disk.
#ifdef _WIN32
bool FlushToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }
#else
// fflush brings the bytes only as far as the operating system, so WriteFlushed calls this after
// it.
bool FlushToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }
#endif

std::optional<std::string> Replace(const std::string& from, const std::string& to) {
    const std::optional<std::string> reason = RenameReplacing(from, to);
    if (!reason) return std::nullopt;
    return "cannot rename " + from + " to " + to + ": " + *reason;
}

// "<file name>.<process id>-<clock>.tmp": a name no other run uses at the
// same time, which also tells which process wrote it.
std::string TemporaryNameFor(const std::string& path) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return path + "." + std::to_string(ThisProcessId()) + "-" + std::to_string(ticks % 1000000) +
           std::string(kTemporaryEnding);
}

// The directory part of path and its file name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return {".", path};
    // For "/plc.json" the separator is at 0 and the slash itself is kept, as an empty directory
    // would not name the root.
    return {path.substr(0, separator == 0 ? 1 : separator), path.substr(separator + 1)};
}

// The process id in a temporary name of path's file, or nothing when the
// name is not one.
std::optional<unsigned long> WriterOfTemporary(std::string_view name, std::string_view fileName) {
    if (!name.starts_with(fileName) || !name.ends_with(kTemporaryEnding)) return std::nullopt;
    name.remove_prefix(fileName.size());
    name.remove_suffix(kTemporaryEnding.size());
    if (!name.starts_with('.')) return std::nullopt;
    name.remove_prefix(1);
    const std::size_t dash = name.find('-');
    // With the file name "a.json", "a.json.4321-98765.tmp" is down to "4321-98765" here and gives
    // 4321; "a.json.old-copy.tmp" is refused because "copy" is no number.
    if (dash == std::string_view::npos || !NumberOf<unsigned long>(name.substr(dash + 1))) return std::nullopt;
    return NumberOf<unsigned long>(name.substr(0, dash));
}

// Temporary files of path that a run left behind when it was killed while
// writing: those whose writer no longer runs. A writer that still runs keeps
// its file (it renames it in a moment).
void RemoveLeftTemporaries(const std::string& path) {
    const auto [directory, fileName] = SplitPath(path);
    for (const std::string& name : NamesInDirectory(directory)) {
        const std::optional<unsigned long> writer = WriterOfTemporary(name, fileName);
        // This process's own files are left alone: another StagedReplacement here may still be
        // waiting for its Commit.
        if (writer && *writer != ThisProcessId() && !ProcessExists(*writer)) {
            RemoveFileQuietly(JoinPath(directory, name));
        }
    }
}

std::optional<std::string> WriteFlushed(const std::string& path, std::string_view bytes) {
    OpenedFile opened = OpenRegularFile(path, FileAccess::CreateNew);
    if (!opened.file) return "cannot create " + path + ": " + opened.problem;
    std::FILE* file = opened.file.get();
    // Cleared so that the message cannot report an error from an earlier call.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0 ||
        !FlushToDisk(file)) {
        return "cannot write " + path + ": " + SystemErrorText(errno);
    }
    errno = 0;
    // Closing can still report a failed write, so its result counts; release() keeps the owner
    // from closing the same file a second time.
    if (std::fclose(opened.file.release()) != 0) return "cannot write " + path + ": " + SystemErrorText(errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    StagedReplacement staged;
    if (std::optional<std::string> failure = staged.Stage(path, bytes)) return failure;
    return staged.Commit();
}

StagedReplacement::StagedReplacement(StagedReplacement&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)) {
    // A moved-from string has no guaranteed value; left uncleared, the source's destructor could
    // remove the file this object now owns.
    other.temporary_.clear();
}

StagedReplacement& StagedReplacement::operator=(StagedReplacement&& other) noexcept {
    if (this != &other) {
        // The file staged here goes first, since its name is overwritten next and nothing else
        // would remove it.
        Drop();
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

std::optional<std::string> StagedReplacement::Stage(const std::string& path, std::string_view bytes) {
    Drop();
    RemoveLeftTemporaries(path);
    const std::string temporary = TemporaryNameFor(path);
    if (std::optional<std::string> failure = WriteFlushed(temporary, bytes)) {
        RemoveFileQuietly(temporary);
        return failure;
    }
    // Set only after the write has succeeded, so a failed Stage leaves nothing staged.
    path_ = path;
    temporary_ = temporary;
    return std::nullopt;
}

std::optional<std::string> StagedReplacement::Commit() {
    // Nothing staged counts as success; a caller that must tell the difference asks Staged()
    // first.
    if (temporary_.empty()) return std::nullopt;
    std::optional<std::string> failure = Replace(temporary_, path_);
    if (failure) RemoveFileQuietly(temporary_);
    // Cleared on failure too, so a failed Commit cannot be repeated without a new Stage.
    temporary_.clear();
    return failure;
}

void StagedReplacement::Drop() {
    if (temporary_.empty()) return;
    RemoveFileQuietly(temporary_);
    temporary_.clear();
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& reason,
                                         FileProblem& kind) {
    const OpenedFile opened = OpenRegularFile(path, FileAccess::Read);
    if (!opened.file) {
        reason = opened.problem;
        kind = opened.kind;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t count = 0;
    errno = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, opened.file.get())) > 0) {
        text.append(buffer, count);
        // Checked after each block, so text outgrows maxBytes by at most 4096 bytes; a file of
        // exactly maxBytes passes.
        if (text.size() > maxBytes) {
            reason = "larger than " + std::to_string(maxBytes) + " bytes";
            kind = FileProblem::TooLarge;
            return std::nullopt;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(opened.file.get()) != 0) {
        reason = SystemErrorText(errno);
        kind = FileProblem::System;
        return std::nullopt;
    }
    return text;
}

}  // namespace vondrik
