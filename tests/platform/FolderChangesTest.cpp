// What the kernel reports of the names in a folder, which lets a worker keep
// its listing of an archive's folder from one step to the next.
#include "platform/FolderChanges.h"
#include "platform/Folder.h"

#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

} // namespace

TEST(FolderChangesTest, ReportsEachNameAddedOrTakenInOrder) {
    TempDir dir("changes");
    Touch(dir / "before");
    auto folder = platform::Folder::Open(dir.path());
    ASSERT_TRUE(folder);
    auto changes = platform::FolderChanges::Watch(*folder);
    ASSERT_TRUE(changes) << "the temporary folder lies on a local file system";
    Touch(dir / "file");
    ::mkdir((dir / "sub").c_str(), 0700);
    ::rename((dir / "file").c_str(), (dir / "renamed").c_str());
    ::unlink((dir / "before").c_str());
    Touch(dir / "sub/deeper"); // not a name of this folder
    std::vector<platform::FolderChanges::Change> got;
    ASSERT_TRUE(changes->Take(got));
    std::vector<std::string> seen;
    for (const auto& change : got) {
        seen.push_back(std::string(change.added ? "+" : "-") + change.name +
                       (change.directory ? "/" : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"+file", "+sub/", "-file", "+renamed", "-before"}));
    got.clear();
    ASSERT_TRUE(changes->Take(got));
    EXPECT_TRUE(got.empty());

    ::unlink((dir / "sub/deeper").c_str());
    ASSERT_EQ(::rmdir((dir / "sub").c_str()), 0);
    ::unlink((dir / "renamed").c_str());
    const std::string path = dir.path();
    folder.reset(); // while open it is not gone for good
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    EXPECT_FALSE(changes->Take(got)) << "the folder is gone: nothing more can be seen";
    ::mkdir(path.c_str(), 0700); // for the temporary folder's own removal
}
