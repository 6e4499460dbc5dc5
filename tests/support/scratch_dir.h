// A fresh, empty directory of its own for each test, removed with everything
// in it when the test ends; tests running in parallel never share one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vondrik::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory's canonical path (symbolic links resolved), which is what a
    // process started in it sees as its current directory.
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace vondrik::test
