// Every seed of the fuzz corpora, and every input that once found a bug
// (named "regression-..."), through its fuzz target in the ordinary suite:
// under the sanitizer build this is a small fuzzing run of its own, and an
// old bug that comes back fails here without any fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "fuzz_targets.h"

namespace vondrik::fuzz {
namespace {

struct Target {
    const char* name;  // also the name of its corpus directory
    int (*run)(Input);
};

// The target's name stands for it in test listings: without it the listing
// shows the bytes of the struct, pointers included, and CTest's name for the
// test changes with every build.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<std::filesystem::path> CorpusFiles(const char* target) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VONDRIK_FUZZ_CORPUS_DIR) / target)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EverySeedAndRegressionPasses) {
    const std::vector<std::filesystem::path> files = CorpusFiles(GetParam().name);
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        // Named before the run: a broken check aborts the process.
        std::cerr << "replaying " << file.string() << "\n";
        const std::vector<std::uint8_t> bytes = FileBytes(file);
        EXPECT_EQ(GetParam().run(Input(bytes.data(), bytes.size())), 0) << file;
    }
}

const Target kTargets[] = {
    {"controller_answers", ControllerAnswers},
    {"szl_answers", SzlAnswers},
    {"block_answers", BlockAnswers},
    {"health_lists", HealthLists},
    {"kept_files", KeptFiles},
    {"profile_reader", ProfileReader},
    {"integer_conversion", IntegerConversion},
    {"block_selection", BlockSelection},
#ifdef VONDRIK_FUZZ_WEB
    {"web_answers", WebAnswers},
#endif
};

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vondrik::fuzz
