#include "Main/Placement.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct NamingCase {
    const char* label;
    const char* archive;               // file name of the archive in the folder
    std::vector<std::string> unpacked; // paths relative to the scratch folder
    std::vector<std::string> onDisk;   // files already beside the archive
    std::vector<std::string> expected; // new names, relative to the folder
};

class ChooseNewNamesTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(ChooseNewNamesTest, GivesFlattenedAndCounterNames) {
    const NamingCase& c = GetParam();
    TempDir folder("names");
    for (const std::string& name : c.onDisk) {
        WriteTextFile(folder / name, "old");
    }
    const std::string scratch = "/scratch/au.x1y2z3/";
    std::vector<std::string> found;
    for (const std::string& relative : c.unpacked) {
        found.push_back(scratch + relative);
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.expected) {
        expected.push_back(folder / name);
    }
    EXPECT_EQ(ChooseNewNames(folder / c.archive, scratch, found), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseNewNamesTest,
    ::testing::Values(
        NamingCase{"nested",
                   "pack.zip",
                   {"doc/img/a.png", "readme.txt"},
                   {},
                   {"pack_doc_img_a.png", "pack_readme.txt"}},
        NamingCase{"upperCaseExtension", "PACK.ZIP", {"a.txt"}, {}, {"PACK_a.txt"}},
        NamingCase{"secondDot", "a.b.zip", {"c.txt"}, {}, {"a.b_c.txt"}},
        NamingCase{"underscoreKept", "pack.zip", {"x_y/z.txt"}, {}, {"pack_x_y_z.txt"}},
        NamingCase{"takenGetsCounter",
                   "pack.zip",
                   {"readme.txt"},
                   {"pack_readme.txt"},
                   {"pack_readme0000.txt"}},
        NamingCase{"countersAreHex",
                   "pack.zip",
                   {"readme.txt"},
                   {"pack_readme.txt", "pack_readme0000.txt", "pack_readme0001.txt",
                    "pack_readme0002.txt", "pack_readme0003.txt", "pack_readme0004.txt",
                    "pack_readme0005.txt", "pack_readme0006.txt", "pack_readme0007.txt",
                    "pack_readme0008.txt", "pack_readme0009.txt"},
                   {"pack_readme000A.txt"}},
        NamingCase{"noExtension", "pack.zip", {"LICENSE"}, {"pack_LICENSE"}, {"pack_LICENSE0000"}},
        NamingCase{"dotInFolder",
                   "pack.zip",
                   {"ver1.2/notes"},
                   {"pack_ver1.2_notes"},
                   {"pack_ver10000.2_notes"}},
        NamingCase{"dotFile", "pack.zip", {".profile"}, {"pack_.profile"}, {"pack_0000.profile"}},
        NamingCase{"sameFlattenedTwice",
                   "pack.zip",
                   {"a/b.txt", "a_b.txt", "a/b.txt2"},
                   {},
                   {"pack_a_b.txt", "pack_a_b0000.txt", "pack_a_b.txt2"}},
        NamingCase{"clashIgnoresCase",
                   "pack.zip",
                   {"readme.txt"},
                   {"PACK_README.TXT"},
                   {"pack_readme0000.txt"}},
        NamingCase{"clashIgnoresCaseWithinArchive",
                   "pack.zip",
                   {"A.txt", "a.TXT"},
                   {},
                   {"pack_A.txt", "pack_a0000.TXT"}},
        NamingCase{"counterNamesNeverPileUp",
                   "pack.zip",
                   {"a.txt", "a.txt", "a.txt"},
                   {"pack_a0000.txt"},
                   {"pack_a.txt", "pack_a0001.txt", "pack_a0002.txt"}}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return info.param.label; });

TEST(ChooseNewNames, AFolderOfThatNameDoesNotTakeIt) {
    TempDir folder("names");
    ASSERT_EQ(mkdir((folder / "pack_readme.txt").c_str(), 0755), 0);
    const auto names = ChooseNewNames(folder / "pack.zip", "/s/", {"/s/readme.txt"});
    EXPECT_EQ(names, std::vector<std::string>{folder / "pack_readme.txt"});
}

TEST(ChooseNewNames, ALongNameIsShortenedOnACharacterKeepingItsExtension) {
    TempDir folder("names");
    std::string longName;
    for (int i = 0; i < 100; ++i) {
        longName += "日"; // three bytes each
    }
    longName += ".txt";
    WriteTextFile(folder / "x", "");
    const auto first = ChooseNewNames(folder / "pack.zip", "/s/", {"/s/" + longName});
    ASSERT_EQ(first.size(), 1u);
    const std::string base = first[0].substr(folder.path().size() + 1);
    EXPECT_LE(base.size(), MaxFileNameBytes);
    EXPECT_TRUE(base.starts_with("pack_日"));
    EXPECT_TRUE(base.ends_with("日.txt")) << "cut inside a character or lost the extension";

    // The counter name of a taken long name fits too.
    WriteTextFile(first[0], "old");
    const auto second = ChooseNewNames(folder / "pack.zip", "/s/", {"/s/" + longName});
    const std::string counted = second[0].substr(folder.path().size() + 1);
    EXPECT_LE(counted.size(), MaxFileNameBytes);
    EXPECT_TRUE(counted.ends_with("0000.txt"));
}

TEST(ChangeFileExt, ReplacesOnlyTheFileNamesExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/in/pack.zip", "/in/pack_"}, {"/in/a.b.zip", "/in/a.b_"}, {"/in.d/pack", "/in.d/pack_"},
        {"/in/.hidden", "/in/_"},      {"pack", "pack_"},
    };
    for (const auto& [path, changed] : cases) {
        EXPECT_EQ(ChangeFileExt(path, "_"), changed) << path;
    }
}

