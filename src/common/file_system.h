// What the run asks of the file system. Paths are UTF-8 texts on every
// system: on Windows they are converted to the system's wide characters at
// each call, so that a directory such as "C:\Überwachung" is found, created
// in and shown the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vondrik {

// The process's current directory, without a trailing separator unless it is
// the root. Throws UncaughtFailure when the system cannot tell it.
std::string CurrentDirectory();

// Makes path the current directory; the system's reason when it cannot.
std::optional<std::string> ChangeDirectory(const std::string& path);

// True only for a regular file (or a link to one): a directory at the path
// counts as no file.
bool RegularFileExists(const std::string& path);

// True when nothing at all is at path (no file, no directory, no link, not
// even a dangling one); a path the system cannot look at counts as not
// missing.
bool NothingAtPath(const std::string& path);

// An open file that is closed when it goes out of scope (a close that must be
// checked is done by hand: fclose(file.release())).
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// How the sensor opens a file, and what may stand at its path. Every open
// waits for nothing (a FIFO or a device at the path cannot hold the run up)
// and only a regular file is used: anything else is a file that cannot be
// opened.
enum class FileAccess {
    ReadThroughLinks,  // read; a symbolic link to a regular file is followed (the profile)
    Read,              // read; a symbolic link is refused (the files the sensor writes itself)
    CreateNew,         // write a file that must not exist yet (temporary files)
    // Write from empty: created when missing; an existing regular file with
    // no other name (hard link) is truncated; a symbolic link is refused, and
    // nothing is ever written through one (the trace).
    Replace,
};

// What kept a file from being used, by kind (the texts are for people).
enum class FileProblem {
    None,
    NotRegular,  // a symbolic link where none is followed, a FIFO, a directory, a device
    TooLarge,    // longer than its reader takes
    System,      // the system refused (permission, an I/O error, a file with several names)
};

struct OpenedFile {
    UniqueFile file;      // null when the file cannot be used
    std::string problem;  // then why: "not a regular file", "a symbolic link", the system's text
    FileProblem kind = FileProblem::None;
};

OpenedFile OpenRegularFile(const std::string& path, FileAccess access);

// A regular file read in blocks, without a stream (the profile's reader: on
// Linux a stream would cost an allocation, a system call that checks the
// descriptor and a last read that finds the end). Opened for reading as
// OpenRegularFile opens it (FileAccess::ReadThroughLinks or ::Read).
class FileBlocks {
public:
    FileBlocks(const std::string& path, FileAccess access);
    ~FileBlocks();
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    bool IsOpen() const;
    // Why the file could not be opened, or why a read failed.
    const std::string& problem() const { return problem_; }
    // The next block, at most size bytes: a shorter one is the end of the
    // file, none its end or a failure (Failed()).
    std::size_t Read(char* buffer, std::size_t size);
    bool Failed() const { return failed_; }

private:
#ifdef _WIN32
    UniqueFile file_;
#else
    int descriptor_ = -1;
#endif
    std::string problem_;
    bool failed_ = false;
};

// The names in a directory ("." and ".." left out); empty when it cannot be
// read.
std::vector<std::string> NamesInDirectory(const std::string& directory);

// This process's id, and whether a process with the given id exists (true
// when the system cannot tell).
unsigned long ThisProcessId();
bool ProcessExists(unsigned long processId);

// The system's text for an error number (errno).
std::string SystemErrorText(int error);

// Renames from to to, replacing a file at to; the system's reason when it
// cannot.
std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to);

// Removes the file at path if it can; a file that stays is no failure.
void RemoveFileQuietly(const std::string& path);

enum class LockAttempt {
    Locked,
    HeldByOther,  // another process holds the lock: try again later
    // No lock file, and none may be created (a read-only directory): nothing
    // this process writes there can succeed either.
    CannotCreate,
    Failed,  // the file cannot be opened or locked; problem says why
};

// A file held open with the system's exclusive lock on it (flock on Linux,
// LockFileEx on Windows). The lock ends when the file is closed: by Release,
// by the destructor, or with the process, however it ends.
class LockedFile;
LockAttempt TryLockFile(const std::string& path, LockedFile& locked, std::string& problem);

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { Release(); }
    LockedFile(LockedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool Held() const { return handle_ != kNone; }
    void Release();

private:
    friend LockAttempt TryLockFile(const std::string& path, LockedFile& locked, std::string& problem);
    // The descriptor on Linux, the handle on Windows.
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

// Opens the regular file at path (created when missing; a symbolic link or
// anything but a regular file is refused, and opening waits for nothing) and
// tries once, without waiting, to lock it. A file that may only be read is
// locked as well.
LockAttempt TryLockFile(const std::string& path, LockedFile& locked, std::string& problem);

}  // namespace vondrik
