#include "scratch_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace vondrik::test {

namespace {

std::string RandomSuffix() {
    static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kCharacters[pick(generator)];
    return suffix;
}

}  // namespace

ScratchDir::ScratchDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory reports false when the name is taken, so a directory is
    // never shared, also between tests running at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("vondrik-test-" + RandomSuffix());
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::filesystem::canonical(candidate);
            return;
        }
        if (error) throw std::runtime_error("cannot create " + candidate.string() + ": " + error.message());
    }
    throw std::runtime_error("no free scratch directory name in " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have left a directory without permissions behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vondrik::test
