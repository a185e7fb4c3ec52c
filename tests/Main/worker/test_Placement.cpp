/*
 * Checks how unpacked files get their names beside the archive, how they are moved there, and how
 * a move that was interrupted is finished or undone. The tests follow the order of a real run:
 * names are chosen first, Place then moves the files out of the scratch folder while a signed
 * journal lies beside the archive, and Finish removes the archive and the journal. A placement
 * that fails or is dropped takes its files back. For a killed run the tests write the journal and
 * the leftovers by hand and let RecoverPlacements decide from the commit mark and the recorded
 * file stamps. The fixtures share one pair of temporary folders per test and compare the target
 * folder's whole content, so a leftover journal or private folder also fails a test.
 */
#include "Main/Placement.h"
#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"
#include "Main/PlacementRecovery.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The expected names stand in the order of the unpacked paths, one for one, because the result is
// compared as a list.
struct NamingCase {
    const char* label;
    const char* archive;               // file name of the archive in the folder
    std::vector<std::string> unpacked; // paths relative to the scratch folder
    std::vector<std::string> onDisk;   // files already beside the archive
    std::vector<std::string> expected; // new names, relative to the folder
};

class ChooseNewNamesTest : public ::testing::TestWithParam<NamingCase> {};

// The files already on disk are really created, while the scratch paths are mere text that names
// nothing, so the new names have to come from the paths alone.
TEST_P(ChooseNewNamesTest, GivesFlattenedAndCounterNames) {
    const NamingCase& c = GetParam();
    TempDir folder("names");
    for (const std::string& name : c.onDisk) {
        WriteTextFile(folder / name, "old");
    }
    // The prefix ends in a slash, so what follows it is the path inside the archive: doc/img/a.png
    // becomes pack_doc_img_a.png without a second underscore.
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

// A name is the archive's name without its last extension, an underscore, and the path with its
// slashes turned into underscores. If that is taken, four upper-case hex digits go before the last
// dot: with pack_readme.txt and the counters 0000 to 0009 taken, the next is pack_readme000A.txt.
// The dot may stem from a folder or from the archive, as in pack_ver10000.2_notes. Names given out
// earlier in the same call count as taken too, and case is ignored, so A.txt and a.TXT become
// pack_A.txt and pack_a0000.TXT.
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
        // Counter names of an archive with a dot in its name begin before it.
        NamingCase{"counterBeforeArchivesDot",
                   "a.b.zip",
                   {"README"},
                   {"a.b_README", "a0000.b_README"},
                   {"a0001.b_README"}},
        // The Kelvin sign folds to an ASCII k.
        NamingCase{
            "clashThroughFolding", "kit.zip", {"a.txt"}, {"\u212Ait_a.txt"}, {"kit_a0000.txt"}},
        NamingCase{"counterNamesNeverPileUp",
                   "pack.zip",
                   {"a.txt", "a.txt", "a.txt"},
                   {"pack_a0000.txt"},
                   {"pack_a.txt", "pack_a0001.txt", "pack_a0002.txt"}}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return info.param.label; });

// A folder under a flattened name takes it as a file does, listed or read.
TEST(ChooseNewNames, AFolderOfThatNameTakesItLikeAFile) {
    TempDir folder("names");
    ASSERT_EQ(mkdir((folder / "pack_readme.txt").c_str(), 0755), 0);
    // Differs in case from the first counter name and still blocks it, which is why 0001 is
    // expected.
    ASSERT_EQ(mkdir((folder / "PACK_readme0000.txt").c_str(), 0755), 0);
    const std::vector<std::string> expected{folder / "pack_readme0001.txt"};
    // Without a listing the function has to look at the folder itself; the call further down gets
    // the same two entries handed in and must reach the same answer.
    EXPECT_EQ(ChooseNewNames(folder / "pack.zip", "/s/", {"/s/readme.txt"}), expected);
    const std::vector<platform::DirectoryEntry> listed{{"pack_readme.txt", true},
                                                       {"PACK_readme0000.txt", true}};
    EXPECT_EQ(ChooseNewNames(folder / "pack.zip", "/s/", {"/s/readme.txt"}, &listed), expected);
}