TEST(PlaceFiles, MovesEveryFileToItsName) {
    TempDir scratch("scratch");
    TempDir target("target");
    WriteTextFile(scratch / "a", "A");
    WriteTextFile(scratch / "sub/b", "B");
    std::string error;
    ASSERT_TRUE(PlaceFiles({scratch / "a", scratch / "sub/b"}, {target / "p_a", target / "p_sub_b"},
                           error));
    EXPECT_EQ(ReadTextFile(target / "p_a"), "A");
    EXPECT_EQ(ReadTextFile(target / "p_sub_b"), "B");
    EXPECT_TRUE(error.empty());
}

TEST(PlaceFiles, AFailedMoveTakesBackWhatWasPlaced) {
    TempDir scratch("scratch");
    TempDir target("target");
    for (const char* name : {"a", "b", "c"}) {
        WriteTextFile(scratch / name, name);
    }
    // The third name is held by a file that appeared after the names were chosen.
    WriteTextFile(target / "p_c", "someone else's");
    std::string error;
    EXPECT_FALSE(PlaceFiles({scratch / "a", scratch / "b", scratch / "c"},
                            {target / "p_a", target / "p_b", target / "p_c"}, error));
    struct stat st {};
    EXPECT_NE(stat((target / "p_a").c_str(), &st), 0);
    EXPECT_NE(stat((target / "p_b").c_str(), &st), 0);
    EXPECT_EQ(ReadTextFile(target / "p_c"), "someone else's");
    EXPECT_TRUE(error.starts_with("Error: could not place " + target / "p_c" + ": ")) << error;
}

TEST(PlaceFiles, AnInjectedFaultMidwayLeavesNothingPlaced) {
    TempDir scratch("scratch");
    TempDir target("target");
    std::vector<std::string> found;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        found.push_back(scratch / std::to_string(i));
        names.push_back(target / ("p_" + std::to_string(i)));
        WriteTextFile(found.back(), "x");
    }
    int moves = 0;
    std::string error;
    EXPECT_FALSE(
        PlaceFiles(found, names, error, [&](const std::string& from, const std::string& to) {
            return ++moves < 4 && std::rename(from.c_str(), to.c_str()) == 0;
        }));
    for (const std::string& name : names) {
        struct stat st {};
        EXPECT_NE(stat(name.c_str(), &st), 0) << name << " stayed behind";
    }
    EXPECT_NE(error.find(names[3]), std::string::npos);
}

} // namespace
