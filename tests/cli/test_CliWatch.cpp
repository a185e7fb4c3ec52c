// autounpack-cli watch on a real folder: archives dropped in come apart, each
// change of state is a line, and SIGTERM lets the archive under way finish.
#include "CliProcess.h"
#include "platform/UniqueHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

class CliWatch : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(work / "readme.txt", "read me");
        WriteTextFile(work / "doc/a.txt", "a");
    }

    // The lines printed about one path, in order, with the path and any
    // reason cut off.
    static std::vector<std::string> LinesOf(const CliProcess& cli, const std::string& path) {
        std::vector<std::string> states;
        for (const std::string& line : cli.Lines()) {
            const auto space = line.find(' ');
            if (line.substr(space + 1, line.find('\t') - space - 1) == path) {
                states.push_back(line.substr(0, space));
            }
        }
        return states;
    }
    // The paths printed with a state.
    static std::set<std::string> PathsIn(const CliProcess& cli, const std::string& state) {
        std::set<std::string> paths;
        for (const std::string& line : cli.Lines()) {
            if (line.rfind(state + " ", 0) == 0) {
                paths.insert(line.substr(state.size() + 1));
            }
        }
        return paths;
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
    // Put back on every pass of the worker, never claimed: said once.
    EXPECT_EQ(LinesOf(cli, hidden), (std::vector<std::string>{"waiting"}));
    EXPECT_EQ(ReadTextFile(watched / "z_doc_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(watched / "l_readme.txt"), "read me");
    EXPECT_TRUE(fs::exists(cab));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(home.LogReports(), 2);
    EXPECT_EQ(ReadTextFile(home / "autounpack.ini"), settings);
    EXPECT_EQ(cli.Errors(), "autounpack-cli: watching " + watched.path() + " for .zip, .lzh\n");
}

// With --keep an archive dropped in is unpacked once and stays where it is.
TEST_F(CliWatch, KeepLeavesTheArchiveAndUnpacksItOnce) {
    const std::string zip = watched / "z.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt doc", zip);
    CliProcess cli(home.Program(), {"watch", watched.path(), "--keep", "--kinds", ".zip"});
    ASSERT_TRUE(cli.WaitForLine("done " + zip, seconds(60))) << cli.Errors();
    // Several looks at the folder later it is still there and not taken again.
    std::this_thread::sleep_for(seconds(3));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();
    EXPECT_EQ(LinesOf(cli, zip), (std::vector<std::string>{"waiting", "extracting", "done"}));
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_EQ(ReadTextFile(watched / "z_doc_a.txt"), "a");
    EXPECT_FALSE(fs::exists(watched / "z_doc_a0000.txt"));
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

TEST_F(CliWatch, ATerminationSignalDuringAnExtractionLetsItFinish) {
    // Big enough that the unpacking is still under way when the signal comes.
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && mkdir big && for i in $(seq 1 40); do head -c 1000000 /dev/urandom"
                    " > big/f$i; done"),
              0);
    // SIGHUP ends it too, but with a status that a service manager restarts on.
    for (const auto& [signal, status] : {std::pair{SIGTERM, 0}, std::pair{SIGHUP, 129}}) {
        const std::string zip = watched / "big.zip";
        MakeArchive(work.path(), "zip -qr0", "big", zip);

        CliProcess cli(home.Program(), {"watch", watched.path()});
        ASSERT_TRUE(cli.WaitForLine("extracting " + zip, seconds(60))) << cli.Errors();
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(seconds(120)), status) << signal << cli.Errors();

        EXPECT_EQ(cli.Lines().back(), "done " + zip);
        EXPECT_FALSE(fs::exists(zip));
        for (int i = 1; i <= 40; ++i) {
            // The archive big.zip holds the folder big/.
            const std::string name = "big_big_f" + std::to_string(i);
            EXPECT_TRUE(ReadTextFile(watched / name) ==
                        ReadTextFile(work / ("big/f" + std::to_string(i))))
                << name;
            fs::remove(watched / name);
        }
    }
    EXPECT_EQ(home.LogReports(), 2) << "each pass was logged before the program ended";
}

