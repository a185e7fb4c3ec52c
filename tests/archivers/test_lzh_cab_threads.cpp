// LZH entries and cabinet folders decoded on several threads, and the LZH
// decoder itself: the files, the report and the verdict are those of one
// thread, whether the archive is sound or one entry is damaged (every entry
// that does not depend on it is still written, the damaged one is named and
// never left behind); the decoder gives lhasa's bytes and survives damage.

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string report;
    Tree tree;
    std::map<std::string, std::time_t> times;
};

Outcome ExtractOnThreads(ArchiverModule module, const std::string& archive,
                         const std::string& destination, const char* threads) {
    setenv(unpack_protocol::kThreadsVariable, threads, 1);
    Outcome outcome;
    outcome.report = ExtractWith(module, archive, destination);
    unsetenv(unpack_protocol::kThreadsVariable);
    outcome.tree = HashTree(destination);
    outcome.times = FileTimes(destination);
    return outcome;
}

// One thread, then two and eight: the same outcome each time.
Outcome SameOnEveryThreadCount(ArchiverModule module, const std::string& archive) {
    Outcome one = ExtractOnThreads(module, archive, archive + ".out1", "1");
    for (const char* threads : {"2", "8"}) {
        SCOPED_TRACE(threads);
        Outcome several = ExtractOnThreads(module, archive, archive + ".out" + threads, threads);
        EXPECT_EQ(several.report, one.report);
        EXPECT_EQ(several.tree, one.tree);
        EXPECT_EQ(several.times, one.times);
    }
    return one;
}

void FlipByte(const std::string& path, std::size_t at) {
    std::string content = ReadTextFile(path);
    ASSERT_LT(at, content.size());
    content[at] ^= 0x55;
    WriteTextFile(path, content);
}

std::size_t Files(const Tree& tree) {
    return static_cast<std::size_t>(std::count_if(
        tree.begin(), tree.end(), [](const auto& item) { return item.second != "dir"; }));
}

// 32 files in 4 folders by jlha; folder1/middle.bin, in the middle of the
// archive's order, holds numbers that compress poorly, so that a byte some
// way past its name lies in its compressed data.
void MakeLzh(const TempDir& dir, const std::string& archive, const std::string& method) {
    const std::string source = dir / ("source" + method);
    for (int i = 0; i < 32; ++i) {
        std::string content;
        for (int line = 0; line < 100 + 53 * i; ++line) {
            content += "entry " + std::to_string(i) + " line " + std::to_string(line) + "\n";
        }
        const std::string folder = source + "/folder" + std::to_string(i / 8) + "/";
        if (i == 12) {
            for (int n = 0; n < 3000; ++n) {
                content += std::to_string((n * 7919) % 10007) + ",";
            }
            WriteTextFile(folder + "middle.bin", content);
        } else {
            WriteTextFile(folder + "file" + std::to_string(i) + ".txt", content);
        }
    }
    ASSERT_EQ(Shell("cd " + ShellQuote(source) + " && jlha ao" + method + "q " +
                    ShellQuote(archive) + " folder0 folder1 folder2 folder3 >/dev/null"),
              0);
}

TEST(LzhThreads, SameFilesReportAndVerdictOnOneOrSeveralThreads) {
    for (const std::string method : {"5", "6", "7"}) {
        SCOPED_TRACE("-lh" + method + "-");
        TempDir dir("lzh-threads");
        const std::string sound = dir / "sound.lzh";
        MakeLzh(dir, sound, method);
        ASSERT_FALSE(HasFatalFailure());
        const std::string damaged = dir / "damaged.lzh";
        fs::copy_file(sound, damaged);
        FlipByte(damaged, ReadTextFile(damaged).find("middle.bin") + 600);
        ASSERT_FALSE(HasFatalFailure());

        Outcome whole = SameOnEveryThreadCount(ArchiverModule::Unlha, sound);
        EXPECT_FALSE(SaysError(whole.report)) << whole.report;
        ASSERT_EQ(BsdtarExtract(sound, dir / "bsdtar"), 0);
        EXPECT_EQ(whole.tree, HashTree(dir / "bsdtar"));
        EXPECT_EQ(whole.times, FileTimes(dir / "bsdtar"));

        Outcome broken = SameOnEveryThreadCount(ArchiverModule::Unlha, damaged);
        EXPECT_TRUE(broken.report.starts_with("Error: folder1/middle.bin: ")) << broken.report;
        EXPECT_EQ(broken.tree.count("folder1/middle.bin"), 0u);
        EXPECT_EQ(Files(broken.tree), 31u) << "every other file is written";
    }
}

