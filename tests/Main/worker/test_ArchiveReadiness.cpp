// An archive is unpacked only when nobody writes it any more and no other
// copy of the program is unpacking it, and only a regular file ever reaches
// an archiver. Real writers, real locks held by other processes.
#include "Main/Extraction.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "FolderNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

void DateBack(const std::string& path, int seconds) {
    ASSERT_EQ(Shell("touch -d '-" + std::to_string(seconds) + " seconds' " + ShellQuote(path)), 0);
}

class ArchiveReadinessTest : public ::testing::Test {
protected:
    void SetUp() override {
        adapters = {&zip, &lzh, &cab};
        WriteTextFile(work / "first.txt", [] {
            std::string text;
            for (int i = 0; i < 200; ++i) {
                text += "first entry, line " + std::to_string(i) + "\n";
            }
            return text;
        }());
        // Random, so stored as it is; its last byte is known.
        ASSERT_EQ(Shell("{ head -c 300000 /dev/urandom; echo end; } > " +
                        ShellQuote(work / "second.bin")),
                  0);
    }
    // An archive of first.txt and second.bin, made in work/ by the command.
    std::string Make(const std::string& name, const std::string& command) {
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && " + command + " " + name +
                        " first.txt second.bin >/dev/null"),
                  0);
        return work / name;
    }

    void ExpectUnpackedWhole(const std::string& folder, const std::string& stem) {
        EXPECT_EQ(ReadTextFile(folder + "/" + stem + "_first.txt"),
                  ReadTextFile(work / "first.txt"));
        EXPECT_EQ(ReadTextFile(folder + "/" + stem + "_second.bin"),
                  ReadTextFile(work / "second.bin"));
    }

    TempDir tmp{"tmp"};
    TempDir work{"work"};
    TempDir in{"in"};
    // Last, so that the test's own folders are not made in it.
    const TmpDirOverride scratchHere{tmp.path()};
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    ExtractionAdapters adapters;
    std::string output;
};

