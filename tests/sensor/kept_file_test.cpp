// The files checks keep beside the profile: read only when whole and regular,
// written whole or not at all, and never left as temporary files by a run
// that was killed while writing.
#include "checks/baseline_file.h"
#include "checks/kept_file_commit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "files.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

namespace fs = std::filesystem;

// The limit of 1000 counts bytes, and the 1001 line feeds end properly, so only their number makes
// them unreadable. A missing final line end marks a file as cut short. Text that is read comes
// back unchanged, with its CRLF or LF.
TEST(KeptFileTest, ReadOnlyWhenWholeAndRegular) {
    const test::ScratchDir scratch;
    const std::string path = (scratch / "Press3.DB20.Baseline").string();
    EXPECT_EQ(ReadKeptFile(path, 1000).status, KeptFile::Status::Missing);
    const struct {
        std::string text;
        KeptFile::Status status;
        KeptFileProblem kind;
    } cases[] = {
        {"a=1\r\nb=2\r\n", KeptFile::Status::Read, KeptFileProblem::None},
        {"a=1\nb=2\n", KeptFile::Status::Read, KeptFileProblem::None},
        {"a=1\r\nb=2", KeptFile::Status::Unreadable, KeptFileProblem::Contents},  // cut short
        {"", KeptFile::Status::Unreadable, KeptFileProblem::Contents},
        {std::string(1001, '\n'), KeptFile::Status::Unreadable, KeptFileProblem::Contents},
    };
    for (const auto& c : cases) {
        test::WriteFileBytes(path, c.text);
        const KeptFile file = ReadKeptFile(path, 1000);
        EXPECT_EQ(file.status, c.status) << c.text;
        EXPECT_EQ(file.kind, c.kind) << c.text;
        if (c.status == KeptFile::Status::Read) {
            EXPECT_EQ(file.text, c.text);
        }
    }
}

// A file that names no owner serves every profile. Names are compared without regard to case but
// are not trimmed, so a trailing space makes another owner.
TEST(KeptFileTest, OwnersAndAdvice) {
    EXPECT_TRUE(ServesOwner(std::nullopt, "Press3.Prf"));
    EXPECT_TRUE(ServesOwner(std::string("Press3.Prf"), "Press3.Prf"));
    EXPECT_TRUE(ServesOwner(std::string("press3.prf"), "Press3.Prf"));
    EXPECT_FALSE(ServesOwner(std::string("Press3.old"), "Press3.Prf"));
    EXPECT_FALSE(ServesOwner(std::string("Press3.Prf "), "Press3.Prf"));
    EXPECT_EQ(KeptFileAdvice(KeptFileProblem::Contents, "run with --accept"), "(delete it or run with --accept)");
    EXPECT_EQ(KeptFileAdvice(KeptFileProblem::Contents, ""), "(delete it)");
    EXPECT_NE(KeptFileAdvice(KeptFileProblem::System, "run with --accept").find("no other program holds it open"),
              std::string::npos);
    // When the system refused access, the advice must not offer the caller's command, only the
    // hint about other programs.
    EXPECT_EQ(KeptFileAdvice(KeptFileProblem::System, "run with --accept").find("--accept"), std::string::npos);
}

#ifndef _WIN32
// The link target is relative and lies in the same directory, so the link leads to a readable file
// and the refusal is due to the link alone. The last two checks show that writing neither replaced
// the link nor changed the file behind it.
TEST(KeptFileTest, NeverReadOrWrittenThroughALink) {
    const test::ScratchDir scratch;
    test::WriteFileBytes(scratch / "other", "someone else's\n");
    fs::create_symlink("other", scratch / "Press3.DB20.Baseline");
    const std::string path = (scratch / "Press3.DB20.Baseline").string();
    const KeptFile read = ReadKeptFile(path, 1000);
    EXPECT_EQ(read.kind, KeptFileProblem::NotRegular);
    EXPECT_EQ(read.problem, "a symbolic link");
    EXPECT_EQ(WriteKeptFile(path, "a=1\n"), std::optional<std::string>("a symbolic link, kept"));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(test::ReadFileBytes(scratch / "other"), "someone else's\n");
}

// A process that no longer runs.
pid_t GonePid() {
    const pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test program.
    if (child == 0) _exit(0);
    // Until it is waited for, the ended child stays in the process table and its number still
    // counts as existing.
    waitpid(child, nullptr, 0);
    return child;
}

int TemporaryFiles(const test::ScratchDir& scratch) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.Path())) {
        if (entry.path().extension() == ".tmp") ++count;
    }
    return count;
}

