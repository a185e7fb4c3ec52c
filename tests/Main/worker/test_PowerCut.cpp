// Power cuts: the watched folder lies on an ext4 file system on a loop
// device whose backing file lies on btrfs; an instant reflink copy of that
// file is what the disk had received when the power went. Each copy, mounted
// (its journal replays as after a reboot), must hold every archive whole or
// all of its files whole; the program run on it must then leave every file
// whole exactly once.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Twelve archives of six files make 72 files in all, about 12 MB, which leaves ample room for
// archives and unpacked files together on the 160 MB disk.
constexpr int Archives = 12;
constexpr int FilesPerArchive = 6;

// Unmounts, last first, whatever the test mounted, however it ends.
struct Mounts {
    // Kept in the order of mounting. The ext4 disk's backing file lies on the btrfs mount, so
    // btrfs can only go after everything mounted from it; hence the walk from the back. A busy
    // mount is detached lazily instead.
    std::vector<std::string> points;
    ~Mounts() {
        for (auto at = points.rbegin(); at != points.rend(); ++at) {
            Shell("umount " + ShellQuote(*at) + " 2>/dev/null || umount -l " + ShellQuote(*at));
        }
    }
};

bool Mount(Mounts& mounts, const std::string& image, const std::string& point) {
    fs::create_directories(point);
    if (Shell("mount -o loop " + ShellQuote(image) + " " + ShellQuote(point) + " 2>/dev/null") !=
        0) {
        return false;
    }
    // Recorded only after a successful mount, so the destructor has nothing to undo for a mount
    // that failed.
    mounts.points.push_back(point);
    return true;
}

void Unmount(Mounts& mounts, const std::string& point) {
    Shell("umount " + ShellQuote(point));
    // Drops the newest entry whatever the point is, so only the mount made last may be passed
    // here.
    mounts.points.pop_back();
}

std::string ArchiveName(int k) {
    return "a" + std::to_string(k) + ".zip";
}

// What every archive holds, by the name each file gets beside it.
std::map<std::string, std::map<std::string, std::string>> MakeArchives(const std::string& work) {
    std::map<std::string, std::map<std::string, std::string>> expected;
    // The fixed seed gives the same bytes on every run, so a fault can be looked for again with
    // the same contents.
    std::mt19937 random(17);
    for (int k = 0; k < Archives; ++k) {
        const std::string folder = work + "/src" + std::to_string(k);
        for (int i = 0; i < FilesPerArchive; ++i) {
            // Each file has its own length and bytes: f0 has 163840 bytes and f5 has 184320. A
            // file cut short, or mixed up with another, therefore compares as different.
            std::string content(160 * 1024 + i * 4096, '\0');
            for (char& c : content) {
                c = static_cast<char>(random());
            }
            WriteTextFile(folder + "/d/f" + std::to_string(i) + ".bin", content);
            // The expected name joins archive name and inner path with underscores: d/f2.bin from
            // a3.zip is looked for as a3_d_f2.bin.
            expected[ArchiveName(k)]
                    ["a" + std::to_string(k) + "_d_f" + std::to_string(i) + ".bin"] = content;
        }
        MakeArchive(folder, "zip -q -0 -r", "d", work + "/" + ArchiveName(k));
    }
    return expected;
}

// Leaves out dot names, which the test counts apart and only reports, so a hidden leftover is not
// a fault.
std::set<std::string> VisibleNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') {
            names.insert(name);
        }
    }
    return names;
}

