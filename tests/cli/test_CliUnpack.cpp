// autounpack-cli unpack: each archive now, in order, one line each, and an
// exit status that says whether every one came apart.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class CliUnpack : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(work / "readme.txt", "read me");
        WriteTextFile(work / "doc/a.txt", "a");
    }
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
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done " + zip, "done " + in / "l.lzh",
                                                   "done " + in / "c.cab"}));
    EXPECT_EQ(ReadTextFile(in / "z_doc_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(in / "l_readme.txt"), "read me");
    EXPECT_EQ(ReadTextFile(in / "c_readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(home.LogReports(), 3) << "the same run log as the window's, named after this program";
}

TEST_F(CliUnpack, AnyArchiveNotDoneGivesStatusOneAndTheLinesKeepTheirOrder) {
    const std::string first = Zip("first.zip");
    const std::string corrupt = in / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    const std::string missing = in / "missing.zip";
    const std::string unknownKind = in / "notes.txt";
    WriteTextFile(unknownKind, "not an archive");
    const std::string hidden = Zip(".hidden.zip");
    const std::string last = Zip("last.zip");

    const CliRun run =
        RunCli(home.Program(), {"unpack", first, corrupt, missing, unknownKind, hidden, last});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done " + first, "failed " + corrupt,
                                                   "gone " + missing, "failed " + unknownKind,
                                                   "failed " + hidden, "done " + last}));
    EXPECT_NE(run.errors.find(hidden + " is hidden"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::exists(corrupt)) << "a failed archive stays";
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(home.LogReports(), 3) << "one report for each archiver run, none for the rest";
}

TEST_F(CliUnpack, RelativePathsAndRepeatsAreTakenOnce) {
    const std::string zip = Zip("z.zip");
    const std::string command = "cd " + ShellQuote(in.path()) + " && " +
                                ShellQuote(home.Program()) + " unpack z.zip ./z.zip";
    EXPECT_EQ(ShellOutput(command), "done " + zip + "\n");
    EXPECT_EQ(ReadTextFile(in / "z_readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(in / "z_readme0000.txt"));
}

} // namespace
