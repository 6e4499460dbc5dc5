/*
 * Exercises path joining, the regular-file test and, outside Windows, how a file is opened under
 * each access mode. The opening test fills one scratch directory with a file, a directory, a FIFO,
 * a symbolic link and a second hard link, then puts those names through the access modes,
 * comparing first the problem's text and then its kind. The order of its steps matters: the
 * refused replaces run first, a read-back shows that the bytes survived them, and after that a
 * permitted replace empties the file.
 */
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/path.h"
#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

TEST(JoinPathTest, JoinsWithTheSeparatorUnchanged) {
#ifdef _WIN32
    // The separator goes in without a look at either part: an empty name leaves a trailing one,
    // and a base that already ends in one gets it doubled.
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
    // A trailing separator names the scratch directory itself, which exists but is no regular
    // file.
    EXPECT_FALSE(RegularFileExists(scratch.Path().string() + "/"));
}

#ifndef _WIN32
// Every way a file is opened takes a regular file and nothing else, and waits
// for nothing: a FIFO without a writer or reader, a link where none may be, a
// file with a second name where the sensor would truncate it.
TEST(OpenRegularFileTest, OnlyRegularFilesAndNeverThroughALink) {
    const test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "file", "bytes\n");
    std::filesystem::create_directory(scratch / "dir");
    // Asserted, because without the FIFO the later opens would report a missing file instead of
    // the wrong type.
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("file", scratch / "link");
    std::filesystem::create_hard_link(scratch / "file", scratch / "second-name");
    const auto problem = [&](const char* name, FileAccess access) {
        const OpenedFile opened = OpenRegularFile((scratch / name).string(), access);
        return opened.file ? std::string("opened") : opened.problem;
    };
    for (const FileAccess access : {FileAccess::ReadThroughLinks, FileAccess::Read}) {
        EXPECT_EQ(problem("fifo", access), "not a regular file");
        EXPECT_EQ(problem("dir", access), "not a regular file");
        EXPECT_EQ(problem("file", access), "opened");
        // A second hard link does no harm to reading, so both read modes accept it; Replace below
        // refuses the same name.
        EXPECT_EQ(problem("second-name", access), "opened");
    }
    EXPECT_EQ(problem("link", FileAccess::ReadThroughLinks), "opened");
    EXPECT_EQ(problem("link", FileAccess::Read), "a symbolic link");
    EXPECT_EQ(problem("link", FileAccess::Replace), "a symbolic link");
    EXPECT_EQ(problem("fifo", FileAccess::Replace), "not a regular file");
    EXPECT_EQ(problem("second-name", FileAccess::Replace), "a file with several names");
    EXPECT_EQ(problem("file", FileAccess::CreateNew), "File exists");
    // The kind of each problem, which callers go by (never by its text).
    const auto kind = [&](const char* name, FileAccess access) {
        return OpenRegularFile((scratch / name).string(), access).kind;
    };
    EXPECT_EQ(kind("link", FileAccess::Read), FileProblem::NotRegular);
    EXPECT_EQ(kind("link", FileAccess::Replace), FileProblem::NotRegular);
    EXPECT_EQ(kind("fifo", FileAccess::Replace), FileProblem::NotRegular);
    EXPECT_EQ(kind("dir", FileAccess::Read), FileProblem::NotRegular);
    EXPECT_EQ(kind("second-name", FileAccess::Replace), FileProblem::System);
    EXPECT_EQ(kind("file", FileAccess::CreateNew), FileProblem::System);
    EXPECT_EQ(kind("file", FileAccess::Read), FileProblem::None);
    EXPECT_EQ(problem("new", FileAccess::CreateNew), "opened");
    // Nothing of this truncated the file the link and the second name stand for.
    EXPECT_EQ(test::ReadFileBytes(scratch / "file"), "bytes\n");
    // With the second name gone the file has one link left, so the same Replace that was refused
    // for "second-name" now goes through and leaves the file empty.
    std::filesystem::remove(scratch / "second-name");
    EXPECT_EQ(problem("file", FileAccess::Replace), "opened");
    EXPECT_EQ(test::ReadFileBytes(scratch / "file"), "");
    EXPECT_TRUE(NothingAtPath((scratch / "missing").string()));
    // The link's target does not exist, yet the link itself occupies the path, so the path does
    // not count as free.
    std::filesystem::create_symlink("missing", scratch / "dangling");
    EXPECT_FALSE(NothingAtPath((scratch / "dangling").string()));
}
#endif

}  // namespace
}  // namespace vondrik