TEST(ChooseNewNames, ALongNameIsShortenedOnACharacterKeepingItsExtension) {
    TempDir folder("names");
    std::string longName;
    // Makes 300 bytes, 304 with the extension, so the name has to be cut even before pack_ is put
    // in front. At three bytes a character, a cut at an arbitrary byte could split one.
    for (int i = 0; i < 100; ++i) {
        longName += "日"; // three bytes each
    }
    longName += ".txt";
    WriteTextFile(folder / "x", "");
    const auto first = ChooseNewNames(folder / "pack.zip", "/s/", {"/s/" + longName});
    ASSERT_EQ(first.size(), 1u);
    // Skips the folder's path and the slash after it, leaving the bare file name whose bytes are
    // counted.
    const std::string base = first[0].substr(folder.path().size() + 1);
    EXPECT_LE(base.size(), MaxFileNameBytes);
    EXPECT_TRUE(base.starts_with("pack_日"));
    EXPECT_TRUE(base.ends_with("日.txt")) << "cut inside a character or lost the extension";

    // The counter name of a taken long name fits too.
    WriteTextFile(first[0], "old");
    // The shortened name is now taken, so four more bytes are needed for the counter. They have to
    // come out of the long part, not out of the extension or the limit.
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
    // Pointing the configuration folder at a temporary one keeps the user's own out of the tests.
    // The folders are opened after the archive is written, and a failed assertion here keeps the
    // test body from running.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        WriteTextFile(target / "pack.zip", "the archive");
        targetFolder = platform::Folder::Open(target.path());
        scratchFolder = platform::Folder::Open(scratch.path());
        ASSERT_TRUE(targetFolder && scratchFolder);
    }
    // Writes into each file its own relative path, so a test can tell from the content which
    // source ended up under a placed name. The paths come back in the order given, matching the
    // names passed beside them.
    std::vector<std::string> Found(const std::vector<std::string>& relative) {
        std::vector<std::string> found;
        for (const std::string& name : relative) {
            WriteTextFile(scratch / name, "content of " + name);
            found.push_back(scratch / name);
        }
        return found;
    }
    // Builds full paths without creating anything; Place expects these names to be free.
    std::vector<std::string> Names(const std::vector<std::string>& names) {
        std::vector<std::string> full;
        for (const std::string& name : names) {
            full.push_back(target / name);
        }
        return full;
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    platform::FileStamp ArchiveStamp() { return *platform::StampAt(*targetFolder, "pack.zip"); }
    // Dereferences the result unchecked, so the file must exist when this is called. The stamp
    // holds volume, file id, size and time, and later tells the recorded file from another one of
    // the same name.
    platform::FileStamp StampOf(const std::string& name) {
        return *platform::StampAt(*targetFolder, name);
    }
    // A private folder beside the archive, as a killed run's journal names it.
    std::string AsideFolder(PlacementJournal& journal) {
        // The journal gets the bare name, the caller the full path. The id is filled with a zero
        // upper half and the inode number below it, which is also what the older journal form can
        // express.
        const std::string name = ".autounpack-scratch.kept";
        EXPECT_EQ(mkdir((target / name).c_str(), 0700), 0);
        struct stat st {};
        EXPECT_EQ(stat((target / name).c_str(), &st), 0);
        journal.asideFolder = name;
        journal.asideId = {0, st.st_ino};
        return target / name;
    }
    // Lists one level, hidden entries and folders included. That is how a forgotten journal or
    // private folder is noticed.
    std::set<std::string> InTarget() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Members are destroyed in reverse order, so the two folder handles below go before the
    // temporary folders they refer to.
    TempDir config{"config"};
    TempDir scratch{"scratch"};
    TempDir target{"target"};
    std::optional<platform::Folder> targetFolder;
    std::optional<platform::Folder> scratchFolder;
    std::string error;
};

// The archive may go only once its files are in place, so Place leaves it untouched and Finish
// removes it.
TEST_F(PlacementTest, MovesEveryFileAndDeletesTheArchiveLast) {
    const auto found = Found({"a", "sub/b"});
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                Names({"p_a", "p_sub_b"}), error))
        << error;
    // Until it is finished, a journal beside the archive names the files,
    // and a private folder beside it is where the archive is set aside.
    EXPECT_EQ(InTarget().size(), 5u);
    // The five entries before this call are the archive, the two placed files, the journal and the
    // private folder. Afterwards just the two files may remain.
    ASSERT_TRUE(placement.Finish(true, error)) << error;
    EXPECT_EQ(InTarget(), (std::set<std::string>{"p_a", "p_sub_b"}));
    EXPECT_EQ(ReadTextFile(target / "p_sub_b"), "content of sub/b");
    EXPECT_TRUE(error.empty());
}

// Many files have their identities read on more than one thread: each is
// still placed under its own name, spread over more folders than the
// process may hold open at once, and one gone meanwhile is named with the
// reason it could not be looked at.
TEST_F(PlacementTest, ManyFilesInManyFoldersAreEachPlacedOrTheMissingOneNamed) {
    std::vector<std::string> relative;
    std::vector<std::string> names;
    // Two files share a folder, giving 350 folders: file 349 lies in d174 and file 350 in d175.
    for (int i = 0; i < 700; ++i) {
        relative.push_back("d" + std::to_string(i / 2) + "/f" + std::to_string(i));
        names.push_back("p_d" + std::to_string(i / 2) + "_f" + std::to_string(i));
    }
    const auto found = Found(relative);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Lowers the soft limit to 200 at most, below the 350 folders, so keeping one handle open per
    // folder would fail. The hard limit stays, which allows the old value to be restored.
    const rlimit few{std::min<rlim_t>(limit.rlim_cur, 200), limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    {
        Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
        const bool placed =
            placement.Place(*scratchFolder, scratch.path() + "/", found, Names(names), error) &&
            placement.Finish(true, error);
        // Restored before the assertion, since a failed assertion leaves the test at once and the
        // limit would stay low for the tests after it.
        setrlimit(RLIMIT_NOFILE, &limit);
        ASSERT_TRUE(placed) << error;
    }
    EXPECT_EQ(InTarget().size(), 700u);
    // Looks at both ends and at the two neighbours in the middle, where files given the wrong name
    // by a divided run would be likely to show.
    for (int i : {0, 349, 350, 699}) {
        EXPECT_EQ(ReadTextFile(target / names[i]), "content of " + relative[i]);
    }

    // The first round deleted the archive and filled the names, so the second needs a new archive,
    // free names and freshly written sources.
    WriteTextFile(target / "pack.zip", "the archive");
    for (const std::string& name : names) {
        std::filesystem::remove(target / name);
    }
    const auto again = Found(relative);
    // File 600 is d300/f600. It is removed after the path was collected, so the placement is asked
    // for a source that no longer exists.
    std::filesystem::remove(scratch / relative[600]);
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    EXPECT_FALSE(placement.Place(*scratchFolder, scratch.path() + "/", again, Names(names), error));
    // The message carries the name the file was to get, not its path in the scratch folder,
    // followed by the system's reason.
    EXPECT_EQ(error,
              "Error: could not place " + target / names[600] + ": No such file or directory");
    EXPECT_EQ(InTarget(), (std::set<std::string>{"pack.zip"}));
}

TEST_F(PlacementTest, AFailedMoveTakesBackWhatWasPlaced) {
    const auto found = Found({"a", "b", "c"});
    // The third name is held by a file that appeared after the names were chosen.
    WriteTextFile(target / "p_c", "someone else's");
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    EXPECT_FALSE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                 Names({"p_a", "p_b", "p_c"}), error));
    // The two files placed before the clash are gone again, the archive is still there, and the
    // file that held the third name was neither replaced nor removed.
    EXPECT_EQ(InTarget(), (std::set<std::string>{"pack.zip", "p_c"}));
    EXPECT_EQ(ReadTextFile(target / "p_c"), "someone else's");
    EXPECT_TRUE(error.starts_with("Error: could not place " + target / "p_c" + ": ")) << error;
}

