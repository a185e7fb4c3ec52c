// The real program, killed with SIGKILL at random instants while it unpacks,
// then started again: every archive ends wholly placed exactly once and
// deleted, or not placed at all and still there; no helper and no scratch
// folder outlives it.
#include "CabinetSetWriter.h"
#include "ChildProcesses.h"
#include "FolderNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

fs::path BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

template <typename Condition> bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A process is gone once it no longer runs: reaped, or a zombie no one reaps.
bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The children of pid still running.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const ChildProcess& child : ChildProcessesOf(pid)) {
        if (child.state != 'Z') {
            children.push_back(child.pid);
        }
    }
    return children;
}

// Reports the names made in a folder, as the kernel reports them.
class NamesMade {
public:
    explicit NamesMade(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);
    }
    ~NamesMade() { close(fd_); }
    NamesMade(const NamesMade&) = delete;
    NamesMade& operator=(const NamesMade&) = delete;

    void Forget() {
        std::vector<std::pair<std::string, bool>> ignored;
        Take(ignored);
    }
    // Waits until a name that satisfies wanted is made (or removed, when
    // made is false); gives the name, or nothing when the time is up.
    template <typename Wanted>
    std::optional<std::string> WaitFor(Wanted wanted, bool made, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            std::vector<std::pair<std::string, bool>> names;
            Take(names);
            for (const auto& [name, wasMade] : names) {
                if (wasMade == made && wanted(name)) {
                    return name;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()) + 1);
        }
    }

private:
    void Take(std::vector<std::pair<std::string, bool>>& names) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) {
                    names.emplace_back(event->name, (event->mask & IN_DELETE) == 0);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    int fd_;
};

// A placement's journal, not one of the names made from it.
bool IsJournal(const std::string& name) {
    constexpr std::string_view prefix = ".autounpack-placement.";
    return name.starts_with(prefix) && name.find('.', prefix.size()) == std::string::npos;
}

// The program's home (settings, log), its watched folder and its temporary
// folder, and the program started as a user starts it.
class ProgramRuns : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        WriteTextFile(home / "autounpack.ini", "[MainForm]\r\nLblTargetDirPath=" + watched.path() +
                                                   "\r\nMenuZip=1\r\nMenuLzh=0\r\nMenuCab=0\r\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("AUTOUNPACK_TEST_HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        // The temporary folder is small; the helper keeps only a small reserve there.
        setenv("AUTOUNPACK_FREE_RESERVE_BYTES", "1048576", 1);
    }
    void TearDown() override {
        if (oldTmp.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmp.c_str(), 1);
        }
        for (const char* name : {"AUTOUNPACK_TEST_HOME", "XDG_CONFIG_HOME",
                                 "AUTOUNPACK_FREE_RESERVE_BYTES", "AUTOUNPACK_TEST_NO_START"}) {
            unsetenv(name);
        }
    }

    pid_t Start(const std::string& tmp, bool watch) {
        setenv("TMPDIR", tmp.c_str(), 1);
        if (watch) {
            unsetenv("AUTOUNPACK_TEST_NO_START");
        } else {
            setenv("AUTOUNPACK_TEST_NO_START", "1", 1);
        }
        const std::string program = BinFolder() / "watching_program";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    }
    static void KillAndReap(pid_t pid) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // A start that only recovers, run to its end.
    void StartAndEnd(const std::string& tmp) {
        const pid_t pid = Start(tmp, false);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Kills the program at random instants while it unpacks the archive
    // whose files (every part of a set) lie in work under the names given,
    // then starts it again: the archive ends either whole and placed once as
    // expected, or not placed at all with every file of it still there. Every
    // other kill is aimed at the placement, however fast the machine is that
    // day: it comes a random while after the journal appears, within the
    // time a placement took.
    void KillAtRandomInstants(const std::vector<std::string>& archive,
                              const std::map<std::string, std::string>& expected, int kills) {
        TempDir tmp("tmp");

        const std::set<std::string> unplaced(archive.begin(), archive.end());
        auto putArchiveBack = [&] {
            // A run killed after its step may leave the scratch folder it kept.
            for (const std::string& name : NamesIn(watched.path())) {
                fs::remove_all(watched / name);
            }
            for (const std::string& name : archive) {
                fs::copy_file(work / name, watched / name);
                ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(watched / name)), 0);
            }
        };
        auto anyPartGone = [&] {
            for (const std::string& name : archive) {
                if (!fs::exists(watched / name)) {
                    return true;
                }
            }
            return false;
        };
        auto working = [&] { return !ScratchFoldersIn(watched.path()).empty() || anyPartGone(); };

        // One undisturbed run tells how long the work takes once it has
        // begun, and how long its placement (from the journal's appearing to
        // its going).
        NamesMade made(watched.path());
        putArchiveBack();
        made.Forget();
        pid_t pid = Start(tmp.path(), true);
        ASSERT_TRUE(WaitFor(working, std::chrono::seconds(60)));
        const auto began = Clock::now();
        const std::optional<std::string> journal =
            made.WaitFor(IsJournal, true, std::chrono::seconds(60));
        ASSERT_TRUE(journal);
        const auto journalMade = Clock::now();
        ASSERT_TRUE(made.WaitFor([&](const std::string& name) { return name == *journal; }, false,
                                 std::chrono::seconds(60)));
        const auto placement =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - journalMade);
        ASSERT_TRUE(WaitFor([&] { return NamesIn(watched.path()).count(archive.front()) == 0; },
                            std::chrono::seconds(60)));
        const auto window =
            std::chrono::duration_cast<std::chrono::microseconds>((Clock::now() - began) * 5 / 4);
        KillAndReap(pid);

        const unsigned seed = std::random_device()();
        std::mt19937 random(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        int killed = 0;
        int duringPlacement = 0;
        int aimed = 0;
        int placed = 0;
        const auto started = Clock::now();
        for (; killed < kills; ++killed) {
            putArchiveBack();
            made.Forget();
            pid = Start(tmp.path(), true);
            if (killed % 2 == 1) {
                ++aimed;
                ASSERT_TRUE(made.WaitFor(IsJournal, true, std::chrono::seconds(60)));
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<long>(0, placement.count())(random)));
            } else {
                ASSERT_TRUE(WaitFor(working, std::chrono::seconds(60)));
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<long>(0, window.count())(random)));
            }
            KillAndReap(pid);
            for (const std::string& name : NamesIn(watched.path())) {
                if (name.starts_with(".autounpack-placement.")) {
                    ++duringPlacement;
                    break;
                }
            }

            StartAndEnd(tmp.path());
            const std::set<std::string> names = NamesIn(watched.path());
            SCOPED_TRACE("kill " + std::to_string(killed));
            EXPECT_TRUE(ScratchFoldersIn(watched.path()).empty())
                << "a scratch folder outlived its run";
            if (names.count(archive.front()) != 0) {
                ASSERT_EQ(names, unplaced) << "placed in part";
                continue;
            }
            ++placed;
            std::set<std::string> wanted;
            for (const auto& [name, content] : expected) {
                wanted.insert(name);
            }
            ASSERT_EQ(names, wanted) << "not placed whole exactly once";
            for (const auto& [name, content] : expected) {
                ASSERT_EQ(ReadTextFile(watched / name), content) << name << " is not whole";
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("%d kills in %.1f s (window %.0f ms, placement %.0f ms, %d aimed at it): %d "
                    "during placement, %d ended placed, %d ended not placed\n",
                    killed, seconds, window.count() / 1000.0, placement.count() / 1000.0, aimed,
                    duringPlacement, placed, killed - placed);
        EXPECT_GT(duringPlacement, 0) << "no kill landed while files were being placed";
    }

    // Many files, so that kills land between the moves of one archive.
    static std::string Content(int i) {
        std::string content(150 * 1024, '\0');
        std::mt19937 bytes(i);
        for (char& c : content) {
            c = static_cast<char>(bytes() % 7);
        }
        return content;
    }

    std::string oldTmp;
    TempDir home{"home"};
    TempDir watched{"watched"};
    TempDir work{"work"};
};

