// Different stored names stay different files, whatever cleaning (control
// characters, bytes that are no character, normalisation) or shortening to
// 255 bytes makes of them, in zip on one thread and on eight, in LZH and in
// cabinets; the names are the same on every run. Only a name stored twice
// byte for byte is one file, from its later copy.

#include "CraftedArchives.h"
#include "LzhWriter.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {

std::multiset<std::string> Contents(const std::string& root) {
    std::multiset<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            EXPECT_LE(entry.path().filename().string().size(), 255u);
            contents.insert(ReadTextFile(entry.path()));
        }
    }
    return contents;
}

struct NamesCase {
    const char* recipe; // a case of crafted_archives.py
    std::multiset<std::string> contents;
};

void PrintTo(const NamesCase& names, std::ostream* out) {
    *out << names.recipe;
}

class ZipDistinctNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ZipDistinctNames, EveryEntryIsAFileOfItsOwnOnEveryThreadCount) {
    TempDir dir("names");
    const std::string archive = dir / "crafted.zip";
    ASSERT_TRUE(WriteCraftedArchive(GetParam().recipe, archive));
    Tree first;
    for (const char* threads : {"1", "8", "8"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir / ("out" + std::string(threads) + std::to_string(first.size()));
        setenv(unpack_protocol::kThreadsVariable, threads, 1);
        const std::string report = ExtractWith(ArchiverModule::SevenZip, archive, out);
        unsetenv(unpack_protocol::kThreadsVariable);
        ASSERT_FALSE(SaysError(report)) << report;
        EXPECT_EQ(Contents(out), GetParam().contents);
        // The same names on a retry and on another thread count.
        if (first.empty()) {
            first = HashTree(out);
        } else {
            EXPECT_EQ(HashTree(out), first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, ZipDistinctNames,
                         ::testing::Values(NamesCase{"long-japanese", {"1\n", "2\n"}},
                                           NamesCase{"long-255-256", {"1\n", "2\n"}},
                                           NamesCase{"control", {"1\n", "2\n", "3\n"}},
                                           NamesCase{"invalid-bytes", {"1\n", "2\n", "3\n"}},
                                           NamesCase{"nfc-nfd", {"1\n", "2\n"}},
                                           NamesCase{"control-folders", {"1\n", "2\n"}},
                                           NamesCase{"same-name-twice", {"second\n"}}),
                         [](const auto& info) {
                             std::string name = info.param.recipe;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(LzhDistinctNames, LongNamesThatShareTheirStartStayTwoFiles) {
    TempDir dir("names");
    const std::string stem(300, 'n');
    WriteLzh(dir / "long.lzh", {{stem + "_1.txt", LzhItem::Kind::File, "1"},
                                {stem + "_2.txt", LzhItem::Kind::File, "2"}});
    const std::string report = ExtractWith(ArchiverModule::Unlha, dir / "long.lzh", dir / "out");
    ASSERT_FALSE(SaysError(report)) << report;
    EXPECT_EQ(Contents(dir / "out"), (std::multiset<std::string>{"1", "2"}));
}

TEST(CabDistinctNames, ControlCharactersThatCleanAlikeStayTwoFiles) {
    TempDir dir("names");
    WriteTextFile(dir / "in/data\x01.csv", "1");
    WriteTextFile(dir / "in/data\x02.csv", "2");
    ASSERT_EQ(Shell("cd " + ShellQuote(dir / "in") + " && gcab -c ../names.cab data*"), 0);
    const std::string report = ExtractWith(ArchiverModule::Cab, dir / "names.cab", dir / "out");
    ASSERT_FALSE(SaysError(report)) << report;
    EXPECT_EQ(Contents(dir / "out"), (std::multiset<std::string>{"1", "2"}));
}

} // namespace
