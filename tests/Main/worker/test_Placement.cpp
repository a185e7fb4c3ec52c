#include "Main/Placement.h"
#include "Main/PlacementJournal.h"
#include "Main/PlacementRecovery.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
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
        // An extension longer than half a name is kept whole while the name fits.
        NamingCase{
            "longExtensionThatFits",
            "pack.zip",
            {"project-1.0/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/Makefile"},
            {"pack_project-1.0_" + std::string(60, 'd') + "_" + std::string(60, 'e') + "_Makefile"},
            {"pack_project-10000.0_" + std::string(60, 'd') + "_" + std::string(60, 'e') +
             "_Makefile"}},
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

// A placement between two folders of the test's, as the extraction runs it.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(target / "pack.zip", "the archive");
        targetFolder = platform::Folder::Open(target.path());
        scratchFolder = platform::Folder::Open(scratch.path());
        ASSERT_TRUE(targetFolder && scratchFolder);
    }
    std::vector<std::string> Found(const std::vector<std::string>& relative) {
        std::vector<std::string> found;
        for (const std::string& name : relative) {
            WriteTextFile(scratch / name, "content of " + name);
            found.push_back(scratch / name);
        }
        return found;
    }
    std::vector<std::string> Names(const std::vector<std::string>& names) {
        std::vector<std::string> full;
        for (const std::string& name : names) {
            full.push_back(target / name);
        }
        return full;
    }
    std::set<std::string> InTarget() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TempDir scratch{"scratch"};
    TempDir target{"target"};
    std::optional<platform::Folder> targetFolder;
    std::optional<platform::Folder> scratchFolder;
    std::string error;
};

TEST_F(PlacementTest, MovesEveryFileAndDeletesTheArchiveLast) {
    const auto found = Found({"a", "sub/b"});
    Placement placement(*targetFolder, "pack.zip");
    ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                Names({"p_a", "p_sub_b"}), error))
        << error;
    // Until it is finished, a journal beside the archive names the files.
    EXPECT_EQ(InTarget().size(), 4u);
    placement.Finish(true);
    EXPECT_EQ(InTarget(), (std::set<std::string>{"p_a", "p_sub_b"}));
    EXPECT_EQ(ReadTextFile(target / "p_sub_b"), "content of sub/b");
    EXPECT_TRUE(error.empty());
}

TEST_F(PlacementTest, AFailedMoveTakesBackWhatWasPlaced) {
    const auto found = Found({"a", "b", "c"});
    // The third name is held by a file that appeared after the names were chosen.
    WriteTextFile(target / "p_c", "someone else's");
    Placement placement(*targetFolder, "pack.zip");
    EXPECT_FALSE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                 Names({"p_a", "p_b", "p_c"}), error));
    EXPECT_EQ(InTarget(), (std::set<std::string>{"pack.zip", "p_c"}));
    EXPECT_EQ(ReadTextFile(target / "p_c"), "someone else's");
    EXPECT_TRUE(error.starts_with("Error: could not place " + target / "p_c" + ": ")) << error;
}

TEST_F(PlacementTest, AnInjectedFaultMidwayOrADroppedPlacementLeavesNothingPlaced) {
    const auto found = Found({"0", "1", "2", "3", "4"});
    {
        Placement placement(*targetFolder, "pack.zip");
        EXPECT_FALSE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                     Names({"p_0", "p_1", "p_2", "p_3", "p_4"}), error,
                                     [](std::size_t index) { return index == 3; }));
        EXPECT_NE(error.find(target / "p_3"), std::string::npos);
    }
    EXPECT_EQ(InTarget(), std::set<std::string>{"pack.zip"});
    {
        Placement placement(*targetFolder, "pack.zip");
        ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", {found[4]},
                                    Names({"p_4"}), error));
    } // never finished
    EXPECT_EQ(InTarget(), std::set<std::string>{"pack.zip"});
}