TEST(PowerCut, EveryArchiveStaysWholeOrItsFilesAreWholeExactlyOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "loop devices and mounts need root";
    }
    if (Shell("command -v mkfs.btrfs >/dev/null && command -v mkfs.ext4 >/dev/null") != 0) {
        GTEST_SKIP() << "mkfs.btrfs (btrfs-progs) or mkfs.ext4 is missing";
    }
    TempDir base("powercut");
    // Declared after base and so destroyed before it: the unmounts run while the folder holding
    // the mount points and images still exists.
    Mounts mounts;
    const std::string btrfs = base / "btrfs";
    if (Shell("truncate -s 600M " + ShellQuote(base / "btrfs.img") + " && mkfs.btrfs -q " +
              ShellQuote(base / "btrfs.img") + " >/dev/null 2>&1") != 0 ||
        !Mount(mounts, base / "btrfs.img", btrfs)) {
        GTEST_SKIP() << "cannot make and mount a btrfs file system on a loop device here";
    }
    const std::string disk = btrfs + "/ext4.img";
    const std::string live = base / "live";
    ASSERT_EQ(Shell("truncate -s 160M " + ShellQuote(disk) + " && mkfs.ext4 -q -F " +
                    ShellQuote(disk) + " >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(Mount(mounts, disk, live));

    const auto expected = MakeArchives(base / "work");
    const std::string watched = live + "/watched";
    fs::create_directory(watched);
    for (int k = 0; k < Archives; ++k) {
        fs::copy_file(base / ("work/" + ArchiveName(k)), watched + "/" + ArchiveName(k));
    }
    // The sync puts the archives on the disk before the first cut. Without it an early copy could
    // lack an archive that was never unpacked, and the check below would take it for one that was
    // placed. The time stamps are set back a minute first.
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(watched) + "/*.zip && sync -f " +
                    ShellQuote(watched)),
              0);

    CliHome home;
    setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    setenv("TMPDIR", (base / "tmp").c_str(), 1);
    // A small disk: the reserve that keeps it from filling is small too.
    setenv("AUTOUNPACK_FREE_RESERVE_BYTES", "1048576", 1);

    // Cuts while the batch is placed, then while written data may still
    // trail the deletions.
    std::vector<std::pair<std::string, double>> cuts;
    // Names each copy by the number of cuts recorded so far, and records it only once the copy has
    // succeeded. The time is kept for the messages.
    auto cut = [&](double at) {
        const std::string copy = btrfs + "/cut" + std::to_string(cuts.size()) + ".img";
        // With "always", cp fails rather than falling back on an ordinary copy, which would read
        // the disk over a stretch of time instead of at one moment.
        ASSERT_EQ(Shell("cp --reflink=always " + ShellQuote(disk) + " " + ShellQuote(copy)), 0);
        cuts.push_back({copy, at});
    };
    const auto started = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    {
        CliProcess watch(home.Program(), {"watch", watched});
        // Until the batch is placed, however slow the machine is today.
        while (seconds() < 600) {
            // Looked up before the cut, while the loop is left after it, so there is also a copy
            // from just after the last archive went away.
            const bool archivesLeft = [&] {
                for (const std::string& name : VisibleNames(watched)) {
                    if (name.ends_with(".zip")) {
                        return true;
                    }
                }
                return false;
            }();
            cut(seconds());
            if (!archivesLeft) {
                break;
            }
            // A slow batch is cut as often at first, then less often, so
            // that checking the copies stays bounded.
            std::this_thread::sleep_for(cuts.size() < 60 ? 300ms : 1500ms);
        }
        const double done = seconds();
        for (const double after : {2.0, 6.0, 12.0, 20.0, 30.0, 38.0}) {
            // Every wait is reckoned from done, so the time spent copying does not add up. With
            // done at 10 s, the cut for 6.0 is due at 16 s; if the one before ended at 12.4 s, the
            // sleep is 3.6 s.
            std::this_thread::sleep_for(std::chrono::duration<double>(done + after - seconds()));
            cut(seconds());
        }
        // Stopped only after the last cut, so no copy shows the effects of an orderly end.
        watch.Signal(SIGTERM);
        EXPECT_EQ(watch.Wait(60s), 0) << watch.Errors();
    }
    // An EXPECT, so the copies are still examined when the live run fell short of its 72 files.
    EXPECT_TRUE(VisibleNames(watched).size() == Archives * FilesPerArchive)
        << "the live run did not place every archive";

    int archivesSeen = 0;
    int placedSeen = 0;
    int faults = 0;
    for (std::size_t c = 0; c < cuts.size(); ++c) {
        const auto& [copy, at] = cuts[c];
        SCOPED_TRACE("cut " + std::to_string(c) + " at " + std::to_string(at) + " s");
        const std::string point = base / "after";
        ASSERT_TRUE(Mount(mounts, copy, point));
        const std::string folder = point + "/watched";
        // What the disk held at the cut, said for every cut: the faults by name.
        std::vector<std::string> found;
        // Counts the fault, keeps it for the printed report and fails the test without leaving it,
        // so one bad copy does not hide the state of the later ones.
        const auto fault = [&](const std::string& what) {
            ++faults;
            found.push_back("FAULT " + what);
            ADD_FAILURE() << what;
        };
        int hidden = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            hidden += entry.path().filename().string()[0] == '.' ? 1 : 0;
        }
        std::vector<std::string> left;
        int placedHere = 0;
        for (const auto& [archive, files] : expected) {
            // While the archive is there, only its own bytes count: some of its files may already
            // lie beside it or be incomplete. Once it is gone, nothing could restore them, so all
            // six must be whole.
            if (fs::exists(folder + "/" + archive)) {
                ++archivesSeen;
                if (ReadTextFile(folder + "/" + archive) !=
                    ReadTextFile(base / ("work/" + archive))) {
                    fault(archive + " is there but not whole");
                }
                // A damaged archive is handed on too, so the run below is also tried on it.
                left.push_back(folder + "/" + archive);
                continue;
            }
            ++placedSeen;
            ++placedHere;
            for (const auto& [name, content] : files) {
                if (ReadTextFile(folder + "/" + name) != content) {
                    fault(archive + " is gone but " + name + " is not whole");
                }
            }
        }
        // When no archive is left the program is not run, but the checks below still apply to this
        // copy.
        if (!left.empty()) {
            std::vector<std::string> arguments{"unpack"};
            arguments.insert(arguments.end(), left.begin(), left.end());
            const CliRun run = RunCli(home.Program(), arguments);
            if (run.status != 0) {
                fault("unpacking what was left ended with " + std::to_string(run.status) + ": " +
                      run.errors);
            }
        }
        // Covers all 72 files, also those placed before the cut, so the second run is caught if it
        // harms or doubles earlier work.
        std::set<std::string> wanted;
        for (const auto& [archive, files] : expected) {
            for (const auto& [name, content] : files) {
                wanted.insert(name);
                if (ReadTextFile(folder + "/" + name) != content) {
                    fault("after the restart " + name + " is not whole");
                }
            }
        }
        const std::set<std::string> names = VisibleNames(folder);
        std::vector<std::string> extra;
        std::vector<std::string> missing;
        // Both sets are sorted, as set_difference requires. A second copy under another name, or
        // an archive still there, shows up as extra; a file that never arrived shows up as
        // missing.
        std::set_difference(names.begin(), names.end(), wanted.begin(), wanted.end(),
                            std::back_inserter(extra));
        std::set_difference(wanted.begin(), wanted.end(), names.begin(), names.end(),
                            std::back_inserter(missing));
        if (!extra.empty() || !missing.empty()) {
            fault("after the restart not every file exactly once; extra: " +
                  testing::PrintToString(extra) + " missing: " + testing::PrintToString(missing));
        }
        // The archives there and those placed add up to 12 for each cut, as each archive was
        // counted on one side or the other before the second run.
        std::printf("cut %zu at %.1f s: %zu archives there, %d placed, %d hidden names%s\n", c, at,
                    left.size(), placedHere, hidden, found.empty() ? "; whole" : "");
        for (const std::string& line : found) {
            std::printf("  %s\n", line.c_str());
        }
        Unmount(mounts, point);
        // Unmounted first, as the loop device holds the image open until then. Removing each copy
        // gives its changed blocks back to the btrfs image before the next one is written to.
        fs::remove(copy);
    }
    std::printf("%zu cuts: %d archives found still there, %d found placed, %d faults\n",
                cuts.size(), archivesSeen, placedSeen, faults);
    // The environment belongs to the whole test process, so tests running later in it would
    // otherwise inherit these settings.
    for (const char* name : {"XDG_CONFIG_HOME", "TMPDIR", "AUTOUNPACK_FREE_RESERVE_BYTES"}) {
        unsetenv(name);
    }
}

} // namespace