TEST_F(PlacementTest, AnInjectedFaultMidwayOrADroppedPlacementLeavesNothingPlaced) {
    const auto found = Found({"0", "1", "2", "3", "4"});
    {
        Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
        // The callback is given the index of the file in turn and makes the placement fail there
        // by returning true. At index 3 there are three earlier files to take back.
        EXPECT_FALSE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                     Names({"p_0", "p_1", "p_2", "p_3", "p_4"}), error,
                                     [](std::size_t index) { return index == 3; }));
        EXPECT_NE(error.find(target / "p_3"), std::string::npos);
    }
    EXPECT_EQ(InTarget(), std::set<std::string>{"pack.zip"});
    {
        Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
        // The file named 4 comes after the injected fault and still lies in the scratch folder, so
        // it can serve here. The placement succeeds but goes out of scope without Finish, and its
        // destructor has to undo it.
        ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", {found[4]},
                                    Names({"p_4"}), error));
    } // never finished
    EXPECT_EQ(InTarget(), std::set<std::string>{"pack.zip"});
}

TEST_F(PlacementTest, AFolderRenamedWhilePlacingIsTakenBackWhereItIsNow) {
    const auto found = Found({"0", "1", "2", "3"});
    const std::string renamed = target.path() + "-renamed";
    // Gives the folder its old name back however the test ends. It is declared before the
    // placement and so is destroyed after it, which leaves the folder renamed while the placement
    // cleans up.
    struct RenameBack {
        std::string from, to;
        ~RenameBack() { std::rename(from.c_str(), to.c_str()); }
    } renameBack{renamed, target.path()};
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    EXPECT_FALSE(
        placement.Place(*scratchFolder, scratch.path() + "/", found,
                        Names({"p_0", "p_1", "p_2", "p_3"}), error, [&](std::size_t index) {
                            if (index != 2) {
                                return false;
                            }
                            // Files 0 and 1 come before this point. From here on the path they
                            // were placed under leads nowhere, so taking them back has to go
                            // through the open folder handle.
                            EXPECT_EQ(std::rename(target.path().c_str(), renamed.c_str()), 0);
                            return true;
                        }));
    std::set<std::string> left;
    // InTarget would look under the old path, which does not exist at this moment, so the folder
    // is listed under its new name.
    for (const auto& entry : std::filesystem::directory_iterator(renamed)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::set<std::string>{"pack.zip"});
}

TEST_F(PlacementTest, TakingBackLeavesAFileTheUserSavedOverAPlacedOne) {
    const auto found = Found({"a", "b"});
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    ASSERT_TRUE(
        placement.Place(*scratchFolder, scratch.path() + "/", found, Names({"p_a", "p_b"}), error))
        << error;
    // Saved elsewhere and moved over it, keeping the placed file's time.
    WriteTextFile(target / "mine", "the user's own");
    // Copies the placed file's time to the new file and then moves that over the name. The time no
    // longer tells the two apart, so taking back has to look at more than name and time.
    ASSERT_EQ(Shell("touch -r " + ShellQuote(target / "p_a") + " " + ShellQuote(target / "mine") +
                    " && mv " + ShellQuote(target / "mine") + " " + ShellQuote(target / "p_a")),
              0);
    // Removes p_b, which is still the file that was placed, and leaves p_a, which by now is
    // somebody else's.
    placement.TakeBack();
    EXPECT_EQ(InTarget(), (std::set<std::string>{"pack.zip", "p_a"}));
    EXPECT_EQ(ReadTextFile(target / "p_a"), "the user's own");
}

