// What the run asks of the file system. Paths are UTF-8 texts on every
// system: on Windows they are converted to the system's wide characters at
// each call, so that a directory such as "C:\Überwachung" is found, created
// in and shown the same way.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vondrik {

// The process's current directory, without a trailing separator unless it is
// the root. Throws UncaughtFailure when the system cannot tell it.
std::string CurrentDirectory();

// Makes path the current directory; the system's reason when it cannot.
std::optional<std::string> ChangeDirectory(const std::string& path);

// True only for a regular file (or a link to one): a directory at the path
// counts as no file.
bool RegularFileExists(const std::string& path);

// True when nothing at all is at path (no file, no directory); a path the
// system cannot look at counts as not missing.
bool NothingAtPath(const std::string& path);

// std::fopen for a UTF-8 path; errno tells why it failed.
std::FILE* OpenFile(const std::string& path, const char* mode);

// An open file that is closed when it goes out of scope (a close that must be
// checked is done by hand: fclose(file.release())).
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Renames from to to, replacing a file at to; the system's reason when it
// cannot.
std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to);

// Removes the file at path if it can; a file that stays is no failure.
void RemoveFileQuietly(const std::string& path);

}  // namespace vondrik
