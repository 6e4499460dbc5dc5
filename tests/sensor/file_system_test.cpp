#include "common/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/path.h"
#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

TEST(JoinPathTest, JoinsWithTheSeparatorUnchanged) {
#ifdef _WIN32
    EXPECT_EQ(JoinPath("C:\\base", "Press3.Prf"), "C:\\base\\Press3.Prf");
    EXPECT_EQ(JoinPath("C:\\base", ""), "C:\\base\\");
    EXPECT_EQ(JoinPath("C:\\", "My Press.Prf"), "C:\\\\My Press.Prf");
#else
    EXPECT_EQ(JoinPath("/base", "Press3.Prf"), "/base/Press3.Prf");
    EXPECT_EQ(JoinPath("/base", ""), "/base/");
    EXPECT_EQ(JoinPath("/", "My Press.Prf"), "//My Press.Prf");
#endif
}

TEST(RegularFileExistsTest, CountsOnlyRegularFiles) {
    const test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "file.Prf", "");
    std::filesystem::create_directory(scratch / "dir.Prf");
    EXPECT_TRUE(RegularFileExists((scratch / "file.Prf").string()));
    EXPECT_FALSE(RegularFileExists((scratch / "dir.Prf").string()));
    EXPECT_FALSE(RegularFileExists((scratch / "missing.Prf").string()));
    EXPECT_FALSE(RegularFileExists(scratch.Path().string() + "/"));
}

}  // namespace
}  // namespace vondrik