// What a killed run leaves: a signed journal, some files placed, a copy
// under its temporary name; the next start takes it back unless the journal
// was marked committed, and then deletes the archive only if it is the one
// recorded.
struct RecoveryCase {
    const char* label;
    // Decides the direction of the recovery: with the mark the placement is completed, without it
    // the placed files are taken back.
    bool committed;
    bool archiveReplaced;       // a new archive under the old one's name
    bool archiveMovedAway;      // by the user, before the kill
    bool foreignFileUnderAName; // another's file under a journal name
    // The entire content of the folder after recovery, so the journal and the private folder must
    // have gone in every case.
    std::set<std::string> expected;
    bool diskRenumbered = false;  // the restart gave the disk another device number
    bool dataBehindNames = false; // names reached the disk, the data of two files did not
    bool inodeForm = false;       // written by an earlier run, in the form with inode numbers
};

// A journal as runs before file ids of 128 bits wrote it: device and inode in
// decimal, the private folder's inode likewise.
std::string JournalWithInodes(const PlacementJournal& journal, const std::string& key) {
    std::string text;
    // Ends each field with a zero byte, which cannot occur in a file name, so names with tabs or
    // line breaks need no escaping.
    const auto put = [&text](const std::string& field) {
        text += field;
        text += '\0';
    };
    const auto putStamp = [&put](const platform::FileStamp& stamp) {
        // The older form has room for an inode number and nothing above it, so a stamp with a
        // filled upper half could not be written this way.
        EXPECT_EQ(stamp.id.high, 0u);
        put(std::to_string(stamp.volume));
        put(std::to_string(stamp.id.low));
        put(std::to_string(stamp.size));
        put(std::to_string(stamp.modified.seconds));
        put(std::to_string(stamp.modified.nanoseconds));
    };
    put("autounpack placement 3");
    put(journal.asideFolder);
    put(std::to_string(journal.asideId.low));
    put(journal.archive);
    putStamp(journal.archiveStamp);
    put(std::to_string(journal.files.size()));
    for (const JournalFile& file : journal.files) {
        put(file.name);
        putStamp(file.stamp);
    }
    put("end");
    // The signature covers the text up to and including the end field. The two fields that carry
    // it are added afterwards and are not part of what is signed.
    const std::string mac = SignWithKey(key, text);
    put("mac");
    put(mac);
    return text;
}

class RecoveryTest : public PlacementTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, TakesBackOrKeepsWhatAKilledRunLeftByIdentity) {
    const RecoveryCase& c = GetParam();
    const std::string journalName = ".autounpack-placement.Xy12Ab34";
    // The archive's stamp is taken now, before a case moves or replaces the file, as a run would
    // have recorded it.
    PlacementJournal journal{"pack.zip", ArchiveStamp(), {}};
    const std::string aside = AsideFolder(journal);
    // The number is the file's index in the journal: 2 belongs to pack_c, which so far exists just
    // as this copy.
    const std::string copy = aside + "/" + journalName + ".2";
    WriteTextFile(target / "pack_a", "a");
    WriteTextFile(target / "pack_b", "b");
    WriteTextFile(copy, "c, copied before its rename");
    WriteTextFile(target / "p_gone", "placed, then moved away by the user");
    journal.files = {{"pack_a", StampOf("pack_a")},
                     {"pack_b", StampOf("pack_b")},
                     {"pack_c", StampOf(".autounpack-scratch.kept/" + journalName + ".2")},
                     {"pack_d", StampOf("p_gone")}};
    // Leaves pack_d recorded with the stamp of a file that is gone, as when the user had moved it
    // away.
    std::filesystem::remove(target / "p_gone");
    if (c.foreignFileUnderAName) {
        WriteTextFile(target / "pack_d", "someone else's, with the placed file's time");
        // The stranger gets the recorded modification time; its access time is left alone. As the
        // recorded file was removed before, the file system may even give its inode number to this
        // one, so size has to count as well.
        const auto& placed = journal.files[3].stamp;
        struct timespec times[2] = {{0, UTIME_OMIT},
                                    {placed.modified.seconds, placed.modified.nanoseconds}};
        utimensat(AT_FDCWD, (target / "pack_d").c_str(), times, 0);
    }
    if (c.archiveMovedAway) {
        std::filesystem::rename(target / "pack.zip", scratch / "pack.zip");
    }
    if (c.archiveReplaced) {
        std::filesystem::remove(target / "pack.zip");
        WriteTextFile(target / "pack.zip", "the archive"); // same size, another file
    }
    if (c.dataBehindNames) {
        // As the disk keeps them after the cut: the inode and its time, not all the bytes.
        for (const std::string& path : {target / "pack_a", copy}) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // Truncating sets a new modification time, so the old one is saved first and put back
            // after. The file then matches its record in identity and time, but has a size of
            // zero.
            times[1] = st.st_mtim;
            ASSERT_EQ(truncate(path.c_str(), 0), 0);
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    if (c.diskRenumbered) {
        // Shifts the device number in every stamp while ids, sizes and times stay true. Recovery
        // has to recognise the files without it.
        ++journal.archiveStamp.volume;
        for (auto& file : journal.files) {
            ++file.stamp.volume;
        }
    }
    std::string reason;
    // An empty key means failure, with the cause in reason. Recovery checks the signature with its
    // own key, so the journal must be signed with the one this function gives.
    const std::string key = PlacementKey(reason);
    ASSERT_FALSE(key.empty()) << reason;
    std::string text =
        c.inodeForm ? JournalWithInodes(journal, key) : SerializeJournal(journal, key);
    if (c.committed) {
        // The mark is made from the journal's complete text and bound to it, so it is appended
        // last, after the changes made above.
        text += SerializeCommit(text, true, key);
    }
    WriteTextFile(target / journalName, text);
    chmod((target / journalName).c_str(), 0600);

    // One journal was dealt with, whichever way the case goes.
    EXPECT_EQ(RecoverPlacements(target.path()), 1);
    EXPECT_EQ(InTarget(), c.expected);
}

// The flags after the label are committed, archive replaced, archive moved away and foreign file,
// then the expected names and the three optional flags. A committed run ends with pack_c although
// it existed merely as a copy under its temporary name, so recovery completes the rename. It does
// not bring back pack_d, which was gone. A replaced archive stays, because its stamp differs from
// the recorded one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"notCommittedTakesBack", false, false, false, false, {"pack.zip"}},
        RecoveryCase{
            "notCommittedLeavesAnothersFile", false, false, false, true, {"pack.zip", "pack_d"}},
        // Its archive lies elsewhere now, whole: half its files must not stay.
        RecoveryCase{"notCommittedArchiveMovedAwayTakesBack", false, false, true, false, {}},
        RecoveryCase{"committedKeepsTheFilesAndDeletesTheArchive",
                     true,
                     false,
                     false,
                     false,
                     {"pack_a", "pack_b", "pack_c"}},
        // After a power cut a loop or mapped disk may come back under another
        // device number: the files are still the ones recorded.
        RecoveryCase{
            "notCommittedOnARenumberedDisk", false, false, false, false, {"pack.zip"}, true},
        RecoveryCase{"committedOnARenumberedDisk",
                     true,
                     false,
                     false,
                     false,
                     {"pack_a", "pack_b", "pack_c"},
                     true},
        // A cut where the names of placed files reached the disk before
        // their data: they are still the files placed, and go.
        RecoveryCase{"notCommittedDataBehindNamesTakesBack",
                     false,
                     false,
                     false,
                     false,
                     {"pack.zip"},
                     false,
                     true},
        // What a run of the earlier form left is finished or taken back alike.
        RecoveryCase{"notCommittedInodeFormTakesBack",
                     false,
                     false,
                     false,
                     false,
                     {"pack.zip"},
                     false,
                     false,
                     true},
        RecoveryCase{"committedInodeFormKeepsTheFilesAndDeletesTheArchive",
                     true,
                     false,
                     false,
                     false,
                     {"pack_a", "pack_b", "pack_c"},
                     false,
                     false,
                     true},
        RecoveryCase{"committedKeepsANewArchiveOfThatName",
                     true,
                     true,
                     false,
                     true,
                     {"pack.zip", "pack_a", "pack_b", "pack_c", "pack_d"}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return info.param.label; });

