// A decoder that crashes, aborts or hangs ends as an Error report, and the
// module returns normally to its (multi-threaded) caller. The test build of
// the helper, with its fault modes, stands in for a decoder gone wrong; the
// helper the modules ship with has no such switch.

#include "ChildProcesses.h"
#include "CraftedArchives.h"
#include "FaultyModule.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "TestFault.h"
#include "UnpackProtocol.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace up = unpack_protocol;

namespace {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

std::string Nested() {
    return std::string(AUTOUNPACK_TEST_DATA) + "/zip/nested.zip";
}

TEST(Isolation, FaultyDecoderIsAnErrorReport) {
#ifdef AUTOUNPACK_SANITIZED
    GTEST_SKIP()
        << "the sanitizer catches the decoder's crash and ends it with a status of its own";
#endif
    struct Case {
        const char* mode;
        const char* report;
    };
    const Case cases[] = {
        {"segv", "Error: the decoder was killed by signal 11 (Segmentation fault).\r\n"},
        {"abort", "Error: the decoder was killed by signal 6 (Aborted).\r\n"},
        {"hang", "Error: the decoder exceeded its time limit of 1 s and was stopped.\r\n"},
    };
    ScopedVariable limit(up::kTimeLimitVariable, "1");
    for (const Case& c : cases) {
        TempDir dir("isolation");
        EXPECT_EQ(FaultyModule(c.mode).Extract(Nested(), dir / "out"), c.report);
    }
}

// An archive too large to hold whole is mapped; cut short by another program
// while it is read, it ends the helper with an Error rather than by the
// signal that reading past the cut raises.
TEST(Isolation, ArchiveCutWhileMappedIsAnErrorReport) {
    TempDir dir("isolation");
    const std::string archive = dir / "large.zip";
    ASSERT_TRUE(WriteCraftedArchive("deflate-streams-large", archive));
    ASSERT_GT(fs::file_size(archive), 64u << 20);
    EXPECT_EQ(FaultyModule("cut-archive").Extract(archive, dir / "out"),
              "Error: the archive could not be read to its end: another program cut it short "
              "meanwhile, or its disk failed.\r\n");
    EXPECT_EQ(fs::file_size(archive), 0u);
}

// Processor time: the wall-clock limit on each thread a zip is decoded on.
TEST(Isolation, HelperRunsUnderResourceLimits) {
#ifdef AUTOUNPACK_SANITIZED
    // A sanitized helper cannot run in 2 GiB of address space.
    const std::string addressSpace = "unlimited";
#else
    const std::string addressSpace = "2147483648";
#endif
    ScopedVariable limit(up::kTimeLimitVariable, "42");
    const std::pair<const char*, const char*> cases[] = {{"1", "42"}, {"3", "126"}};
    for (const auto& [threads, cpu] : cases) {
        ScopedVariable threadCount(up::kThreadsVariable, threads);
        TempDir dir("isolation");
        EXPECT_EQ(FaultyModule("limits").Extract(Nested(), dir / "out"),
                  "address space " + addressSpace + ", core 0, cpu " + cpu + " s.\r\n");
    }
}

// The helper gets the variables it reads, the time zone and the process it
// must not outlive, and nothing else of the caller's environment, the old
// fault switch included.
TEST(Isolation, HelperGetsOnlyItsOwnVariables) {
    ScopedVariable zone("TZ", "Asia/Tokyo");
    ScopedVariable reserve(up::kFreeReserveVariable, "1");
    ScopedVariable inodes(up::kFreeInodesVariable, "2");
    ScopedVariable entries(up::kEntryLimitVariable, "3");
    ScopedVariable limit(up::kTimeLimitVariable, "44");
    ScopedVariable threads(up::kThreadsVariable, "5");
    ScopedVariable fault("AUTOUNPACK_TEST_DECODER_FAULT", "segv");
    ScopedVariable other("AUTOUNPACK_SOMETHING_ELSE", "x");
    TempDir dir("isolation");
    EXPECT_EQ(
        FaultyModule("environment").Extract(Nested(), dir / "out"),
        "AUTOUNPACK_FREE_RESERVE_BYTES=1 AUTOUNPACK_FREE_RESERVE_INODES=2 "
        "AUTOUNPACK_ENTRY_LIMIT=3 AUTOUNPACK_DECODER_TIME_LIMIT=44 AUTOUNPACK_UNPACK_THREADS=5 "
        "TZ=Asia/Tokyo "
        "AUTOUNPACK_PARENT_PID=" +
            std::to_string(getpid()) + "\r\n");
}

// The shipped helper has no fault switch: the variable that once selected
// one changes nothing, whether it reaches the helper or not.
TEST(Isolation, ShippedHelperHasNoFaultSwitch) {
    ScopedVariable fault("AUTOUNPACK_TEST_DECODER_FAULT", "segv");
    TempDir dir("isolation");
    EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, Nested(), dir / "module"),
              "4 files, 4 folders, 9206 bytes written.\r\n");
    const std::string helper = ModulePath(up::kHelperName);
    EXPECT_EQ(Shell(ShellQuote(helper) + " extract zip fd:0 " + ShellQuote(dir / "direct") + " 3<" +
                    ShellQuote(Nested()) + " >/dev/null"),
              0);
    EXPECT_EQ(HashTree(dir / "direct"), HashTree(dir / "module"));
    EXPECT_EQ(ShellOutput("grep -c AUTOUNPACK_TEST_DECODER_FAULT " + ShellQuote(helper)), "0\n");
}

