/*
 * Builds small trees in a temporary folder, runs DeleteTree on them and checks what is left on
 * disk. Root ignores permission bits, so the cases about protected content delete through
 * RunAsUnprivileged after handing the tree to that user, while the test itself looks at the result
 * afterwards. DeleteTree's own result is not used here: the state of the disk decides.
 */
#include "Utils/TreeOperations.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link counts as existing by itself, whatever became of its target.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class DeleteTreeTest : public ::testing::Test {
protected:
    TempDir dir{"delete-tree"};
};

TEST_F(DeleteTreeTest, RemovesReadOnlyHiddenAndNestedContent) {
    const std::string tree = dir / "work/tree";
    // Each round builds the tree anew, so the form with a trailing slash meets the same content as
    // the plain one.
    for (const std::string& given : {tree, tree + "/"}) {
        SCOPED_TRACE(given);
        WriteTextFile(tree + "/plain.txt", "p");
        WriteTextFile(tree + "/.hidden", "h");
        WriteTextFile(tree + "/locked.txt", "r");
        WriteTextFile(tree + "/sealed/inner/deep.txt", "d");
        WriteTextFile(tree + "/sealed/.cache/x", "x");
        ::mkdir((tree + "/empty").c_str(), 0755);
        ::chmod((tree + "/locked.txt").c_str(), 0444);
        ::chmod((tree + "/sealed/inner").c_str(), 0555);
        ::chmod((tree + "/sealed").c_str(), 0555);

        // Read-only folders hold their content only for other users; act as one.
        GiveToUnprivileged(dir / "work");
        LetUnprivilegedEnter(dir.path());
        // A folder with mode 0555 refuses the removal of its entries even to its owner, so the
        // tree goes only if that protection is lifted on the way down. The 0444 file needs no such
        // step: unlinking depends on the folder's mode.
        int outcome = RunAsUnprivileged([&] {
            DeleteTree(given);
            return 0;
        });
        // Failing to switch user would leave the tree in place, so it is told apart from a failed
        // deletion first.
        ASSERT_NE(outcome, kCannotActAsOtherUser) << "cannot act as the user nobody";
        EXPECT_EQ(outcome, 0);
        EXPECT_FALSE(Exists(tree));
        // Only the named folder goes; its parent stays.
        EXPECT_TRUE(Exists(dir / "work"));
    }
}

TEST_F(DeleteTreeTest, MissingFolderOrFileIsLeftAlone) {
    WriteTextFile(dir / "file.txt", "f");
    DeleteTree(dir / "missing");
    // A path that names a file is no tree, so the file must keep its content.
    DeleteTree(dir / "file.txt");
    EXPECT_EQ(ReadTextFile(dir / "file.txt"), "f");
}

TEST_F(DeleteTreeTest, RemovesLinksButNeverWhatTheyPointTo) {
    TempDir outside("delete-outside");
    WriteTextFile(outside / "folder/keep.txt", "k");
    WriteTextFile(outside / "file.txt", "f");
    WriteTextFile(dir / "tree/sub/x.txt", "x");
    ::symlink((outside / "folder").c_str(), (dir / "tree/to-folder").c_str());
    ::symlink((outside / "file.txt").c_str(), (dir / "tree/sub/to-file").c_str());
    ::symlink((outside / "folder").c_str(), (dir / "link-as-tree").c_str());

    DeleteTree(dir / "tree");
    DeleteTree(dir / "link-as-tree");
    // With the slash, path resolution goes through the link into the real folder, yet its content
    // must survive here too.
    DeleteTree(dir / "link-as-tree/");

    EXPECT_FALSE(Exists(dir / "tree"));
    // Links inside a tree are deleted with it, but a link given as the tree itself stays.
    EXPECT_TRUE(Exists(dir / "link-as-tree"));
    EXPECT_EQ(ReadTextFile(outside / "folder/keep.txt"), "k");
    EXPECT_EQ(ReadTextFile(outside / "file.txt"), "f");
}

// A file in a folder of another user cannot go; everything else does.
TEST_F(DeleteTreeTest, WhatCannotBeDeletedStaysWithTheFoldersOnItsPath) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root to make a folder that the deleting user does not own";
    }
    WriteTextFile(dir / "work/tree/a.txt", "a");
    WriteTextFile(dir / "work/tree/gone/b.txt", "b");
    WriteTextFile(dir / "work/tree/keep/other.txt", "o");
    WriteTextFile(dir / "work/tree/keep/zz/last.txt", "l");
    // The order matters: what exists by now changes owner, while the foreign folder made next does
    // not. Mode 0755 then lets the deleting user list that folder but not unlink in it.
    GiveToUnprivileged(dir / "work");
    WriteTextFile(dir / "work/tree/keep/foreign/stuck.txt", "s"); // stays root's
    ::chmod((dir / "work/tree/keep/foreign").c_str(), 0755);
    LetUnprivilegedEnter(dir.path());

    int outcome = RunAsUnprivileged([&] {
        DeleteTree(dir / "work/tree");
        return 0;
    });
    ASSERT_NE(outcome, kCannotActAsOtherUser) << "cannot act as the user nobody";
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadTextFile(dir / "work/tree/keep/foreign/stuck.txt"), "s");
    // These are neighbours of the stuck path, so one failure must not end the deletion early, in
    // whatever order the folder is read.
    for (const char* gone :
         {"work/tree/a.txt", "work/tree/gone", "work/tree/keep/other.txt", "work/tree/keep/zz"}) {
        EXPECT_FALSE(Exists(dir / gone)) << gone;
    }
}

} // namespace
