/*
 * Checks where the run log is placed, how entries are appended and when a full log moves to its
 * backup. AppendLog takes no path, so the fixture overrides the executable's path and the log
 * lands in a temporary folder. Each rotation case prepares log and backup by hand, appends, then
 * reads both files back. The last case acts as another user to reach the fallback folder.
 */
#include "Utils/RunLog.h"

#include "platform/SystemPaths.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A log of exactly this many bytes already rotates; one of 1048574 does not.
constexpr std::uint32_t kLimit = 1048575;

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override { platform::OverrideExecutablePathForTesting(dir / "autounpack"); }
    void TearDown() override { platform::OverrideExecutablePathForTesting(""); }

    // Must stay ahead of log and backup, whose initialisers use it: members are initialised in
    // order of declaration.
    TempDir dir{"runlog"};
    std::string log = dir / "autounpack.log";
    std::string backup = dir / "autounpack.log.bak";
};

TEST(RunLogPathTest, ReplacesTheExtensionOfTheFileNameOnly) {
    // Only the last dot of the file name counts, so tool.v2.bin loses just .bin. A dot in a
    // folder's name or at the start of the file name begins no extension, and .log is simply
    // added.
    const struct {
        const char* executable;
        const char* log;
    } cases[] = {
        {"/opt/tools/autounpack", "/opt/tools/autounpack.log"},
        {"/opt/tools/tool.exe", "/opt/tools/tool.log"},
        {"/opt/tools/tool.v2.bin", "/opt/tools/tool.v2.log"},
        {"/opt/my.tools/autounpack", "/opt/my.tools/autounpack.log"},
        {"/opt/tools/.autounpack", "/opt/tools/.autounpack.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(RunLogPathBeside(c.executable), c.log);
    }
}

TEST_F(RunLogTest, AppendsTheTextUnchangedWithCrLf) {
    AppendLog("first report\r\n", kLimit);
    AppendLog("second \xe5\xa0\xb1", kLimit);
    // Each entry gets its own CR LF even when the text already ends in one, hence the blank line.
    // The bytes above 0x7F pass through as they are.
    EXPECT_EQ(ReadTextFile(log), "first report\r\n\r\nsecond \xe5\xa0\xb1\r\n");
    EXPECT_FALSE(Exists(backup));
}

TEST_F(RunLogTest, EmptyTextTouchesNothing) {
    AppendLog("", kLimit);
    EXPECT_FALSE(Exists(log));

    // This log is past the limit, so any rotation before the check for empty text would show in
    // both files.
    WriteTextFile(log, std::string(kLimit + 10, 'l'));
    WriteTextFile(backup, "old backup");
    AppendLog("", kLimit);
    EXPECT_EQ(ReadTextFile(log), std::string(kLimit + 10, 'l'));
    EXPECT_EQ(ReadTextFile(backup), "old backup");
}

TEST_F(RunLogTest, RotatesOnceTheLogHasReachedTheLimit) {
    const struct {
        std::size_t size;
        bool rotates;
    } cases[] = {{kLimit - 1, false}, {kLimit, true}, {kLimit + 1000, true}};
    // The size before the write decides: a log of kLimit - 1 bytes takes the 7 bytes of
    // "entry\r\n" and grows past the limit without rotating.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string old(c.size, 'o');
        WriteTextFile(log, old);
        // Depends on the chmod to 0644 that ends each round, since an ordinary user could not
        // overwrite a read-only backup.
        WriteTextFile(backup, "old backup");
        ::chmod(backup.c_str(), 0444); // a read-only backup is replaced like any other

        AppendLog("entry", kLimit);
        if (c.rotates) {
            // Compares inside EXPECT_TRUE so that a failure does not print a megabyte of text.
            EXPECT_TRUE(ReadTextFile(backup) == old);
            EXPECT_EQ(ReadTextFile(log), "entry\r\n");
        } else {
            EXPECT_EQ(ReadTextFile(backup), "old backup");
            EXPECT_TRUE(ReadTextFile(log) == old + "entry\r\n");
        }
        ::chmod(backup.c_str(), 0644);
    }
}

TEST_F(RunLogTest, EntryLargerThanTheLimitIsWrittenWholeAndRotatedNextTime) {
    const std::string big(500, 'b');
    // There is no log yet, so nothing rotates and 502 bytes are written against a limit of 100.
    // The next call finds 502 bytes and moves them to the backup.
    AppendLog(big, 100);
    EXPECT_EQ(ReadTextFile(log), big + "\r\n");
    AppendLog("next", 100);
    EXPECT_EQ(ReadTextFile(backup), big + "\r\n");
    EXPECT_EQ(ReadTextFile(log), "next\r\n");
}

// A folder in the backup's place can be neither deleted nor replaced.
TEST_F(RunLogTest, BlockedRotationKeepsAppendingAndIsTriedAgain) {
    WriteTextFile(log, "full");
    WriteTextFile(backup + "/blocker", "x");
    // The 4 bytes of "full" reach the limit of 4, so rotation is due, but a file cannot be renamed
    // over a folder. The entry must then go into the old log rather than be lost.
    AppendLog("kept", 4);
    EXPECT_EQ(ReadTextFile(log), "full"
                                 "kept\r\n");

    ::unlink((backup + "/blocker").c_str());
    ::rmdir(backup.c_str());
    // With the folder gone, the log of 10 bytes is still over the limit, so this call carries out
    // the rotation.
    AppendLog("new", 4);
    EXPECT_EQ(ReadTextFile(backup), "full"
                                    "kept\r\n");
    EXPECT_EQ(ReadTextFile(log), "new\r\n");
}

// An installed program (or one in a folder its user may not write) logs
// into the user's state folder, made at the first entry.
TEST_F(RunLogTest, FolderThatCannotBeWrittenSendsTheLogToTheUsersStateFolder) {
    const TempDir state("runlog-state");
    GiveToUnprivileged(state.path());
    ::chmod(dir.path().c_str(), 0555);
    int outcome = RunAsUnprivileged([&] {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        // Asked inside the body because the answer depends on the acting user and on
        // XDG_STATE_HOME. A wrong path returns 1, which the check of outcome reports.
        if (RunLogPath() != state / "autounpack/autounpack.log" ||
            RunLogBackupPath() != state / "autounpack/autounpack.log.bak") {
            return 1;
        }
        AppendLog("kept", kLimit);
        return 0;
    });
    ::chmod(dir.path().c_str(), 0700);
    // Comes after the chmod above, so the folder is writable again even when the test is skipped.
    if (outcome == kCannotActAsOtherUser) {
        GTEST_SKIP() << "cannot act as the user nobody here";
    }
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(Exists(log));
    EXPECT_EQ(ReadTextFile(state / "autounpack/autounpack.log"), "kept\r\n");
}

} // namespace
