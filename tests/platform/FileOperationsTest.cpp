/*
 * Exercises the file operations of the platform layer on temporary folders: changing modes,
 * deleting, creating folders and appending. After a call that fails, several tests read
 * platform::LastErrorText, which must be done before another operation on the same thread can
 * fail. ModeOf and Exists look at the result with lstat, so a link is judged as itself and not by
 * its target.
 */
#include "platform/FileOperations.h"
#include "platform/Folder.h"

#include "TempDir.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and gives 0 when
// the path cannot be read.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

TEST(FileOperationsTest, MakeWritableAddsOwnerWriteAndLeavesLinksAlone) {
    TempDir dir("writable");
    WriteTextFile(dir / "file", "x");
    WriteTextFile(dir / "folder/inner", "x");
    WriteTextFile(dir / "target", "x");
    ::symlink((dir / "target").c_str(), (dir / "link").c_str());
    ::chmod((dir / "file").c_str(), 0444);
    ::chmod((dir / "folder").c_str(), 0555);
    ::chmod((dir / "target").c_str(), 0444);

    // Only the owner's write bit is added: 0444 becomes 0644 and 0555 becomes 0755. For a link the
    // call succeeds without doing anything, and the target keeps 0444.
    EXPECT_TRUE(platform::MakeWritable(dir / "file"));
    EXPECT_EQ(ModeOf(dir / "file"), 0644u);
    EXPECT_TRUE(platform::MakeWritable(dir / "folder/"));
    EXPECT_EQ(ModeOf(dir / "folder"), 0755u);
    EXPECT_TRUE(platform::MakeWritable(dir / "link"));
    EXPECT_EQ(ModeOf(dir / "target"), 0444u);

    EXPECT_FALSE(platform::MakeWritable(dir / "missing"));
    EXPECT_EQ(platform::LastErrorText(), "No such file or directory");
}

// Whoever writes the folder swaps a read-only subfolder and a link to
// another folder back and forth while the owner's rights are given to the
// subfolder: what the link points to never has its mode changed.
TEST(FileOperationsTest, MakeOwnerWritableNeverChangesAModeThroughALink) {
    TempDir dir("race");
    TempDir victim("victim");
    // The two modes must differ. A mode worked out from the subfolder's 0500 and then set on the
    // victim would replace its 0755, and the test would see it.
    ASSERT_EQ(::chmod(victim.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0500), 0);
    ASSERT_EQ(::symlink(victim.path().c_str(), (dir / "lnk").c_str()), 0);
    // This descriptor stays on the subfolder itself, whichever of the two names it has at the
    // moment.
    const int sub = ::open((dir / "sub").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(sub, 0);
    // The assertions come before the thread starts, because returning from the test with a thread
    // not yet joined would end the whole program.
    const auto folder = platform::Folder::Open(dir.path());
    ASSERT_TRUE(folder);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            ::renameat2(AT_FDCWD, (dir / "sub").c_str(), AT_FDCWD, (dir / "lnk").c_str(),
                        RENAME_EXCHANGE);
        }
    });
    // Each round takes the rights away again through the descriptor, so that there is something to
    // change the next time. The loop ends at once when the victim's mode has changed.
    for (int i = 0; i < 20000 && ModeOf(victim.path()) == 0755; ++i) {
        folder->MakeOwnerWritable("sub");
        ::chmod(("/proc/self/fd/" + std::to_string(sub)).c_str(), 0500);
    }
    // Must be set before the join, which would otherwise wait forever.
    stop = true;
    swapper.join();
    ::close(sub);
    EXPECT_EQ(ModeOf(victim.path()), 0755u) << "a mode was changed through the link";
}

TEST(FileOperationsTest, DeleteFileAndRemoveDirectoryTakeOnlyTheirKind) {
    TempDir dir("delete");
    WriteTextFile(dir / "file", "x");
    WriteTextFile(dir / "full/inner", "x");
    ::mkdir((dir / "empty").c_str(), 0755);
    ::symlink((dir / "full").c_str(), (dir / "link").c_str());

    EXPECT_FALSE(platform::DeleteFile(dir / "empty"));
    EXPECT_EQ(platform::LastErrorText(), "Is a directory");
    EXPECT_FALSE(platform::RemoveDirectory(dir / "full"));
    EXPECT_EQ(platform::LastErrorText(), "Directory not empty");
    EXPECT_FALSE(platform::RemoveDirectory(dir / "file"));
    EXPECT_EQ(platform::LastErrorText(), "Not a directory");

    EXPECT_TRUE(platform::DeleteFile(dir / "file"));
    // The link points to a folder, but it is the link that is deleted: full/inner is still there
    // at the end.
    EXPECT_TRUE(platform::DeleteFile(dir / "link"));
    EXPECT_TRUE(platform::RemoveDirectory(dir / "empty"));
    EXPECT_FALSE(Exists(dir / "file"));
    EXPECT_FALSE(Exists(dir / "link"));
    EXPECT_FALSE(Exists(dir / "empty"));
    EXPECT_TRUE(Exists(dir / "full/inner"));
}

TEST(FileOperationsTest, CreateDirectoriesMakesMissingParents) {
    TempDir dir("mkdirs");
    WriteTextFile(dir / "file", "x");

    // A slash at the end, a folder that exists already and a doubled slash are all accepted.
    EXPECT_TRUE(platform::CreateDirectories(dir / "a/b/c/"));
    EXPECT_TRUE(Exists(dir / "a/b/c"));
    EXPECT_TRUE(platform::CreateDirectories(dir / "a/b"));
    EXPECT_TRUE(platform::CreateDirectories(dir / "a//d", 0700));
    EXPECT_EQ(ModeOf(dir / "a/d"), 0700u);

    EXPECT_FALSE(platform::CreateDirectories(dir / "file/sub"));
    EXPECT_EQ(platform::LastErrorText(), "Not a directory");
    // The name is taken by a file, which must not pass for a folder that exists already. The error
    // tells of the wrong kind, not that the name exists.
    EXPECT_FALSE(platform::CreateDirectories(dir / "file"));
    EXPECT_EQ(platform::LastErrorText(), "Not a directory");
}

TEST(FileOperationsTest, AppendToFileCreatesThenAppends) {
    TempDir dir("append");
    EXPECT_TRUE(platform::AppendToFile(dir / "log", "one\r\n"));
    EXPECT_TRUE(platform::AppendToFile(dir / "log", "two\r\n"));
    EXPECT_EQ(ReadTextFile(dir / "log"), "one\r\ntwo\r\n");

    // A missing file is created, but not a missing folder.
    EXPECT_FALSE(platform::AppendToFile(dir / "missing/log", "x"));
    EXPECT_EQ(platform::LastErrorText(), "No such file or directory");
}

TEST(FileOperationsTest, LastErrorTextBelongsToTheCallingThread) {
    TempDir dir("errors");
    // Leaves an error on this thread. The other thread then fails in a different way, and after
    // the join this thread must still read its own text.
    EXPECT_FALSE(platform::DeleteFile(dir / "missing"));
    std::thread other([&] {
        WriteTextFile(dir / "file", "x");
        EXPECT_FALSE(platform::CreateDirectories(dir / "file/sub"));
        EXPECT_EQ(platform::LastErrorText(), "Not a directory");
    });
    other.join();
    EXPECT_EQ(platform::LastErrorText(), "No such file or directory");
}

} // namespace
