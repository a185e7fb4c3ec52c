/*
 * Checks that ListFiles appends the path of each file below a folder to the caller's vector and
 * leaves earlier entries alone. The fixture's tree has a hidden file, an empty folder and a link
 * to a folder, which is listed as a file. Content is compared sorted, and order is compared with a
 * WalkTree run.
 */
#include "Utils/TreeOperations.h"

#include "TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works on a copy, so the list keeps its order for the later comparison with the walk.
std::vector<std::string> Sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(dir / "a.txt", "a");
        WriteTextFile(dir / "sub/.hidden", "h");
        WriteTextFile(dir / "sub/deeper/c.txt", "c");
        ::mkdir((dir / "sub/empty").c_str(), 0755);
        ::symlink((dir / "sub").c_str(), (dir / "link-to-sub").c_str());
    }

    TempDir dir{"list"};
};

TEST_F(ListFilesTest, AppendsEveryFileInWalkOrderAfterWhatIsThere) {
    for (const std::string& folder : {dir.path(), dir.path() + "/"}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> list = {"kept"};
        ListFiles(folder, list);

        // Has no trailing slash in either round, so a folder given with one must not lead to
        // doubled slashes.
        const std::string root = dir.path();
        EXPECT_EQ(Sorted(list), Sorted({"kept", root + "/a.txt", root + "/sub/.hidden",
                                        root + "/sub/deeper/c.txt", root + "/link-to-sub"}));
        ASSERT_EQ(list.front(), "kept");

        std::vector<std::string> walked;
        WalkTree(
            folder, 0, [&](const std::string& path, int, bool&) { walked.push_back(path); },
            [](const std::string&, int, bool&, bool&) {});
        // Skips "kept" and compares unsorted: reading order is the file system's choice, so a
        // second walk supplies it.
        EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end()), walked);
    }
}

TEST_F(ListFilesTest, PathsBeginWithTheFolderAsGiven) {
    std::vector<std::string> list;
    ListFiles(dir / "sub//deeper", list);
    EXPECT_EQ(list, std::vector<std::string>{dir / "sub//deeper/c.txt"});
}

TEST_F(ListFilesTest, FoldersWithoutFilesAddNothing) {
    // The inner folder shows that folders are not listed. In the second round mkdir finds it
    // already there, which does no harm.
    for (const std::string& folder : {dir / "sub/empty", dir / "missing"}) {
        SCOPED_TRACE(folder);
        ::mkdir((dir / "sub/empty/inner").c_str(), 0755);
        std::vector<std::string> list = {"kept"};
        ListFiles(folder, list);
        EXPECT_EQ(list, std::vector<std::string>{"kept"});
    }
}

} // namespace