TEST_F(PlacementTest, AJournalOfARunningPlacementIsLeftAlone) {
    const auto found = Found({"a"});
    Placement placement(*targetFolder, "pack.zip", ArchiveStamp());
    ASSERT_TRUE(
        placement.Place(*scratchFolder, scratch.path() + "/", found, Names({"p_a"}), error));
    // The placement is still alive in this process, so its journal is not a leftover. Zero means
    // no journal was dealt with, and the placement can be finished afterwards.
    EXPECT_EQ(RecoverPlacements(target.path()), 0);
    EXPECT_EQ(InTarget().count("p_a"), 1u);
    ASSERT_TRUE(placement.Finish(true, error)) << error;
    EXPECT_EQ(InTarget(), std::set<std::string>{"p_a"});
}

TEST(PlacementJournal, ReadsBackWhatItWroteAndTellsCutShortFromForged) {
    // The values sit at the edges of the format: a line break and a tab in names, an id with its
    // upper half full, a time before 1970 with the largest nanosecond count, and a file with an
    // empty stamp.
    const PlacementJournal journal{
        "a\nb.zip", {1, {9, 2}, 3, {4, 5}},  {{"x\ty", {6, {0, 7}, 8, {-3, 999999999}}}, {"z", {}}},
        {},         ".autounpack-scratch.q", {~0ULL, 42}};
    const std::string key(32, 'k');
    const std::string text = SerializeJournal(journal, key);
    const auto back = ParseJournal(text, key);
    ASSERT_EQ(back.form, ParsedJournal::Form::Whole);
    EXPECT_FALSE(back.committed);
    EXPECT_EQ(back.journal.archive, "a\nb.zip");
    EXPECT_EQ(back.journal.asideFolder, ".autounpack-scratch.q");
    EXPECT_EQ(back.journal.asideId, (platform::FileId{~0ULL, 42}));
    EXPECT_EQ(back.journal.archiveStamp, (platform::FileStamp{1, {9, 2}, 3, {4, 5}}));
    ASSERT_EQ(back.journal.files.size(), 2u);
    EXPECT_EQ(back.journal.files[0].name, "x\ty");
    EXPECT_EQ(back.journal.files[0].stamp, (platform::FileStamp{6, {0, 7}, 8, {-3, 999999999}}));
    // Tries every proper beginning of the text, from nothing to one byte short. A journal whose
    // writing was interrupted has to be told from one whose content was altered.
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_EQ(ParseJournal(text.substr(0, length), key).form, ParsedJournal::Form::CutShort)
            << length;
    }
    // The mark, whole or cut short.
    const std::string commit = SerializeCommit(text, false, key);
    const auto committed = ParseJournal(text + commit, key);
    EXPECT_TRUE(committed.committed);
    EXPECT_FALSE(committed.deleteArchive);
    // A mark that lacks its last three bytes counts as no mark, so an interrupted commit leaves
    // the placement uncommitted.
    EXPECT_FALSE(ParseJournal(text + commit.substr(0, commit.size() - 3), key).committed);
    // Another key, a changed byte, a mark of another journal, a count far
    // beyond what follows.
    EXPECT_EQ(ParseJournal(text, std::string(32, 'j')).form, ParsedJournal::Form::Forged);
    std::string changed = text;
    // Changes one letter of a file name and keeps the length, so the fields still parse and the
    // signature alone gives the change away.
    changed[changed.find("x\ty")] = 'X';
    EXPECT_EQ(ParseJournal(changed, key).form, ParsedJournal::Form::Forged);
    const std::string other = SerializeJournal({"c.zip", {}, {}}, key);
    // The mark is signed with the right key but for a different journal, so appending it here must
    // not commit this one.
    EXPECT_EQ(ParseJournal(text + SerializeCommit(other, true, key), key).form,
              ParsedJournal::Form::Forged);
    std::string huge;
    // The count promises 99999999999999 files and one name follows. The reader has to stop when
    // the fields run out and must not set aside room for that many on the strength of an unsigned
    // number.
    for (const char* field : {"autounpack placement 3", ".autounpack-scratch.a", "7", "a.zip", "1",
                              "2", "3", "4", "5", "99999999999999", "a_1"}) {
        huge += field;
        huge += '\0';
    }
    EXPECT_EQ(ParseJournal(huge, key).form, ParsedJournal::Form::CutShort);
    EXPECT_EQ(ParseJournal("my own notes", key).form, ParsedJournal::Form::Malformed);
}