// These cabinets crash libarchive; whatever decodes them, cab32 answers Error.
TEST(Isolation, MalformedCabinetsAreErrors) {
    for (const char* name :
         {"test_read_format_cab_lzx_oob.cab", "test_read_format_cab_skip_malformed.cab"}) {
        TempDir dir("isolation");
        std::string archive = std::string(AUTOUNPACK_TEST_DATA) + "/cab/" + name;
        std::string report = ExtractWith(ArchiverModule::Cab, archive, dir / "out");
        EXPECT_TRUE(report.starts_with("Error: ")) << name << ": " << report;
    }
}

// The helper is found beside the module, wherever that was loaded from.
TEST(Isolation, HelperIsLookedForBesideTheModule) {
    TempDir dir("isolation");
    std::string folder = dir / "a folder; \"odd\" ü";
    fs::create_directories(folder);
    fs::copy_file(ModulePath("7-zip32.dll"), folder + "/7-zip32.dll");
    std::string command = "x -hide " + Quote(Nested()) + " -o" + Quote(dir / "out/");
    std::string report = CallModule(folder + "/7-zip32.dll", "SevenZip", command);
    EXPECT_EQ(report, "Error: the unpack helper " + folder + "/" + up::kHelperName +
                          " cannot be started: No such file or directory.\r\n");

    fs::copy_file(ModulePath(up::kHelperName), folder + "/" + up::kHelperName);
    report = CallModule(folder + "/7-zip32.dll", "SevenZip", command);
    EXPECT_FALSE(SaysError(report)) << report;
}

TEST(Isolation, CallsFromSeveralThreadsAtOnce) {
    TempDir dir("isolation");
    std::vector<std::string> reports(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        threads.emplace_back([&, i] {
            reports[i] =
                ExtractWith(ArchiverModule::SevenZip, Nested(), dir / ("out" + std::to_string(i)));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i], "4 files, 4 folders, 9206 bytes written.\r\n");
        EXPECT_EQ(HashTree(dir / ("out" + std::to_string(i))), HashTree(dir / "out0"));
    }
}

// The helper processes this process has started and not yet reaped,
// ended ones included.
// This process's helpers; with waitingOnly, those asleep (waiting for a
// command), not those starting or ending.
std::set<pid_t> HelperChildren(bool waitingOnly = false) {
    std::set<pid_t> children;
    for (const ChildProcess& child : ChildProcessesOf(getpid())) {
        if (std::string(up::kHelperName).starts_with(child.name) &&
            (!waitingOnly || child.state == 'S')) {
            children.insert(child.pid);
        }
    }
    return children;
}

std::set<pid_t> Without(std::set<pid_t> all, const std::set<pid_t>& before) {
    for (pid_t pid : before) {
        all.erase(pid);
    }
    return all;
}