// A writer that stops for 5 s after the first entry (longer than the settle
// time) leaves a file that reads as a smaller complete archive; it must be
// left alone while the writer holds it open, and come apart once it is done.
TEST_F(ArchiveReadinessTest, AWriterPausingAtAnEntryBoundaryIsWaitedForInEveryKind) {
    struct Kind {
        std::string name;
        std::string made;
        std::size_t boundary = 0; // end of the first entry
        std::string folder;
        std::atomic<bool> writing{true};
        TargetState state = tsNotReady;
    };
    Kind kinds[3];
    kinds[0].name = "w.zip";
    kinds[0].made = Make(kinds[0].name, "zip -q -X -0");
    kinds[1].name = "w.lzh";
    kinds[1].made = Make(kinds[1].name, "jlha aq");
    kinds[2].name = "w.cab";
    kinds[2].made = Make(kinds[2].name, "gcab -c");
    const std::string zipBytes = ReadTextFile(kinds[0].made);
    const std::string lzhBytes = ReadTextFile(kinds[1].made);
    const std::string cabBytes = ReadTextFile(kinds[2].made);
    const std::string first = ReadTextFile(work / "first.txt");
    // The second entry's header, or (in a cabinet, whose headers come first)
    // the end of the first file's stored data.
    kinds[0].boundary = zipBytes.find("PK\x03\x04", 4);
    kinds[1].boundary = lzhBytes.find("-lh", 3) - 2;
    kinds[2].boundary = cabBytes.find(first) + first.size();

    std::vector<std::thread> writers;
    for (Kind& kind : kinds) {
        ASSERT_LT(kind.boundary, ReadTextFile(kind.made).size()) << kind.name;
        kind.folder = in / kind.name.substr(2);
        fs::create_directory(kind.folder);
        const std::string target = kind.folder + "/" + kind.name;
        const std::string head = std::to_string(kind.boundary);
        const std::string tail = std::to_string(kind.boundary + 1);
        writers.emplace_back([&kind, target, head, tail] {
            Shell("{ head -c " + head + " " + ShellQuote(kind.made) + "; sleep 5; tail -c +" +
                  tail + " " + ShellQuote(kind.made) + "; } > " + ShellQuote(target));
            kind.writing = false;
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool allDone = false;
    while (!allDone && std::chrono::steady_clock::now() < deadline) {
        allDone = true;
        for (Kind& kind : kinds) {
            const std::string target = kind.folder + "/" + kind.name;
            if (kind.state == tsDone || !fs::exists(target)) {
                allDone = allDone && kind.state == tsDone;
                continue;
            }
            const bool writingBefore = kind.writing;
            output.clear();
            kind.state = ExtractArchive(target, false, adapters, output);
            if (writingBefore) {
                EXPECT_EQ(kind.state, tsNotReady) << kind.name << " taken while open: " << output;
                EXPECT_EQ(NamesIn(kind.folder), std::set<std::string>{kind.name});
            }
            EXPECT_TRUE(kind.state == tsNotReady || kind.state == tsDone)
                << kind.name << ": " << output;
            allDone = allDone && kind.state == tsDone;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (Kind& kind : kinds) {
        ASSERT_EQ(kind.state, tsDone) << kind.name;
        ExpectUnpackedWhole(kind.folder, "w");
        EXPECT_FALSE(fs::exists(kind.folder + "/" + kind.name));
    }
}

TEST_F(ArchiveReadinessTest, AnArchiveLockedByAnotherCopyIsLeftAloneUntilReleased) {
    const std::string archive = in / "locked.zip";
    fs::rename(Make("locked.zip", "zip -q -X"), archive);
    DateBack(archive, 60);
    // Another process holds the lock, as a copy unpacking it would.
    const std::string pidFile = work / "holder.pid";
    ASSERT_EQ(Shell("flock -x " + ShellQuote(archive) + " sh -c 'echo $$ > " + ShellQuote(pidFile) +
                    "; exec sleep 60' >/dev/null 2>&1 &"),
              0);
    for (int i = 0; i < 600 && ReadTextFile(pidFile).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int holder = std::atoi(ReadTextFile(pidFile).c_str());
    ASSERT_GT(holder, 0);

    EXPECT_EQ(ExtractArchive(archive, false, adapters, output), tsNotReady);
    EXPECT_TRUE(output.empty()) << "nothing is logged: " << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"locked.zip"});
    EXPECT_TRUE(NamesIn(tmp.path()).empty());

    ASSERT_EQ(kill(holder, SIGTERM), 0);
    TargetState state = tsNotReady;
    for (int i = 0; i < 600 && state == tsNotReady; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = ExtractArchive(archive, false, adapters, output);
    }
    ASSERT_EQ(state, tsDone) << output;
    ExpectUnpackedWhole(in.path(), "locked");
}

// The rules of time: 2 s unchanged for every kind; an LZH archive without its
// closing zero byte (cut at an entry boundary) 60 s, after which it is taken
// as it is (an archive padded after its end).
TEST_F(ArchiveReadinessTest, AnArchiveIsTakenOnlyOnceItHasBeenLeftAloneLongEnough) {
    const std::string zipMade = Make("t.zip", "zip -q -X");
    const std::string lzhMade = Make("t.lzh", "jlha aq");
    const std::string lzhBytes = ReadTextFile(lzhMade);
    ASSERT_EQ(lzhBytes.back(), '\0') << "a complete LZH archive ends in a zero byte";
    // Cut at the end of its last entry. (A compressed entry may well end in a
    // zero byte of padding bits; a stored one ends in its own data.)
    const std::string cutBytes = lzhBytes.substr(0, lzhBytes.size() - 1);
    ASSERT_EQ(cutBytes.back(), '\n');
    const struct {
        std::string name;
        std::string bytes;
        int age; // seconds since it was last written
        TargetState expected;
    } cases[] = {
        {"fresh.zip", ReadTextFile(zipMade), 0, tsNotReady},
        {"settled.zip", ReadTextFile(zipMade), 4, tsDone},
        {"settled.lzh", lzhBytes, 4, tsDone},
        {"cut.lzh", cutBytes, 30, tsNotReady},
        {"cutlong.lzh", cutBytes, 70, tsDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = in / c.name;
        WriteTextFile(archive, c.bytes);
        if (c.age > 0) {
            DateBack(archive, c.age);
        }
        output.clear();
        EXPECT_EQ(ExtractArchive(archive, false, adapters, output), c.expected) << output;
        if (c.expected == tsNotReady) {
            EXPECT_TRUE(output.empty()) << output;
            EXPECT_TRUE(fs::exists(archive));
        }
    }
    EXPECT_EQ(ReadTextFile(in / "cutlong_second.bin"), ReadTextFile(work / "second.bin"));
    EXPECT_FALSE(fs::exists(in / "cut_first.txt"));
}

TEST_F(ArchiveReadinessTest, OnlyRegularFilesReachAnArchiver) {
    const std::string realZip = in / "real.zip";
    fs::rename(Make("real.zip", "zip -q -X"), realZip);
    DateBack(realZip, 60);

    const std::string pipe = in / "x.zip";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string socketPath = in / "s.lzh";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link = in / "link.zip";
    fs::create_symlink(realZip, link);
    std::vector<std::string> others = {pipe, socketPath, link};
    const std::string device = in / "d.cab";
    if (mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
        others.push_back(device);
    }
    for (const std::string& path : others) {
        SCOPED_TRACE(path);
        output.clear();
        EXPECT_EQ(ExtractArchive(path, false, adapters, output), tsFailed);
        EXPECT_EQ(output, "Error: " + path + " is not a regular file");
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
    close(sock);
    EXPECT_TRUE(NamesIn(tmp.path()).empty()) << "no scratch folder, no archiver";
    EXPECT_EQ(NamesIn(in.path()).size(), others.size() + 1) << "nothing placed";
    EXPECT_TRUE(fs::exists(realZip)) << "a link is not followed to its archive";
}

} // namespace