// Whatever the decoder reads, lhasa reads the same: every file lhasa writes
// from a fixture we unpack is among ours, byte for byte (names may differ:
// lhasa keeps CP932 bytes and lower-cases DOS names).
TEST(LzhDecoder, GivesLhasasBytesOnEveryFixture) {
    for (const auto& item : fs::directory_iterator(FixturePath("lzh", ""))) {
        if (item.path().extension() != ".lzh") {
            continue;
        }
        const std::string fixture = item.path().string();
        SCOPED_TRACE(fixture);
        TempDir dir("lzh-lhasa");
        const std::string report = ExtractWith(ArchiverModule::Unlha, fixture, dir / "ours");
        if (SaysError(report)) {
            continue;
        }
        fs::create_directories(dir / "lhasa");
        Shell("cd " + ShellQuote(dir / "lhasa") + " && lhasa xq " + ShellQuote(fixture) +
              " >/dev/null 2>&1");
        std::multiset<std::string> ours;
        for (const auto& [path, what] : HashTree(dir / "ours")) {
            ours.insert(what);
        }
        for (const auto& [path, what] : HashTree(dir / "lhasa")) {
            if (what == "dir" || what.starts_with("link") || what == "other") {
                continue;
            }
            auto found = ours.find(what);
            EXPECT_NE(found, ours.end()) << path;
            if (found != ours.end()) {
                ours.erase(found);
            }
        }
    }
}

// Damage anywhere in compressed data (tables, codes, offsets, lengths) is an
// Error or, where the CRC still agrees, a result; never a crash or a hang.
TEST(LzhDecoder, DamagedDataNeverTakesTheHelperDown) {
    TempDir dir("lzh-damage");
    for (const char* fixture : {"jlha-lh5-level0.lzh", "jlha-lh6-level1.lzh", "jlha-lh7-level2.lzh",
                                "test_read_format_lha_bugfix_0.lzh"}) {
        const std::string content = ReadTextFile(FixturePath("lzh", fixture));
        constexpr std::size_t kSteps = 16;
        for (std::size_t step = 1; step < kSteps; ++step) {
            const std::size_t at = content.size() * step / kSteps;
            SCOPED_TRACE(std::string(fixture) + " at " + std::to_string(at));
            const std::string archive = dir / "a.lzh";
            WriteTextFile(archive, content);
            FlipByte(archive, at);
            const std::string report =
                ExtractWith(ArchiverModule::Unlha, archive, dir / ("out" + std::to_string(step)));
            EXPECT_EQ(report.find("killed"), std::string::npos) << report;
            EXPECT_EQ(report.find("time limit"), std::string::npos) << report;
        }
    }
}

// Three MSZIP folders, the history carried from block to block inside each.
TEST(CabFolders, SameFilesReportAndVerdictOnOneOrSeveralThreads) {
    TempDir dir("cab-folders");
    const std::string sound = dir / "sound.cab";
    WriteTextFile(sound, ReadTextFile(FixturePath("cab", "folders-mszip.cab")));
    // The checksum of the second folder's first block (the folder table
    // begins at byte 36, eight bytes a folder).
    const std::string damaged = dir / "damaged.cab";
    std::string content = ReadTextFile(sound);
    std::size_t block = 0;
    for (int i = 3; i >= 0; --i) {
        block = (block << 8) | static_cast<unsigned char>(content[44 + i]);
    }
    WriteTextFile(damaged, content);
    FlipByte(damaged, block);
    ASSERT_FALSE(HasFatalFailure());

    Outcome whole = SameOnEveryThreadCount(ArchiverModule::Cab, sound);
    EXPECT_EQ(whole.report, "6 files, 1 folder, 219208 bytes written.\r\n");
    fs::create_directories(dir / "cabextract");
    Shell("cabextract -q -d " + ShellQuote(dir / "cabextract") + " " + ShellQuote(sound) +
          " >/dev/null 2>&1");
    EXPECT_EQ(whole.tree, HashTree(dir / "cabextract"));

    // The second folder holds docs/c.txt and docs/d.txt: neither can be
    // decoded; the first and third folders' files are all written.
    Outcome broken = SameOnEveryThreadCount(ArchiverModule::Cab, damaged);
    EXPECT_TRUE(broken.report.starts_with("Error: docs/c.txt: ")) << broken.report;
    EXPECT_EQ(broken.tree.count("docs/c.txt") + broken.tree.count("docs/d.txt"), 0u);
    for (const char* kept : {"a.txt", "b.txt", "e.txt", "f.txt"}) {
        EXPECT_EQ(broken.tree.count(kept), 1u) << kept;
    }
}

} // namespace
