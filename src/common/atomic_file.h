// Replacing a small file whole or not at all: readers see the old contents or
// the new ones, never a part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace vondrik {

// Writes bytes to a new file beside path, flushes it to the disk and renames
// it over path. Returns nothing on success, otherwise why it failed; the file
// at path is then untouched and the new file removed.
std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The same in two steps, for a file that may replace the old one only once
// something else has succeeded: Stage writes the new file beside path and
// flushes it to the disk (so that a full disk or a read-only directory shows
// before anything depends on it), Commit renames it over path. A staged file
// dropped without Commit is removed; one left by a killed run is removed by
// the next write of the same path.
class StagedReplacement {
public:
    StagedReplacement() = default;
    ~StagedReplacement() { Drop(); }
    StagedReplacement(StagedReplacement&& other) noexcept;
    StagedReplacement& operator=(StagedReplacement&& other) noexcept;
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;

    // Writes bytes to a new file beside path; nothing on success, otherwise
    // why (the new file is then removed and nothing is staged).
    std::optional<std::string> Stage(const std::string& path, std::string_view bytes);
    bool Staged() const { return !temporary_.empty(); }
    const std::string& Path() const { return path_; }
    // Renames the staged file over path; nothing on success, otherwise why.
    std::optional<std::string> Commit();
    // Removes the staged file; path stays as it was.
    void Drop();

private:
    std::string path_;
    std::string temporary_;
};

// The whole file at path when it is at most maxBytes long; otherwise, or when
// it cannot be read, nothing, why in reason and its kind in kind.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& reason,
                                         FileProblem& kind);

}  // namespace vondrik
