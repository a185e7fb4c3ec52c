// autounpack-cli unpack: each archive now, in order, one line each, and an
// exit status that says whether every one came apart.
#include "CliProcess.h"
#include "CommittedJournal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's archives, settings or
// log. Sources lie in work and archives in in; files unpack beside their archive, so a file found
// in in came out of an archive and is not a source.
class CliUnpack : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(work / "readme.txt", "read me");
        WriteTextFile(work / "doc/a.txt", "a");
    }
    // Packs both source files under paths relative to work, so first.zip later yields
    // first_readme.txt and first_doc_a.txt. Returns the full path, the form the program prints
    // back.
    std::string Zip(const std::string& name) {
        MakeArchive(work.path(), "zip -qr", "readme.txt doc", in / name);
        return in / name;
    }

    CliHome home;
    TempDir work{"cli-work"};
    TempDir in{"cli-in"};
};

TEST_F(CliUnpack, EveryArchiveDoneGivesStatusZero) {
    const std::string zip = Zip("z.zip");
    MakeArchive(work.path(), "jlha aq", "readme.txt doc/a.txt", in / "l.lzh");
    MakeArchive(work.path(), "gcab -c", "readme.txt", in / "c.cab");

    const CliRun run = RunCli(home.Program(), {"unpack", zip, in / "l.lzh", in / "c.cab"});
    EXPECT_EQ(run.status, 0) << run.errors;
    // The / binds tighter than +, so in / "l.lzh" is a full path before "done " goes in front.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done " + zip, "done " + in / "l.lzh",
                                                   "done " + in / "c.cab"}));
    // Unpacked names are flat: the archive's stem, then the inner path with underscores for
    // slashes, so doc/a.txt in z.zip becomes z_doc_a.txt.
    EXPECT_EQ(ReadTextFile(in / "z_doc_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(in / "l_readme.txt"), "read me");
    EXPECT_EQ(ReadTextFile(in / "c_readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(home.LogReports(), 3) << "the same run log as the window's, named after this program";
}

// --keep leaves every archive where it was, a cabinet set's parts too, and
// unpacks each as usual; without it, the same archives go.
TEST_F(CliUnpack, KeepLeavesEachArchiveInPlaceAfterItsFilesAreUnpacked) {
    const std::string zip = Zip("z.zip");
    MakeArchive(work.path(), "jlha aq", "readme.txt doc/a.txt", in / "l.lzh");
    // Read before the first run, so the later comparison shows the kept archive is unchanged, not
    // merely present.
    const std::string zipBytes = ReadTextFile(zip);

    const CliRun kept = RunCli(home.Program(), {"unpack", "--keep", zip, in / "l.lzh"});
    EXPECT_EQ(kept.status, 0) << kept.errors;
    EXPECT_EQ(kept.lines, (std::vector<std::string>{"done " + zip, "done " + in / "l.lzh"}));
    EXPECT_EQ(ReadTextFile(in / "z_doc_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(in / "l_readme.txt"), "read me");
    EXPECT_EQ(ReadTextFile(zip), zipBytes);
    EXPECT_TRUE(fs::exists(in / "l.lzh"));

    // Unpacked again without --keep: the names are taken, so counters follow, and the archives go.
    const CliRun deleting = RunCli(home.Program(), {"unpack", zip, in / "l.lzh"});
    EXPECT_EQ(deleting.status, 0) << deleting.errors;
    // The counter has four digits, starts at 0000 and goes before the extension: z_doc_a.txt is
    // taken, so the second copy is z_doc_a0000.txt.
    EXPECT_EQ(ReadTextFile(in / "z_doc_a0000.txt"), "a");
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(in / "l.lzh"));
}

// On a small disk (a 64 MiB stick with 50 MiB free) the reserve kept free
// is a share of the disk, not 256 MiB: a small archive comes apart there.
TEST_F(CliUnpack, ASmallDiskKeepsAReserveOfItsOwnSize) {
    const TempDir mountPoint("cli-stick");
    // A refused mount leaves the test before the guard below exists, so nothing is unmounted that
    // was never mounted.
    if (Shell("mount -t tmpfs -o size=64m tmpfs " + ShellQuote(mountPoint.path()) +
              " 2>/dev/null") != 0) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
    }
    // Unmounts on every way out, a failed ASSERT included. It is declared after mountPoint and so
    // destroyed first: the disk is detached before the folder under it goes.
    struct Unmount {
        std::string path;
        ~Unmount() { Shell("umount " + ShellQuote(path)); }
    } unmount{mountPoint.path()};
    // 14680064 bytes are 14 MiB, which leaves 50 of the 64 MiB free. A fixed reserve of 256 MiB
    // could never be met here.
    ASSERT_EQ(Shell("head -c 14680064 /dev/urandom > " + ShellQuote(mountPoint / "filler")), 0);
    MakeArchive(work.path(), "zip -qr", "readme.txt doc", work / "z.zip");
    const std::string zip = mountPoint / "z.zip";
    ASSERT_EQ(Shell("cp -p " + ShellQuote(work / "z.zip") + " " + ShellQuote(zip)), 0);

    const CliRun run = RunCli(home.Program(), {"unpack", zip});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.lines, std::vector<std::string>{"done " + zip});
    EXPECT_EQ(ReadTextFile(mountPoint / "z_doc_a.txt"), "a");
}

// A power cut after two placements' commit marks reached the disk but
// before the archives' deletions did: the first step's recovery finishes
// both, and both are done, their files there once.
TEST_F(CliUnpack, ArchivesCommittedBeforeAPowerCutAreDoneWithTheirFilesOnce) {
    TempDir config{"cli-config"};
    // Set before the journals are written and cleared only after the run, so both happen under the
    // same configuration folder. No ASSERT stands in between that could leave it set for later
    // tests.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string first = Zip("first.zip");
    const std::string second = Zip("second.zip");
    // Rebuilds the state at the cut for each archive: its files are in place, its journal is
    // committed and the archive itself is still there. The journals get different names, ending in
    // Aa345678 and Bb345678, so both exist at once.
    for (const std::string stem : {"first", "second"}) {
        WriteTextFile(in / (stem + "_readme.txt"), "read me");
        WriteTextFile(in / (stem + "_doc_a.txt"), "a");
        WriteCommittedJournal(in.path(), stem + ".zip", {stem + "_readme.txt", stem + "_doc_a.txt"},
                              ".autounpack-placement." +
                                  std::string(stem == "first" ? "Aa" : "Bb") + "345678");
    }
    const CliRun run = RunCli(home.Program(), {"unpack", first, second});
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.status, 0) << run.errors;
    // Recovery may already have removed second.zip when its turn comes, yet it must read "done"
    // and not "gone" like a file that never existed.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done " + first, "done " + second}));
    // The whole set of names is compared, so a second unpacking, which would add
    // first_readme0000.txt, or an archive left behind fails here.
    EXPECT_EQ(NamesIn(in.path()), (std::set<std::string>{"first_doc_a.txt", "first_readme.txt",
                                                         "second_doc_a.txt", "second_readme.txt"}));
}

// Each line without the reason a failed line carries after a tab.
std::vector<std::string> States(const std::vector<std::string>& lines) {
    std::vector<std::string> states;
    for (const std::string& line : lines) {
        // Without a tab, find gives npos and substr keeps the whole line, so "done" and "gone"
        // lines pass through unchanged.
        states.push_back(line.substr(0, line.find('\t')));
    }
    return states;
}

TEST_F(CliUnpack, AnyArchiveNotDoneGivesStatusOneAndAReasonAndTheLinesKeepTheirOrder) {
    // Good archives stand first and last, so the test also shows that the failures between them do
    // not stop the run.
    const std::string first = Zip("first.zip");
    const std::string corrupt = in / "corrupt.zip";
    // Starts with the signature of a zip entry but holds only text, so it gets as far as the
    // archiver and fails there.
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    const std::string missing = in / "missing.zip";
    const std::string unknownKind = in / "notes.txt";
    WriteTextFile(unknownKind, "not an archive");
    // A sound zip, so only its name can be the cause of refusal. Likewise the folder below has a
    // fitting extension, and the tar is a sound archive of another kind.
    const std::string hidden = Zip(".hidden.zip");
    const std::string folder = in / "dir.zip";
    fs::create_directory(folder);
    const std::string tar = in / "good.tar";
    ASSERT_EQ(
        Shell("tar -C " + ShellQuote(work.path()) + " -cf " + ShellQuote(tar) + " readme.txt"), 0);
    const std::string last = Zip("last.zip");

    const CliRun run = RunCli(home.Program(), {"unpack", first, corrupt, missing, unknownKind,
                                               hidden, folder, tar, last});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(States(run.lines),
              (std::vector<std::string>{"done " + first, "failed " + corrupt, "gone " + missing,
                                        "failed " + unknownKind, "failed " + hidden,
                                        "failed " + folder, "failed " + tar, "done " + last}));
    // Every archive not done says why, on its failed line and on standard error.
    const struct {
        std::string path;
        std::string reason; // empty: the archiver's words
    } notDone[] = {
        {corrupt, ""},
        {missing, "no such file"},
        {unknownKind, "not a .zip, .lzh or .cab archive"},
        {hidden, "hidden (its name begins with '.'), and hidden archives are not unpacked"},
        {folder, "a folder, not an archive"},
        {tar, "not a .zip, .lzh or .cab archive"},
    };
    // Built in the order of the arguments and compared whole, so an extra, absent or misplaced
    // message fails, as does any message about a finished archive.
    std::string expectedErrors;
    for (const auto& archive : notDone) {
        std::string reason = archive.reason;
        for (const std::string& line : run.lines) {
            // The tab in the prefix makes the whole path match. The missing file has a "gone" line
            // instead, so its reason stays the table's and is checked through standard error
            // alone.
            if (line.rfind("failed " + archive.path + "\t", 0) == 0) {
                reason = line.substr(line.find('\t') + 1);
                EXPECT_TRUE(archive.reason.empty() || reason == archive.reason) << line;
            }
        }
        // For corrupt.zip the table holds no words, so this fails if its line gave no reason.
        EXPECT_FALSE(reason.empty()) << archive.path;
        expectedErrors += "autounpack-cli: " + archive.path + ": " + reason + "\n";
    }
    EXPECT_EQ(run.errors, expectedErrors);
    EXPECT_TRUE(fs::exists(corrupt)) << "a failed archive stays";
    EXPECT_TRUE(fs::exists(hidden));
    // The three are first.zip, corrupt.zip and last.zip; the other five are turned away before an
    // archiver starts.
    EXPECT_EQ(home.LogReports(), 3) << "one report for each archiver run, none for the rest";
}

TEST_F(CliUnpack, NamesThatAreNotUtf8AreEscapedInEveryLine) {
    // As a Japanese Windows names it (CP932).
    const std::string name = in / "\x93\xfa\x96\x7b.zip";
    Zip("\x93\xfa\x96\x7b.zip");
    const std::string hidden = Zip(".\x93\xfa.zip");
    const CliRun run = RunCli(home.Program(), {"unpack", name, hidden});
    EXPECT_EQ(run.status, 1);
    // Bytes outside ASCII become \x and two capital hex digits. The fourth byte, 0x7b, is a plain
    // "{" and stays as it is, so 93 FA 96 7B prints as \x93\xFA\x96{.
    EXPECT_EQ(States(run.lines), (std::vector<std::string>{"done " + in / "\\x93\\xFA\\x96{.zip",
                                                           "failed " + in / ".\\x93\\xFA.zip"}));
    EXPECT_EQ(run.errors.find('\x93'), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(in / ".\\x93\\xFA.zip: hidden"), std::string::npos) << run.errors;
}

TEST_F(CliUnpack, ALogThatCannotBeWrittenIsSaidOnceAndTheReasonStillShows) {
    // Even root cannot append to a folder.
    fs::create_directory(home / "autounpack-cli.log");
    const std::string corrupt = in / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    // A second archiver run gives the log a second chance to fail, which the check for a single
    // warning needs.
    const std::string zip = Zip("z.zip");

    const CliRun run = RunCli(home.Program(), {"unpack", corrupt, zip});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].rfind("failed " + corrupt + "\t", 0), 0u) << run.lines[0];
    EXPECT_EQ(run.lines[1], "done " + zip);
    const std::string warning =
        "autounpack-cli: cannot write the run log " + home / "autounpack-cli.log" +
        ": Is a directory; the archivers' reports are lost, only the reason "
        "on each failed line remains\n";
    // The warning must open standard error, ahead of the reason for corrupt.zip; the search after
    // its end then finds any repeat.
    EXPECT_EQ(run.errors.rfind(warning, 0), 0u) << run.errors;
    EXPECT_EQ(run.errors.find("cannot write", warning.size()), std::string::npos) << run.errors;
}

TEST_F(CliUnpack, RelativePathsAndRepeatsAreTakenOnce) {
    const std::string zip = Zip("z.zip");
    const std::string command = "cd " + ShellQuote(in.path()) + " && " +
                                ShellQuote(home.Program()) + " unpack z.zip ./z.zip";
    // Both spellings resolve to one absolute path. Taking the second as well would add another
    // line, so the exact output rules that out.
    EXPECT_EQ(ShellOutput(command), "done " + zip + "\n");
    EXPECT_EQ(ReadTextFile(in / "z_readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(in / "z_readme0000.txt"));
}

} // namespace