// From a thread's second command on, one helper waits started for the next,
// and takes it; it goes, reaped, with the thread.
TEST(Isolation, AHelperStartedAheadTakesTheNextCommandAndGoesWithItsThread) {
    TempDir dir("isolation");
    const std::set<pid_t> before = HelperChildren();
    std::vector<std::string> reports;
    std::vector<std::set<pid_t>> waiting;
    std::thread caller([&] {
        for (int i = 0; i < 3; ++i) {
            reports.push_back(
                ExtractWith(ArchiverModule::SevenZip, Nested(), dir / ("out" + std::to_string(i))));
            // The helper that ran is reaped and, from the second command on,
            // the next one started on a thread of the module's own.
            auto settled = [&](const std::set<pid_t>& now) {
                return i == 0 ? now.empty() : now.size() == 1 && HelperChildren(true) == now;
            };
            std::set<pid_t> now = Without(HelperChildren(), before);
            // Soon, but however long a loaded machine takes.
            for (int look = 0; !settled(now) && look < 6000; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                now = Without(HelperChildren(), before);
            }
            waiting.push_back(now);
        }
    });
    caller.join();
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_TRUE(waiting[0].empty());
    EXPECT_EQ(waiting[1].size(), 1u);
    EXPECT_EQ(waiting[2].size(), 1u);
    EXPECT_NE(waiting[1], waiting[2]) << "the one started ahead took the third command";
    EXPECT_TRUE(Without(HelperChildren(), before).empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reports[i], "4 files, 4 folders, 9206 bytes written.\r\n");
        EXPECT_EQ(HashTree(dir / ("out" + std::to_string(i))), HashTree(dir / "out0"));
    }
}

// A helper's report is taken as soon as it has ended, without waiting for
// the process to end (it writes nothing more), a thread's first command's
// too; the helper is reaped off the caller's path, and none is left when the
// thread ends.
TEST(Isolation, AReportIsTakenWithoutWaitingForTheHelpersEnd) {
    const FaultyModule module("linger");
    const std::set<pid_t> before = HelperChildren();
    std::vector<std::string> reports;
    std::vector<std::chrono::steady_clock::duration> taken;
    std::thread caller([&] {
        TempDir dir("isolation");
        for (const char* out : {"1", "2"}) {
            const auto start = std::chrono::steady_clock::now();
            reports.push_back(module.Extract(Nested(), dir / out));
            taken.push_back(std::chrono::steady_clock::now() - start);
        }
    });
    caller.join();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "4 files, 4 folders, 9206 bytes written.\r\n");
    EXPECT_EQ(reports[1], reports[0]);
    for (const auto& took : taken) {
        EXPECT_LT(took, std::chrono::seconds(4)) << "it waited out the helper's eight seconds";
    }
    EXPECT_TRUE(Without(HelperChildren(), before).empty());
}

// A helper started ahead is of no use once the variables it was given have
// changed, or once it is gone: the command goes to a helper started afresh.
TEST(Isolation, AHelperStartedAheadIsPassedOverWhenChangedOrGone) {
    const FaultyModule module("environment");
    const std::set<pid_t> before = HelperChildren();
    std::vector<std::string> reports;
    std::thread caller([&] {
        TempDir dir("isolation");
        reports.push_back(module.Extract(Nested(), dir / "1"));
        reports.push_back(module.Extract(Nested(), dir / "2"));
        {
            ScopedVariable reserve(up::kFreeReserveVariable, "7");
            reports.push_back(module.Extract(Nested(), dir / "3"));
        }
        for (pid_t waiting : Without(HelperChildren(), before)) {
            kill(waiting, SIGKILL);
        }
        reports.push_back(module.Extract(Nested(), dir / "4"));
    });
    caller.join();
    ASSERT_EQ(reports.size(), 4u);
    const std::string parent = "AUTOUNPACK_PARENT_PID=" + std::to_string(getpid());
    EXPECT_NE(reports[1].find(parent), std::string::npos) << reports[1];
    EXPECT_EQ(reports[1].find("AUTOUNPACK_FREE_RESERVE_BYTES"), std::string::npos) << reports[1];
    EXPECT_NE(reports[2].find("AUTOUNPACK_FREE_RESERVE_BYTES=7 "), std::string::npos) << reports[2];
    EXPECT_EQ(reports[3], reports[1]);
}

} // namespace