// A temporary name is the kept file's path, the writer's process number, a second number and .tmp.
// The parent process outlives the test, so its file stands for a writer still at work. The third
// file has a gone writer but belongs to DB21, and a write to DB20 must leave it alone.
TEST(KeptFileTest, NextWriteRemovesTemporariesOfGoneRunsOnly) {
    const test::ScratchDir scratch;
    const std::string path = (scratch / "Press3.DB20.Baseline").string();
    const std::string gone = path + "." + std::to_string(GonePid()) + "-123.tmp";
    const std::string running = path + "." + std::to_string(getppid()) + "-456.tmp";
    const std::string otherFile =
        (scratch / "Press3.DB21.Baseline").string() + "." + std::to_string(GonePid()) + "-7.tmp";
    for (const std::string& name : {gone, running, otherFile}) test::WriteFileBytes(name, "part");
    ASSERT_EQ(WriteKeptFile(path, "a=1\n"), std::nullopt);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(otherFile));
    EXPECT_EQ(test::ReadFileBytes(path), "a=1\n");
}

// 200 writers killed at random moments while they write: the file is always
// either absent or whole, and at most the last killed writer's temporary file
// is left for the next write to remove.
TEST(KeptFileTest, WritersKilledMidWriteLeaveAtMostOneTemporary) {
    const test::ScratchDir scratch;
    const std::string path = (scratch / "Press3.DB20.Baseline").string();
    const std::string whole = std::string(20000, 'x') + "\nend\n";
    // The fixed seed repeats the same delays in each run of the test, although the point a writer
    // has reached when it is killed still varies.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> microseconds(0, 3000);
    for (int run = 0; run < 200; ++run) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The child must not leave this loop, or it would go on running the tests as a second
            // copy of the program. SIGKILL cannot be caught, so the writer gets no chance to clean
            // up.
            for (;;) WriteKeptFile(path, whole);
        }
        usleep(static_cast<useconds_t>(microseconds(random)));
        kill(writer, SIGKILL);
        // Waiting makes sure that the writer has stopped before the file is looked at, and that
        // its process number is gone when the next writer searches for leftovers.
        waitpid(writer, nullptr, 0);
        // Early writers may be killed before their first file is complete, so an absent file is
        // allowed; a partial one is not.
        if (fs::exists(path)) {
            ASSERT_EQ(test::ReadFileBytes(path), whole) << "run " << run;
        }
        // This holds only if a writer removes old temporaries before it creates its own; in the
        // other order a kill between the two steps would leave two.
        ASSERT_LE(TemporaryFiles(scratch), 1) << "run " << run;
    }
    ASSERT_EQ(WriteKeptFile(path, whole), std::nullopt);
    EXPECT_EQ(TemporaryFiles(scratch), 0);
}
#endif

// What a run records stays beside the file until the run commits it; one
// that does not commit leaves the old file and no temporary one.
TEST(KeptFileTest, StagedUntilCommitted) {
    const test::ScratchDir scratch;
    const std::string path = (scratch / "Press3.Diagnostics.State").string();
    test::WriteFileBytes(path, "old\n");
    {
        KeptFileCommit files;
        ASSERT_EQ(files.Stage(path, "new\n"), std::nullopt);
        EXPECT_TRUE(files.HasStaged());
        EXPECT_EQ(test::ReadFileBytes(path), "old\n");
        files.Abandon();
    }
    {
        KeptFileCommit files;
        ASSERT_EQ(files.Stage(path, "dropped\n"), std::nullopt);
    }  // a run that ends without committing
    EXPECT_EQ(test::ReadFileBytes(path), "old\n");
    KeptFileCommit files;
    ASSERT_EQ(files.Stage(path, "new\n"), std::nullopt);
    EXPECT_TRUE(files.Commit().empty());
    EXPECT_EQ(test::ReadFileBytes(path), "new\n");
    int names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.Path())) ++names;
    EXPECT_EQ(names, 1);
}

// The lock of a file is one run's until it commits: another waits for it
// within its budget, and says who holds it when the budget is spent.
TEST(KeptFileTest, LockIsOneRunsUntilCommitted) {
    using namespace std::chrono_literals;
    const test::ScratchDir scratch;
    const std::string path = (scratch / "Press3.Program.Baseline").string();
    const Deadline ample(Deadline::Clock::now(), 10s);
    KeptFileCommit first;
    ASSERT_EQ(first.Lock(path, ample), std::nullopt);
    EXPECT_EQ(first.Lock(path, ample), std::nullopt) << "held already";
    EXPECT_TRUE(fs::is_regular_file(path + ".lock"));

    KeptFileCommit second;
    const auto start = Deadline::Clock::now();
    const std::optional<std::string> refused = second.Lock(path, Deadline(start, kTimeKeptAfterLockWait + 300ms));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("another run of the sensor holds its lock " + path + ".lock (waited "))
        << *refused;
    EXPECT_GE(Deadline::Clock::now() - start, 250ms);

    (void)first.Commit();
    EXPECT_EQ(second.Lock(path, ample), std::nullopt);

    // Something other than a regular file where the lock goes.
    const std::string blocked = (scratch / "Blocked.State").string();
    fs::create_directory(blocked + ".lock");
    const std::optional<std::string> unusable = KeptFileCommit().Lock(blocked, ample);
    ASSERT_TRUE(unusable);
    EXPECT_TRUE(unusable->starts_with("its lock " + blocked + ".lock cannot be used: ")) << *unusable;
}

}  // namespace
}  // namespace vondrik