TEST(PlacementJournal, OnlyPlainNamesWithTheArchivesPrefixAreNamesItCouldHaveWritten) {
    // A file must start with pack_, the prefix the archive's name yields, and contain no slash;
    // photo.jpg fails the first rule and pack_lnk/pack_a.txt the second. The archive's own name
    // must be plain too and must not be that of a journal.
    const std::pair<PlacementJournal, bool> cases[] = {
        {{"pack.zip", {}, {{"pack_a.txt", {}}, {"pack_b", {}}}}, true},
        {{"pack.zip", {}, {{"/abs/victim/pack_a.txt", {}}}}, false},
        {{"pack.zip", {}, {{"../pack_a.txt", {}}}}, false},
        {{"pack.zip", {}, {{"pack_lnk/pack_a.txt", {}}}}, false},
        {{"pack.zip", {}, {{"photo.jpg", {}}}}, false},
        {{"pack.zip", {}, {{"", {}}}}, false},
        {{"../pack.zip", {}, {}}, false},
        {{"..", {}, {}}, false},
        {{".autounpack-placement.Ab12Cd34", {}, {}}, false},
    };
    for (const auto& [journal, plain] : cases) {
        // An empty answer means there is nothing wrong with the names; otherwise it says what is.
        EXPECT_EQ(JournalNameProblem(journal).empty(), plain)
            << journal.archive << " " << (journal.files.empty() ? "" : journal.files[0].name);
    }
}

TEST(PlacementJournal, NamesCarryTheMarkerAndATokenOfFixedLength) {
    std::string journal;
    EXPECT_TRUE(IsJournalName(".autounpack-placement.Ab12Cd34"));
    // The token has eight characters. mynotes has seven and the next name's token nine, so neither
    // is taken for a journal.
    EXPECT_FALSE(IsJournalName(".autounpack-placement.mynotes"));
    EXPECT_FALSE(IsJournalName(".autounpack-placement.Ab12Cd34x"));
    // A temporary name is a journal's name with a number or a known word behind it. The second
    // argument receives the name of the journal it belongs to, here without the .17.
    EXPECT_TRUE(IsTemporaryName(".autounpack-placement.Ab12Cd34.17", journal));
    EXPECT_EQ(journal, ".autounpack-placement.Ab12Cd34");
    EXPECT_TRUE(IsTemporaryName(".autounpack-placement.Ab12Cd34.archive", journal));
    EXPECT_FALSE(IsTemporaryName(".autounpack-placement.Ab12Cd34.notes", journal));
    EXPECT_FALSE(IsTemporaryName(".autounpack-placement.mynotes.1", journal));
}