TEST_F(CliWatch, AFailingArchiveIsSaidOnceForEachTimeItIsTriedWithItsReason) {
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);

    CliProcess cli(home.Program(), {"watch", watched.path()});
    // The first retry comes after a pause of 5 s, the next 10 s later; the
    // idle rounds in between re-queue it without trying it.
    ASSERT_TRUE(cli.WaitFor(
        [&] {
            const auto states = LinesOf(cli, corrupt);
            return std::count(states.begin(), states.end(), "failed") == 2;
        },
        seconds(90)))
        << cli.Errors();
    cli.WaitFor([] { return false; }, seconds(3));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();

    EXPECT_EQ(LinesOf(cli, corrupt), (std::vector<std::string>{"waiting", "extracting", "failed",
                                                               "extracting", "failed"}));
    EXPECT_EQ(home.LogReports(), 2) << "one failed line for each archiver run";
    // The reason is on the line, after a tab: the archiver's own words.
    for (const std::string& line : cli.Lines()) {
        if (line.rfind("failed ", 0) == 0) {
            const auto tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            EXPECT_EQ(line.substr(0, tab), "failed " + corrupt);
            EXPECT_GT(line.size(), tab + 5) << line;
            EXPECT_EQ(line.find("Error:"), std::string::npos) << line;
        }
    }
}

