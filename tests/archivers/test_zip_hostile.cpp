// Hostile destinations: a link already standing in the destination is never
// followed, and a file standing where a folder must go is an Error. (Hostile
// entries, for zip and LZH alike, are in test_hostile_entries.cpp.)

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