TEST(PlacementJournal, ASetsPartsAreSignedWithTheJournal) {
    // The first part is the archive itself; the others are listed apart, with a flag that says
    // whether the part was consumed. One upper-case name and one id with an upper half check that
    // both survive unchanged.
    PlacementJournal journal{
        "s1.cab", {1, {0, 2}, 3, {4, 5}}, {{"s1_a", {6, {0, 7}, 8, {9, 10}}}}, {}};
    journal.parts = {{"s2.cab", true, {11, {0, 12}, 13, {14, 15}}},
                     {"S3.CAB", false, {16, {1, 17}, 18, {-19, 0}}}};
    const std::string key(32, 'k');
    const std::string text = SerializeJournal(journal, key);
    const auto back = ParseJournal(text, key);
    ASSERT_EQ(back.form, ParsedJournal::Form::Whole);
    ASSERT_EQ(back.journal.parts.size(), 2u);
    for (std::size_t i = 0; i < journal.parts.size(); ++i) {
        EXPECT_EQ(back.journal.parts[i].name, journal.parts[i].name);
        EXPECT_EQ(back.journal.parts[i].consumed, journal.parts[i].consumed);
        EXPECT_EQ(back.journal.parts[i].stamp, journal.parts[i].stamp);
    }
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_EQ(ParseJournal(text.substr(0, length), key).form, ParsedJournal::Form::CutShort)
            << length;
    }
    // A part kept turned into one consumed is no journal of ours.
    std::string changed = text;
    // S3.CAB has six letters and a zero byte follows, so the flag stands seven places after the
    // match. Turning it from 0 to 1 would have a kept part deleted, which the signature has to
    // prevent.
    changed[changed.find(std::string("S3.CAB") + '\0' + "0") + 7] = '1';
    EXPECT_EQ(ParseJournal(changed, key).form, ParsedJournal::Form::Forged);
}

TEST(PlacementJournal, ASetsPartsMustBePlainNamesBesideItsFirst) {
    // A part lies beside the first one, so names with a slash, the parent folder and the empty
    // name are refused. s1.cab is refused because it is the archive the journal already names, and
    // a journal's name because it is no part.
    const std::pair<const char*, bool> cases[] = {
        {"s2.cab", true},
        {"../s2.cab", false},
        {"/home/victim/s2.cab", false},
        {"sub/s2.cab", false},
        {"..", false},
        {"", false},
        {"s1.cab", false},
        {".autounpack-placement.Ab12Cd34", false},
    };
    for (const auto& [name, plain] : cases) {
        PlacementJournal journal{"s1.cab", {}, {{"s1_a", {}}}, {{name, true, {}}}};
        EXPECT_EQ(JournalNameProblem(journal).empty(), plain) << name;
    }
    std::string owner;
    EXPECT_EQ(PartAsideName(".autounpack-placement.Ab12Cd34", 2),
              ".autounpack-placement.Ab12Cd34.part2");
    EXPECT_TRUE(IsTemporaryName(".autounpack-placement.Ab12Cd34.part2", owner));
    EXPECT_EQ(owner, ".autounpack-placement.Ab12Cd34");
    // The ending needs a number behind the word part: nothing at all or a letter does not make it
    // a set-aside name.
    EXPECT_FALSE(IsTemporaryName(".autounpack-placement.Ab12Cd34.part", owner));
    EXPECT_FALSE(IsTemporaryName(".autounpack-placement.Ab12Cd34.partX", owner));
}

// A cabinet set: three parts, the middle one read-only.
class SetPlacementTest : public PlacementTest {
protected:
    // The base class runs first because it opens the target folder that StampOf reads. The single
    // archive it wrote is removed at the end, so the folder holds the three parts alone.
    void SetUp() override {
        PlacementTest::SetUp();
        for (const char* name : {"s1.cab", "s2.cab", "s3.cab"}) {
            WriteTextFile(target / name, std::string("part ") + name);
        }
        for (const char* name : {"s2.cab", "s3.cab"}) {
            // s2.cab is entered as not consumed and has to outlive a commit. s1.cab is missing
            // here because it is passed as the archive itself.
            parts.push_back({name, std::string(name) != "s2.cab", StampOf(name)});
        }
        std::filesystem::remove(target / "pack.zip");
    }
    std::vector<JournalPart> parts;
};

TEST_F(SetPlacementTest, TheJournalNamesEveryPartAndTheCommitDeletesEachConsumedOne) {
    const auto found = Found({"a", "b"});
    Placement placement(*targetFolder, "s1.cab", StampOf("s1.cab"), parts);
    ASSERT_TRUE(placement.Place(*scratchFolder, scratch.path() + "/", found,
                                Names({"s1_a", "s1_b"}), error))
        << error;
    std::string reason;
    const std::string key = PlacementKey(reason);
    std::optional<ParsedJournal> journal;
    // The journal's token is not known to the test, so the file is found by the form of its name.
    for (const std::string& name : InTarget()) {
        if (IsJournalName(name)) {
            // Reading it as whole needs the key the placement signed with, so this also shows that
            // both use the same one.
            journal = ParseJournal(ReadTextFile(target / name), key);
        }
    }
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->form, ParsedJournal::Form::Whole);
    EXPECT_EQ(journal->journal.archive, "s1.cab");
    ASSERT_EQ(journal->journal.parts.size(), 2u);
    EXPECT_EQ(journal->journal.parts[1].name, "s3.cab");
    EXPECT_EQ(journal->journal.parts[1].stamp, StampOf("s3.cab"));
    ASSERT_TRUE(placement.Finish(true, error)) << error;
    EXPECT_EQ(placement.note(), "");
    // The commit took s1.cab and s3.cab. s2.cab stays because it was not marked as consumed.
    EXPECT_EQ(InTarget(), (std::set<std::string>{"s1_a", "s1_b", "s2.cab"}));
}