TEST_F(ProgramRuns, KilledAtRandomInstantsEveryArchiveEndsWholeOnceOrNotAtAll) {
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        WriteTextFile(work / ("d/" + name), Content(i));
        expected["pack_d_" + name] = Content(i);
    }
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q -1 -r pack.zip d"), 0);
    KillAtRandomInstants({"pack.zip"}, expected, 30);
}

TEST_F(ProgramRuns, KilledAtRandomInstantsACabinetSetEndsWholeOnceOrWithEveryPart) {
    WriteTextFile(home / "autounpack.ini", "[MainForm]\r\nLblTargetDirPath=" + watched.path() +
                                               "\r\nMenuZip=0\r\nMenuLzh=0\r\nMenuCab=1\r\n");
    std::vector<CabinetSetFile> files;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        files.push_back({"d\\" + name, Content(i)});
        expected["set1_d_" + name] = Content(i);
    }
    const std::vector<std::string> parts = {"set1.cab", "set2.cab", "set3.cab"};
    WriteCabinetSet({work / parts[0], work / parts[1], work / parts[2]}, files);
    KillAtRandomInstants(parts, expected, 30);
}

TEST_F(ProgramRuns, KilledDuringALongExtractionItsHelperGoesAtOnceAndItsScratchAtTheNextStart) {
    TempDir tmp("tmp");
    // Half a gigabyte of zeros in half a megabyte keeps the helper at work
    // for a good part of a second.
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && truncate -s 512M zeros.bin && zip -q -1 " +
                    ShellQuote(watched / "slow.zip") + " zeros.bin && touch -d '-1 minute' " +
                    ShellQuote(watched / "slow.zip")),
              0);
    const pid_t pid = Start(tmp.path(), true);
    std::vector<pid_t> helpers;
    ASSERT_TRUE(WaitFor(
        [&] {
            helpers = ChildrenOf(pid);
            return !helpers.empty();
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(helpers.size(), 1u);
    KillAndReap(pid);
    EXPECT_TRUE(WaitFor([&] { return Gone(helpers[0]); }, std::chrono::seconds(1)))
        << "the unpack helper outlived the program";
    if (!Gone(helpers[0])) {
        kill(helpers[0], SIGKILL);
    }
    // The killed run's scratch folder stays until the next start.
    ASSERT_EQ(ScratchFoldersIn(watched.path()).size(), 1u);
    // A folder named like one that is none stays.
    WriteTextFile(watched / ".autounpack-scratch.other/notes.txt", "the user's");
    StartAndEnd(tmp.path());
    EXPECT_EQ(ScratchFoldersIn(watched.path()), std::set<std::string>{".autounpack-scratch.other"});
    EXPECT_TRUE(fs::exists(watched / "slow.zip"));
}

} // namespace
