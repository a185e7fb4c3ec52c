// Zip entries decoded on several threads: the files, the report and the
// verdict are those of one thread, whether the archive is sound or one entry
// in the middle is damaged (then every other entry is still written and the
// damaged one is named and never left behind).

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"
#include "ZipCentralDirectory.h"
#include "ZipWriter.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string report;
    Tree tree;
    std::map<std::string, std::time_t> times;
};

Outcome ExtractOnThreads(const std::string& archive, const std::string& destination,
                         const char* threads) {
    setenv(unpack_protocol::kThreadsVariable, threads, 1);
    Outcome outcome;
    outcome.report = ExtractWith(ArchiverModule::SevenZip, archive, destination);
    unsetenv(unpack_protocol::kThreadsVariable);
    outcome.tree = HashTree(destination);
    outcome.times = FileTimes(destination);
    return outcome;
}

// 48 files in 4 folders: text (deflated) and binary (stored, -n .bin),
// middle.bin in the middle of the archive's order.
void MakeArchive(const TempDir& dir, const std::string& archive, const std::string& options) {
    std::string source = dir / "source";
    for (int i = 0; i < 48; ++i) {
        std::string folder = source + "/folder" + std::to_string(i % 4) + "/";
        std::string content;
        for (int line = 0; line < 200 + 37 * i; ++line) {
            content += "entry " + std::to_string(i) + " line " + std::to_string(line) + "\n";
        }
        if (i == 24) {
            WriteTextFile(folder + "middle.bin", "CONTENT-MARKER " + content);
        } else {
            WriteTextFile(folder + "file" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt"),
                          content);
        }
    }
    WriteTextFile(source + "/empty.txt", "");
    fs::create_directories(source + "/empty-folder");
    ASSERT_EQ(Shell("cd " + ShellQuote(source) + " && find . -mindepth 1 | sort | zip -q -n .bin " +
                    options + " " + ShellQuote(archive) + " -@"),
              0);
}

// The end record of a zip made with -fz, given its real values as zip writes
// it for a file over 4 GiB: ZIP64 records present, the ordinary one not all ones.
void FillEndRecord(const std::string& archive) {
    std::string bytes = ReadTextFile(archive);
    std::size_t end = bytes.rfind("PK\x05\x06");
    std::size_t end64 = bytes.rfind("PK\x06\x06");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(end64, std::string::npos);
    // entries on this disk and in all (2 bytes each), directory size and offset (4 each)
    bytes.replace(end + 8, 2, bytes.substr(end64 + 24, 2));
    bytes.replace(end + 10, 2, bytes.substr(end64 + 32, 2));
    bytes.replace(end + 12, 4, bytes.substr(end64 + 40, 4));
    bytes.replace(end + 16, 4, bytes.substr(end64 + 48, 4));
    WriteTextFile(archive, bytes);
}

// Flips a byte halfway through the compressed data of the entry whose name ends with suffix.
void DamageEntry(const std::string& archive, const std::string& suffix) {
    int fd = open(archive.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<ZipDataEntry> entries;
    const ArchiveBytes bytes(archive);
    ASSERT_TRUE(ReadZipCentralDirectory(bytes, entries));
    bool found = false;
    for (const ZipDataEntry& entry : entries) {
        std::uint64_t offset = 0;
        if (entry.name.ends_with(suffix) && ZipDataOffset(bytes, entry, offset)) {
            ASSERT_EQ(entry.method, 8) << "a deflated entry is wanted";
            off_t at = static_cast<off_t>(offset + entry.compressedSize / 2);
            unsigned char byte = 0;
            ASSERT_EQ(pread(fd, &byte, 1, at), 1);
            byte ^= 0x55;
            ASSERT_EQ(pwrite(fd, &byte, 1, at), 1);
            found = true;
        }
    }
    close(fd);
    ASSERT_TRUE(found);
}

TEST(ZipThreads, SameFilesReportAndVerdictOnOneOrSeveralThreads) {
    TempDir dir("threads");
    std::string sound = dir / "sound.zip";
    MakeArchive(dir, sound, "");
    // ZIP64 records and extra fields throughout (zip -fz), the end record as
    // zip writes it for a file over 4 GiB.
    std::string zip64Damaged = dir / "zip64-damaged.zip";
    MakeArchive(dir, zip64Damaged, "-fz");
    ASSERT_FALSE(HasFatalFailure());
    FillEndRecord(zip64Damaged);
    FlipByteAt(zip64Damaged, "CONTENT-MARKER");
    std::string storedDamaged = dir / "stored-damaged.zip";
    fs::copy_file(sound, storedDamaged);
    FlipByteAt(storedDamaged, "CONTENT-MARKER");
    std::string deflatedDamaged = dir / "deflated-damaged.zip";
    fs::copy_file(sound, deflatedDamaged);
    DamageEntry(deflatedDamaged, "file25.txt");
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        std::string archive;
        const char* damaged; // the entry named in the Error, absent from the destination
    };
    const Case cases[] = {{sound, nullptr},
                          {storedDamaged, "folder0/middle.bin"},
                          {deflatedDamaged, "folder1/file25.txt"},
                          {zip64Damaged, "folder0/middle.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string base = c.archive + ".out";
        Outcome one = ExtractOnThreads(c.archive, base + "1", "1");
        for (const char* threads : {"2", "4", "8"}) {
            SCOPED_TRACE(threads);
            Outcome several = ExtractOnThreads(c.archive, base + threads, threads);
            EXPECT_EQ(several.report, one.report);
            EXPECT_EQ(several.tree, one.tree);
            EXPECT_EQ(several.times, one.times);
        }
        if (c.damaged == nullptr) {
            EXPECT_EQ(one.report,
                      "49 files, 5 folders, " + std::to_string([&] {
                          std::uintmax_t bytes = 0;
                          for (auto& e : fs::recursive_directory_iterator(dir / "source")) {
                              bytes += e.is_regular_file() ? e.file_size() : 0;
                          }
                          return bytes;
                      }()) +
                          " bytes written.\r\n");
            ASSERT_EQ(BsdtarExtract(c.archive, dir / "bsdtar"), 0);
            EXPECT_EQ(one.tree, HashTree(dir / "bsdtar"));
            EXPECT_EQ(one.times, FileTimes(dir / "bsdtar"));
            continue;
        }
        EXPECT_TRUE(one.report.starts_with(std::string("Error: ") + c.damaged + ": "))
            << one.report;
        EXPECT_EQ(one.tree.count(c.damaged), 0u) << "a damaged file is never left behind";
        // Nothing else is lost: 48 of the 49 files are there (libarchive, which
        // stops at the damaged entry, would leave out those after it).
        std::size_t files = 0;
        for (const auto& [path, what] : one.tree) {
            files += what != "dir";
        }
        EXPECT_EQ(files, 48u);
    }
}

// Entries that only libarchive decodes (here: encrypted) still come out the
// same, whatever the number of threads asked for.
TEST(ZipThreads, ArchivesLeftToLibarchiveAreUnchanged) {
    TempDir dir("threads");
    WriteTextFile(dir / "plain.txt", "secret\n");
    WriteTextFile(dir / "open.txt", "open\n");
    ASSERT_EQ(Shell("cd " + ShellQuote(dir.path()) +
                    " && zip -q open.zip open.txt && zip -q -P pass secret.zip plain.txt"),
              0);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        Outcome secret = ExtractOnThreads(dir / "secret.zip", dir / "secret" + threads, threads);
        EXPECT_TRUE(secret.report.starts_with("Error: plain.txt: ")) << secret.report;
        EXPECT_TRUE(secret.tree.empty());
    }
}

} // namespace
