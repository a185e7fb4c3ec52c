// Packing with 7-zip32: files and folders named relative to the base folder,
// "folder/*" for a folder's content; the archive read back by bsdtar and by
// the module itself.

#include "ModuleCall.h"
#include "TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The UTF-8 locale makes bsdtar print names such as "ü" as they are instead of escaped. A set is
// returned because the order of entries is not part of what the tests check.
std::set<std::string> ListWithBsdtar(const std::string& archive) {
    std::istringstream lines(ShellOutput("LC_ALL=C.UTF-8 bsdtar -tf " + ShellQuote(archive)));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        names.insert(line);
    }
    return names;
}

std::string Pack(const std::string& archive, const std::string& base,
                 const std::vector<std::string>& files) {
    std::string command = "a -r " + Quote(archive) + " " + Quote(base) + " ";
    for (const std::string& file : files) {
        command += Quote(file) + " ";
    }
    return CallEntry(ArchiverModule::SevenZip, command);
}

class ZipPack : public ::testing::Test {
protected:
    // Runs before each test on fresh folders, so a test may delete from the source tree without
    // disturbing the next.
    void SetUp() override {
        WriteTextFile(work_ / "a.txt", "alpha\n");
        WriteTextFile(work_ / "sp ace; \"q\" ü.txt", "odd name\n");
        WriteTextFile(work_ / "docs/x.txt", "x\n");
        WriteTextFile(work_ / "docs/sub/y.txt", "y\n");
        fs::create_directories(work_ / "docs/empty");
        WriteTextFile(work_ / "other/z.txt", "z\n");
        // The target is relative to docs, where there is no a.txt, so the link leads nowhere.
        // Packing has to recognise it as a link without following it.
        fs::create_symlink("a.txt", work_ / "docs/link");
    }

    // Archives go here, apart from the files being packed, so that no archive can end up in its
    // own input and leftovers are easy to spot.
    TempDir dir_{"pack"};
    TempDir work_{"pack-work"};
};

TEST_F(ZipPack, FilesAndFolderContent) {
    std::string archive = dir_ / "x.zip";
    std::string report =
        Pack(archive, work_.path() + "/", {"a.txt", "sp ace; \"q\" ü.txt", "docs/*"});
    // The bytes are 6 + 9 + 2 + 2 = 19, and the folders are docs, docs/sub and docs/empty.
    EXPECT_EQ(report, "4 files, 3 folders, 19 bytes packed.\r\n1 entry skipped: 1 link.\r\n");
    EXPECT_EQ(ListWithBsdtar(archive),
              (std::set<std::string>{"a.txt", "sp ace; \"q\" ü.txt", "docs/", "docs/x.txt",
                                     "docs/sub/", "docs/sub/y.txt", "docs/empty/"}));

    // Read back by the module: the same content as packed.
    ASSERT_FALSE(SaysError(ExtractWith(ArchiverModule::SevenZip, archive, dir_ / "back")));
    // The link was skipped and "other" was never asked for, so both leave the source before it is
    // compared with what came back.
    fs::remove(work_ / "docs/link");
    fs::remove_all(work_ / "other");
    EXPECT_EQ(HashTree(dir_ / "back"), HashTree(work_.path()));
}

TEST_F(ZipPack, AbsolutePathsAndWholeFolders) {
    std::string archive = dir_ / "y.zip";
    TempDir elsewhere("pack-elsewhere");
    WriteTextFile(elsewhere / "far.txt", "far\n");
    std::string report =
        Pack(archive, work_.path(), {work_ / "a.txt", elsewhere / "far.txt", "other"});
    EXPECT_FALSE(SaysError(report)) << report;
    EXPECT_EQ(ListWithBsdtar(archive),
              (std::set<std::string>{"a.txt", "far.txt", "other/", "other/z.txt"}));
}

TEST_F(ZipPack, FailuresLeaveNoArchive) {
    std::string archive = dir_ / "z.zip";
    // The good file comes first, so the failure must also undo whatever was begun for it.
    std::string report = Pack(archive, work_.path(), {"a.txt", "missing.txt"});
    EXPECT_TRUE(report.starts_with("Error: missing.txt: ")) << report;
    EXPECT_FALSE(fs::exists(archive));
    // Checks the whole folder, as a temporary file could have any name.
    EXPECT_EQ(HashTree(dir_.path()).size(), 0u) << "no temporary file left";

    // An existing archive is never replaced.
    WriteTextFile(archive, "keep me");
    report = Pack(archive, work_.path(), {"a.txt"});
    EXPECT_TRUE(report.starts_with("Error: ")) << report;
    EXPECT_EQ(ReadTextFile(archive), "keep me");
}

} // namespace
