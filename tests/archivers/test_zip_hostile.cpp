// Hostile entries: nothing is ever written outside the destination, no link
// is created or followed, and what is skipped is counted in the report.

#include "ModuleCall.h"
#include "TempDir.h"
#include "ZipWriter.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Kind = ZipItem::Kind;

std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::SevenZip, archive, destination);
}

struct HostileCase {
    const char* what;
    std::vector<ZipItem> items; // "@OUT@" in a name or link target: the outside folder
    std::map<std::string, std::string> expectedInside; // path -> content ("dir" for folders)
    const char* report;
};

std::string Expand(std::string text, const std::string& outside) {
    for (std::size_t at; (at = text.find("@OUT@")) != std::string::npos;) {
        text.replace(at, 5, outside);
    }
    return text;
}

TEST(ZipHostile, NothingLandsOutside) {
    const HostileCase cases[] = {
        {"dot-dot",
         {{"../evil", Kind::File, "x"}, {"ok.txt", Kind::File, "ok"}},
         {{"ok.txt", "ok"}},
         "1 file, 0 folders, 2 bytes written.\r\n1 entry skipped: 1 path leading outside.\r\n"},
        {"dot-dot inside a path, with backslashes",
         {{"a\\..\\..\\evil", Kind::File, "x"}},
         {},
         "0 files, 0 folders, 0 bytes written.\r\n1 entry skipped: 1 path leading outside.\r\n"},
        {"absolute name", {{"@OUT@/evil", Kind::File, "abs"}}, {{"@OUT@/evil", "abs"}}, nullptr},
        {"link to outside, then a file through it",
         {{"link", Kind::Link, "@OUT@"}, {"link/evil", Kind::File, "through"}},
         {{"link", "dir"}, {"link/evil", "through"}},
         "1 file, 1 folder, 7 bytes written.\r\n1 entry skipped: 1 link.\r\n"},
        {"link to the parent, then a file through it",
         {{"up", Kind::Link, ".."}, {"up/evil", Kind::File, "x"}},
         {{"up", "dir"}, {"up/evil", "x"}},
         nullptr},
        {"link to an outside file, then a file of its name",
         {{"victim", Kind::Link, "@OUT@/victim"}, {"victim", Kind::File, "new"}},
         {{"victim", "new"}},
         nullptr},
        {"an entry stored twice: the last one wins",
         {{"twice.txt", Kind::File, "first"}, {"twice.txt", Kind::File, "second"}},
         {{"twice.txt", "second"}},
         nullptr},
        {"a file named empty once cleaned",
         {{".", Kind::File, "x"}, {"/.", Kind::File, "y"}},
         {},
         "0 files, 0 folders, 0 bytes written.\r\n2 entries skipped: 2 files without a name.\r\n"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("hostile");
        std::string outside = dir / "outside";
        fs::create_directories(outside);
        WriteTextFile(outside + "/victim", "original");
        std::vector<ZipItem> items = c.items;
        for (ZipItem& item : items) {
            item.name = Expand(item.name, outside);
            item.content = Expand(item.content, outside);
        }
        WriteZip(dir / "hostile.zip", items);
        std::string report = Extract(dir / "hostile.zip", dir / "out");
        EXPECT_FALSE(SaysError(report)) << report;
        if (c.report != nullptr) {
            EXPECT_EQ(report, c.report);
        }
        std::map<std::string, std::string> outsideTree = HashTree(outside);
        EXPECT_EQ(outsideTree.size(), 1u) << "something was written outside";
        EXPECT_EQ(ReadTextFile(outside + "/victim"), "original");
        for (const auto& [path, content] : c.expectedInside) {
            std::string inside = dir / "out/" + Expand(path, outside.substr(1));
            if (content == "dir") {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(inside))) << path;
            } else {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inside))) << path;
                EXPECT_EQ(ReadTextFile(inside), content) << path;
            }
        }
        for (const auto& [path, what] : HashTree(dir / "out")) {
            EXPECT_FALSE(what.starts_with("link")) << "a link was created: " << path;
        }
    }
}

// A link already standing in the destination is never followed.
TEST(ZipHostile, PlantedLinkInDestination) {
    TempDir dir("hostile");
    std::string outside = dir / "outside";
    fs::create_directories(outside);
    fs::create_directories(dir / "out");
    fs::create_directory_symlink(outside, dir / "out/planted");
    WriteZip(dir / "a.zip", {{"planted/evil", Kind::File, "x"}});
    std::string report = Extract(dir / "a.zip", dir / "out");
    EXPECT_TRUE(report.starts_with("Error: planted/evil: ")) << report;
    EXPECT_NE(report.find("in the way"), std::string::npos) << report;
    EXPECT_TRUE(HashTree(outside).empty());
}

TEST(ZipHostile, FileWhereAFolderMustGoIsError) {
    TempDir dir("hostile");
    WriteZip(dir / "a.zip", {{"a", Kind::File, "file"}, {"a/b", Kind::File, "below"}});
    std::string report = Extract(dir / "a.zip", dir / "out");
    EXPECT_TRUE(report.starts_with("Error: a/b: ")) << report;
    EXPECT_EQ(ReadTextFile(dir / "out/a"), "file");
}

} // namespace