TEST_F(PlacementTest, AFolderRenamedWhilePlacingIsTakenBackWhereItIsNow) {
    const auto found = Found({"0", "1", "2", "3"});
    const std::string renamed = target.path() + "-renamed";
    struct RenameBack {
        std::string from, to;
        ~RenameBack() { std::rename(from.c_str(), to.c_str()); }
    } renameBack{renamed, target.path()};
    Placement placement(*targetFolder, "pack.zip");
    EXPECT_FALSE(
        placement.Place(*scratchFolder, scratch.path() + "/", found,
                        Names({"p_0", "p_1", "p_2", "p_3"}), error, [&](std::size_t index) {
                            if (index != 2) {
                                return false;
                            }
                            EXPECT_EQ(std::rename(target.path().c_str(), renamed.c_str()), 0);
                            return true;
                        }));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(renamed)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::set<std::string>{"pack.zip"});
}

// What a killed run leaves: a journal, some files placed, maybe a copy under
// its temporary name; the next start takes it back or keeps it.
struct RecoveryCase {
    const char* label;
    bool archiveThere;
    bool foreignFileUnderAName; // another's file (another time) under a journal name
    std::set<std::string> expected;
};

class RecoveryTest : public PlacementTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, TakesBackOrKeepsWhatAKilledRunLeft) {
    const RecoveryCase& c = GetParam();
    WriteTextFile(target / "p_a", "a");
    WriteTextFile(target / "p_b", "b");
    WriteTextFile(target / ".autounpack-placement.Xy12Ab34.2", "c, copied before its rename");
    if (c.foreignFileUnderAName) {
        WriteTextFile(target / "p_d", "someone else's");
    }
    if (!c.archiveThere) {
        std::filesystem::remove(target / "pack.zip");
    }
    PlacementJournal journal{"pack.zip", {}, {}};
    for (const char* name : {"p_a", "p_b", "p_c", "p_d"}) {
        struct stat st {};
        stat((target / name).c_str(), &st);
        journal.files.push_back({name, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    journal.files[2].modifiedSeconds = 12345; // the copy's time, kept by the copy
    journal.files[3].modifiedSeconds = 67890; // what p_d would have had
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    utimensat(AT_FDCWD, (target / ".autounpack-placement.Xy12Ab34.2").c_str(), times, 0);
    WriteTextFile(target / ".autounpack-placement.Xy12Ab34", SerializeJournal(journal));
    WriteTextFile(target / ".autounpack-placement.Zz99Zz99.0", "a copy whose journal never was");

    EXPECT_EQ(RecoverPlacements(target.path()), 1);
    EXPECT_EQ(InTarget(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"archiveThereTakesBack", true, false, {"pack.zip"}},
        RecoveryCase{"archiveThereLeavesAnothersFile", true, true, {"pack.zip", "p_d"}},
        RecoveryCase{"archiveGoneKeepsAndFinishesTheCopy", false, false, {"p_a", "p_b", "p_c"}},
        RecoveryCase{"archiveGoneKeepsAnothersFileToo", false, true, {"p_a", "p_b", "p_c", "p_d"}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return info.param.label; });

TEST_F(PlacementTest, AJournalOfARunningPlacementIsLeftAlone) {
    const auto found = Found({"a"});
    Placement placement(*targetFolder, "pack.zip");
    ASSERT_TRUE(
        placement.Place(*scratchFolder, scratch.path() + "/", found, Names({"p_a"}), error));
    EXPECT_EQ(RecoverPlacements(target.path()), 0);
    EXPECT_EQ(InTarget().count("p_a"), 1u);
    placement.Finish(true);
    EXPECT_EQ(InTarget(), std::set<std::string>{"p_a"});
}

TEST(PlacementJournal, ACutShortJournalIsNoJournal) {
    const PlacementJournal one{"a\nb.zip", {{"x\ty", 1, 2}, {"z", -3, 999999999}}, {}};
    const PlacementJournal set{
        "s1.cab", {{"s1_a", 5, 6}}, {{"s1.cab", true, 10, 11, 12}, {"S2.CAB", false, 20, -21, 22}}};
    for (const PlacementJournal& journal : {one, set}) {
        const std::string text = SerializeJournal(journal);
        const auto back = ParseJournal(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->archive, journal.archive);
        ASSERT_EQ(back->files.size(), journal.files.size());
        EXPECT_EQ(back->files[0].name, journal.files[0].name);
        EXPECT_EQ(back->files.back().modifiedSeconds, journal.files.back().modifiedSeconds);
        EXPECT_EQ(back->files.back().modifiedNanoseconds, journal.files.back().modifiedNanoseconds);
        ASSERT_EQ(back->setParts.size(), journal.setParts.size());
        for (std::size_t i = 0; i < journal.setParts.size(); ++i) {
            const JournalPart& part = back->setParts[i];
            const JournalPart& wanted = journal.setParts[i];
            EXPECT_EQ(part.name, wanted.name);
            EXPECT_EQ(part.consumed, wanted.consumed);
            EXPECT_EQ(part.size, wanted.size);
            EXPECT_EQ(part.modifiedSeconds, wanted.modifiedSeconds);
            EXPECT_EQ(part.modifiedNanoseconds, wanted.modifiedNanoseconds);
        }
        for (std::size_t length = 0; length < text.size(); ++length) {
            EXPECT_FALSE(ParseJournal(text.substr(0, length))) << length;
        }
    }
}

// A cabinet set: three parts, the middle one read-only.
class SetPlacementTest : public PlacementTest {
protected:
    void SetUp() override {
        PlacementTest::SetUp();
        for (const char* name : {"s1.cab", "s2.cab", "s3.cab"}) {
            WriteTextFile(target / name, std::string("part ") + name);
            struct stat st {};
            ASSERT_EQ(stat((target / name).c_str(), &st), 0);
            parts.push_back({name, std::string(name) != "s2.cab", std::uint64_t(st.st_size),
                             st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
        }
        std::filesystem::remove(target / "pack.zip");
    }
    std::vector<JournalPart> parts;
};

TEST_F(SetPlacementTest, TheJournalNamesEveryPartAndTheCommitDeletesEachConsumedOne) {
    const auto found = Found({"a", "b"});
    Placement placement(*targetFolder, "s1.cab", parts);
    ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                Names({"s1_a", "s1_b"}), error))
        << error;
    std::optional<PlacementJournal> journal;
    for (const std::string& name : InTarget()) {
        if (IsJournalName(name)) {
            journal = ParseJournal(ReadTextFile(target / name));
        }
    }
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->setParts.size(), 3u);
    EXPECT_EQ(journal->setParts[2].name, "s3.cab");
    placement.Finish(true);
    EXPECT_EQ(InTarget(), (std::set<std::string>{"s1_a", "s1_b", "s2.cab"}));
}

// What a run killed during a set's placement leaves, and what the next start makes of it.
struct SetRecoveryCase {
    const char* label;
    std::vector<std::string> gone;     // parts the commit had deleted
    std::vector<std::string> replaced; // parts another file has taken the name of since
    std::set<std::string> expected;
};

class SetRecoveryTest : public SetPlacementTest,
                        public ::testing::WithParamInterface<SetRecoveryCase> {};

TEST_P(SetRecoveryTest, TreatsTheSetAsOneArchive) {
    const SetRecoveryCase& c = GetParam();
    PlacementJournal journal{"s1.cab", {}, parts};
    for (const char* name : {"s1_a", "s1_b"}) {
        WriteTextFile(target / name, name);
        struct stat st {};
        stat((target / name).c_str(), &st);
        journal.files.push_back({name, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    WriteTextFile(target / ".autounpack-placement.Se7Pa9Ts", SerializeJournal(journal));
    for (const std::string& name : c.gone) {
        std::filesystem::remove(target / name);
    }
    for (const std::string& name : c.replaced) {
        WriteTextFile(target / name, "a new file of that name, longer than the part");
    }

    EXPECT_EQ(RecoverPlacements(target.path()), 1);
    EXPECT_EQ(InTarget(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetRecoveryTest,
    ::testing::Values(
        SetRecoveryCase{"everyPartThereTakesBack", {}, {}, {"s1.cab", "s2.cab", "s3.cab"}},
        SetRecoveryCase{"aPartGoneFinishesTheCommit", {"s1.cab"}, {}, {"s1_a", "s1_b", "s2.cab"}},
        SetRecoveryCase{"aLaterPartGoneToo", {"s3.cab"}, {}, {"s1_a", "s1_b", "s2.cab"}},
        SetRecoveryCase{"aPartThatIsAnotherFileNowStays",
                        {"s1.cab"},
                        {"s3.cab"},
                        {"s1_a", "s1_b", "s2.cab", "s3.cab"}}),
    [](const ::testing::TestParamInfo<SetRecoveryCase>& info) { return info.param.label; });

} // namespace