TEST_F(SetPlacementTest, APartReplacedWhileItWasUnpackedStaysAndIsSaid) {
    const auto found = Found({"a"});
    Placement placement(*targetFolder, "s1.cab", StampOf("s1.cab"), parts);
    ASSERT_TRUE(
        placement.Place(*scratchFolder, scratch.path() + "/", found, Names({"s1_a"}), error))
        << error;
    // The swap falls between placing and finishing, after the stamps were taken. The new file has
    // the same name and size, so the rest of the stamp must reveal it.
    std::filesystem::remove(target / "s3.cab");
    WriteTextFile(target / "s3.cab", "part s3.cab"); // same size, another file
    ASSERT_TRUE(placement.Finish(true, error)) << error;
    // Finishing still succeeds, since the unpacked files are in place; the part that was kept is
    // reported in the note, not as an error.
    EXPECT_NE(placement.note().find("s3.cab"), std::string::npos) << placement.note();
    EXPECT_EQ(InTarget(), (std::set<std::string>{"s1_a", "s2.cab", "s3.cab"}));
    EXPECT_EQ(ReadTextFile(target / "s3.cab"), "part s3.cab");
}

// What a run killed during a set's placement leaves, and what the next start makes of it.
struct SetRecoveryCase {
    const char* label;
    bool committed;
    // With the mark this is a deletion the run had begun; without it somebody else took the part
    // away.
    std::vector<std::string> gone;     // parts deleted before the kill (or moved away)
    std::vector<std::string> setAside; // parts the kill caught under their set-aside name
    std::vector<std::string> replaced; // parts another file has taken the name of since
    std::set<std::string> expected;
};

class SetRecoveryTest : public SetPlacementTest,
                        public ::testing::WithParamInterface<SetRecoveryCase> {};

TEST_P(SetRecoveryTest, TreatsTheSetAsOneArchive) {
    const SetRecoveryCase& c = GetParam();
    const std::string journalName = ".autounpack-placement.Se7Pa9Ts";
    // The stamps of the parts were taken in SetUp and that of the first part here, before the case
    // removes or replaces a file, so they describe the set as the killed run saw it.
    PlacementJournal journal{"s1.cab", StampOf("s1.cab"), {}, parts};
    const std::string aside = AsideFolder(journal);
    for (const char* name : {"s1_a", "s1_b"}) {
        WriteTextFile(target / name, name);
        journal.files.push_back({name, StampOf(name)});
    }
    std::string reason;
    const std::string key = PlacementKey(reason);
    ASSERT_FALSE(key.empty()) << reason;
    std::string text = SerializeJournal(journal, key);
    if (c.committed) {
        text += SerializeCommit(text, true, key);
    }
    WriteTextFile(target / journalName, text);
    chmod((target / journalName).c_str(), 0600);
    // The journal is already written, so these changes to the parts come after it, as they would
    // around a kill.
    for (const std::string& name : c.gone) {
        std::filesystem::remove(target / name);
    }
    for (const std::string& name : c.setAside) {
        // The index counts within the list of parts, which leaves out s1.cab: s2.cab is 0 and
        // s3.cab is 1, so s3.cab is set aside under the ending .part1.
        const std::size_t index = name == "s2.cab" ? 0 : 1;
        std::filesystem::rename(target / name, aside + "/" + PartAsideName(journalName, index));
    }
    for (const std::string& name : c.replaced) {
        std::filesystem::remove(target / name);
        // Content and size differ from the recorded part, so the stamp no longer matches and the
        // new file must be kept.
        WriteTextFile(target / name, "a new file of that name");
    }

    EXPECT_EQ(RecoverPlacements(target.path()), 1);
    EXPECT_EQ(InTarget(), c.expected);
}

// The three lists are the parts gone, set aside and replaced. s2.cab survives in every case, as it
// was not consumed. After a mark, a missing first part does not stop the deletion of the others,
// and a part caught in the private folder goes with it instead of returning to its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetRecoveryTest,
    ::testing::Values(
        SetRecoveryCase{"noMarkTakesBack", false, {}, {}, {}, {"s1.cab", "s2.cab", "s3.cab"}},
        // Without the mark nothing of the set was deleted: a part gone was
        // moved away by someone else, and the files still go.
        SetRecoveryCase{
            "noMarkTakesBackWithAPartGone", false, {"s3.cab"}, {}, {}, {"s1.cab", "s2.cab"}},
        SetRecoveryCase{
            "markDeletesEveryConsumedPart", true, {}, {}, {}, {"s1_a", "s1_b", "s2.cab"}},
        SetRecoveryCase{
            "markWithTheFirstPartGone", true, {"s1.cab"}, {}, {}, {"s1_a", "s1_b", "s2.cab"}},
        SetRecoveryCase{
            "markWithAPartSetAside", true, {"s1.cab"}, {"s3.cab"}, {}, {"s1_a", "s1_b", "s2.cab"}},
        SetRecoveryCase{"markKeepsAPartThatIsAnotherFileNow",
                        true,
                        {},
                        {},
                        {"s3.cab"},
                        {"s1_a", "s1_b", "s2.cab", "s3.cab"}}),
    [](const ::testing::TestParamInfo<SetRecoveryCase>& info) { return info.param.label; });

} // namespace
