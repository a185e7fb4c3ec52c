// autounpack-cli watch on a real folder: archives dropped in come apart, each
// change of state is a line, and SIGTERM lets the archive under way finish.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

class CliWatch : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(work / "readme.txt", "read me");
        WriteTextFile(work / "doc/a.txt", "a");
    }

    // The lines printed about one path, in order, with the path cut off.
    static std::vector<std::string> LinesOf(const CliProcess& cli, const std::string& path) {
        std::vector<std::string> states;
        for (const std::string& line : cli.Lines()) {
            const auto space = line.find(' ');
            if (line.substr(space + 1) == path) {
                states.push_back(line.substr(0, space));
            }
        }
        return states;
    }

    CliHome home;
    TempDir work{"cli-work"};
    TempDir watched{"cli-watched"};
};

TEST_F(CliWatch, TakesFolderAndKindsFromTheWindowsSettingsAndNeverWritesThem) {
    const std::string settings =
        "[MainForm]\nLblTargetDirPath=" + watched.path() + "\nMenuZip=1\nMenuLzh=0x1\nMenuCab=0\n";
    WriteTextFile(home / "autounpack.ini", settings);
    ASSERT_EQ(chmod((home / "autounpack.ini").c_str(), 0444), 0);
    const std::string zip = watched / "z.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt doc", zip);
    const std::string hidden = watched / ".h.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt", hidden);

    CliProcess cli(home.Program(), {"watch"});
    ASSERT_TRUE(cli.WaitForLine("done " + zip, seconds(60))) << cli.Errors();
    // Dropped in while it watches, and of a kind not chosen.
    const std::string lzh = watched / "l.lzh";
    MakeArchive(work.path(), "jlha aq", "readme.txt doc/a.txt", lzh);
    const std::string cab = watched / "c.cab";
    MakeArchive(work.path(), "gcab -c", "readme.txt", cab);
    ASSERT_TRUE(cli.WaitForLine("done " + lzh, seconds(60))) << cli.Errors();
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();

    EXPECT_EQ(LinesOf(cli, zip), (std::vector<std::string>{"waiting", "extracting", "done"}));
    EXPECT_EQ(LinesOf(cli, lzh), (std::vector<std::string>{"waiting", "extracting", "done"}));
    EXPECT_TRUE(LinesOf(cli, cab).empty());
    // Put back on every pass of the worker, and said once.
    EXPECT_EQ(LinesOf(cli, hidden), (std::vector<std::string>{"waiting", "extracting", "waiting"}));
    EXPECT_EQ(ReadTextFile(watched / "z_doc_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(watched / "l_readme.txt"), "read me");
    EXPECT_TRUE(fs::exists(cab));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(home.LogReports(), 2);
    EXPECT_EQ(ReadTextFile(home / "autounpack.ini"), settings);
    EXPECT_TRUE(cli.Errors().empty()) << cli.Errors();
}

TEST_F(CliWatch, TheCommandLineNamesFolderAndKindsOverTheSettings) {
    const TempDir elsewhere("cli-elsewhere");
    WriteTextFile(home / "autounpack.ini",
                  "[MainForm]\nLblTargetDirPath=" + elsewhere.path() + "\nMenuZip=1\n");
    const std::string zip = watched / "z.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt", zip);
    const std::string cab = watched / "c.CAB";
    MakeArchive(work.path(), "gcab -c", "readme.txt", cab);
    const std::string gone = watched / "gone.cab";
    WriteTextFile(gone, "taken away before its turn");

    // A relative folder with a trailing slash names the same paths.
    const std::string command = "cd " + ShellQuote(fs::path(watched.path()).parent_path()) +
                                " && exec " + ShellQuote(home.Program()) + " watch " +
                                ShellQuote(fs::path(watched.path()).filename().string() + "/") +
                                " --kinds=.cab";
    CliProcess cli("/bin/sh", {"-c", command});
    ASSERT_TRUE(cli.WaitForLine("waiting " + gone, seconds(60))) << cli.Errors();
    fs::remove(gone);
    ASSERT_TRUE(cli.WaitForLine("done " + cab, seconds(60))) << cli.Errors();
    ASSERT_TRUE(cli.WaitForLine("gone " + gone, seconds(60))) << cli.Errors();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();
    EXPECT_TRUE(LinesOf(cli, zip).empty());
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_EQ(ReadTextFile(watched / "c_readme.txt"), "read me");
}

TEST_F(CliWatch, SigtermDuringAnExtractionLetsItFinishThenExitsZero) {
    // Big enough that the unpacking is still under way when the signal comes.
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && mkdir big && for i in $(seq 1 40); do head -c 1000000 /dev/urandom"
                    " > big/f$i; done"),
              0);
    const std::string zip = watched / "big.zip";
    MakeArchive(work.path(), "zip -qr0", "big", zip);

    CliProcess cli(home.Program(), {"watch", watched.path()});
    ASSERT_TRUE(cli.WaitForLine("extracting " + zip, seconds(60))) << cli.Errors();
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(120)), 0) << cli.Errors();

    EXPECT_EQ(cli.Lines().back(), "done " + zip);
    EXPECT_FALSE(fs::exists(zip));
    for (int i = 1; i <= 40; ++i) {
        // The archive big.zip holds the folder big/.
        const std::string name = "big_big_f" + std::to_string(i);
        EXPECT_TRUE(ReadTextFile(watched / name) ==
                    ReadTextFile(work / ("big/f" + std::to_string(i))))
            << name;
    }
    EXPECT_EQ(home.LogReports(), 1) << "the pass was logged before the program ended";
}

} // namespace