// Each copy claims an archive before it says it unpacks it; what the other
// copy took is gone.
TEST_F(CliWatch, TwoWatchersEachSayOnlyWhatTheyUnpacked) {
    WriteTextFile(work / "doc/big.txt", std::string(300000, 'b'));
    std::set<std::string> archives;
    for (int i = 0; i < 16; ++i) {
        const std::string zip = watched / ("a" + std::to_string(i) + ".zip");
        MakeArchive(work.path(), "zip -qr", "readme.txt doc", zip);
        archives.insert(zip);
    }
    const CliHome otherHome;
    CliProcess first(home.Program(), {"watch", watched.path()});
    CliProcess second(otherHome.Program(), {"watch", watched.path()});
    const auto unpacked = [&] {
        for (const std::string& zip : archives) {
            if (fs::exists(zip)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(first.WaitFor(unpacked, seconds(120))) << first.Errors();
    // Every archive either one has listed has come to its end there.
    const auto settled = [&](CliProcess& cli) {
        return cli.WaitFor(
            [&] {
                std::set<std::string> ended = PathsIn(cli, "done");
                ended.merge(PathsIn(cli, "gone"));
                return PathsIn(cli, "waiting") == ended;
            },
            seconds(60));
    };
    ASSERT_TRUE(settled(first)) << first.Errors();
    ASSERT_TRUE(settled(second)) << second.Errors();
    first.Signal(SIGTERM);
    second.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(seconds(60)), 0);
    EXPECT_EQ(second.Wait(seconds(60)), 0);

    for (CliProcess* cli : {&first, &second}) {
        EXPECT_EQ(PathsIn(*cli, "extracting"), PathsIn(*cli, "done"));
        EXPECT_TRUE(PathsIn(*cli, "failed").empty());
    }
    std::set<std::string> done = PathsIn(first, "done");
    for (const std::string& path : PathsIn(second, "done")) {
        EXPECT_TRUE(done.insert(path).second) << path << " done by both";
    }
    EXPECT_EQ(done, archives);
    for (const auto& [cli, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        for (const std::string& path : PathsIn(*cli, "gone")) {
            EXPECT_EQ(PathsIn(*other, "done").count(path), 1u) << path;
        }
    }
}

TEST_F(CliWatch, SaysWhatItWatchesAndWhenTheFolderCannotBeReadAnyMore) {
    // All kinds switched off in the window.
    WriteTextFile(home / "autounpack.ini", "[MainForm]\nMenuZip=0\nMenuLzh=0\nMenuCab=0\n");
    home.OpenToEveryone();
    fs::permissions(watched.path(), fs::perms::all);
    const CliCommand watch = AsUnprivileged(home.Program(), {"watch", watched.path()});
    CliProcess cli(watch.program, watch.arguments);
    const std::string start = "autounpack-cli: watching " + watched.path() +
                              " for no kind of archive\n"
                              "autounpack-cli: no kind of archive is selected, so nothing will be "
                              "unpacked: name the kinds with --kinds, or in the window's Config "
                              "menu\n";
    ASSERT_TRUE(cli.WaitForError(start, seconds(30))) << cli.Errors();

    ASSERT_EQ(chmod(watched.path().c_str(), 0), 0);
    const std::string unreadable = "autounpack-cli: cannot read the folder " + watched.path() +
                                   ": Permission denied; nothing is unpacked until it can be "
                                   "read\n";
    ASSERT_TRUE(cli.WaitForError(unreadable, seconds(30))) << cli.Errors();
    // Said once, not on every look.
    cli.WaitFor([] { return false; }, seconds(3));
    ASSERT_EQ(chmod(watched.path().c_str(), 0777), 0);
    const std::string again =
        "autounpack-cli: can read " + watched.path() + " again; watching on\n";
    ASSERT_TRUE(cli.WaitForError(again, seconds(30))) << cli.Errors();
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0);
    EXPECT_EQ(cli.Errors(), start + unreadable + again);
}

TEST_F(CliWatch, AReaderThatGoesAwayEndsItCleanlyAfterTheArchiveInHand) {
    const std::string zip = watched / "z.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt doc", zip);
    const std::string command = ShellQuote(home.Program()) + " watch " +
                                ShellQuote(watched.path()) +
                                " | head -n 1; echo \"status ${PIPESTATUS[0]}\"";
    CliProcess shell("/bin/bash", {"-c", command});
    ASSERT_TRUE(shell.WaitFor([&] { return fs::exists(watched / "z_readme.txt"); }, seconds(60)))
        << shell.Errors();
    // The next line it has to say finds no reader.
    MakeArchive(work.path(), "zip -qr", "readme.txt", watched / "y.zip");
    EXPECT_EQ(shell.Wait(seconds(60)), 0) << shell.Errors();
    EXPECT_EQ(shell.Lines(), (std::vector<std::string>{"waiting " + zip, "status 1"}));
    EXPECT_FALSE(fs::exists(zip)) << "the archive in hand was finished";
}

// Hidden archives planted by others, and archives another copy holds locked,
// never come apart; once each has been looked at, the watcher leaves them
// alone until they change. 5,000 of them kept it at 0.44 of a core.
TEST_F(CliWatch, IdleItCostsNextToNothingWhateverLiesPlantedInTheFolder) {
    const std::string sample = work / "sample.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt", sample);
    constexpr int kHidden = 5000;
    for (int i = 0; i < kHidden; ++i) {
        fs::copy_file(sample, watched / (".planted" + std::to_string(i) + ".zip"));
    }
    std::vector<std::string> locked;
    std::vector<platform::UniqueHandle> locks;
    for (int i = 0; i < 20; ++i) {
        locked.push_back(watched / ("locked" + std::to_string(i) + ".zip"));
        fs::copy_file(sample, locked.back());
        locks.emplace_back(open(locked.back().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(locks.back().get(), LOCK_EX), 0);
    }
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(watched.path()) + "/*.zip"), 0);

    CliProcess cli(home.Program(), {"watch", watched.path()});
    const auto waitingLines = [&] {
        return std::ranges::count_if(
            cli.Lines(), [](const std::string& line) { return line.rfind("waiting ", 0) == 0; });
    };
    ASSERT_TRUE(cli.WaitFor([&] { return waitingLines() == kHidden + 20; }, seconds(120)))
        << cli.Errors();
    // Work that comes meanwhile is taken as before.
    const std::string zip = watched / "z.zip";
    MakeArchive(work.path(), "zip -qr", "readme.txt doc", zip);
    ASSERT_TRUE(cli.WaitForLine("done " + zip, seconds(60))) << cli.Errors();

    cli.WaitFor([] { return false; }, seconds(3));
    const auto cpuSeconds = [&] {
        std::ifstream stat("/proc/" + std::to_string(cli.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> field(13);
        for (std::string& f : field) {
            fields >> f;
        }
        return (std::stod(field[11]) + std::stod(field[12])) / sysconf(_SC_CLK_TCK);
    };
    const double before = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    cli.WaitFor([] { return false; }, seconds(10));
    const double used = cpuSeconds() - before;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
#ifdef AUTOUNPACK_SANITIZED
    // Instrumented, each look costs several times as much; a busy loop would still take it all.
    constexpr double kIdleShare = 0.2;
#else
    constexpr double kIdleShare = 0.05;
#endif
    EXPECT_LT(used, kIdleShare * elapsed) << used << " s of CPU in " << elapsed << " s idle";

    // A lock let go is seen at the watcher's slow pace.
    locks.clear();
    for (const std::string& archive : locked) {
        EXPECT_TRUE(cli.WaitForLine("done " + archive, seconds(90))) << archive;
    }
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();
    EXPECT_TRUE(fs::exists(watched / ".planted0.zip"));
}

} // namespace
