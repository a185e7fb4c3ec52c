// Unpacking stops with an Error before the destination's free blocks or free
// inodes would fall below their reserve, and past the entry limit, and leaves
// no partial file and nothing outside the destination.

#include "FreeReserve.h"
#include "FreeSpaceGuard.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"
#include "ZipWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::uint64_t FreeBytes(const std::string& path) {
    struct statvfs info {};
    EXPECT_EQ(statvfs(path.c_str(), &info), 0);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

class ScopedVariable {
public:
    ScopedVariable(const char* name, std::uint64_t value) : name_(name) {
        setenv(name, std::to_string(value).c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

class ReserveVariable : public ScopedVariable {
public:
    explicit ReserveVariable(std::uint64_t bytes)
        : ScopedVariable(unpack_protocol::kFreeReserveVariable, bytes) {}
};

struct FreeCounts {
    std::uint64_t bytes = 0;
    std::uint64_t inodes = 0;
};

FreeCounts FreeOn(const std::string& path) {
    struct statvfs info {};
    EXPECT_EQ(statvfs(path.c_str(), &info), 0);
    return {static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize,
            static_cast<std::uint64_t>(info.f_favail)};
}

// A small tmpfs, mounted for the test and unmounted after it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& options) : dir_("disk"), root_(dir_ / "fs") {
        fs::create_directories(root_);
        mounted_ = Shell("mount -t tmpfs -o " + options + " tmpfs " + ShellQuote(root_) +
                         " 2>/dev/null") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            Shell("umount " + ShellQuote(root_));
        }
    }
    bool Mounted() const { return mounted_; }
    const std::string& Root() const { return root_; }

private:
    TempDir dir_;
    std::string root_;
    bool mounted_ = false;
};

// A stored zip of count files named 00000 ... holding content each.
std::string ManyFilesZip(const TempDir& dir, int count, const std::string& content) {
    std::vector<ZipItem> items;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d/%05d", i / 1000, i);
        items.push_back({name, ZipItem::Kind::File, content});
    }
    const std::string path = dir / ("many-" + std::to_string(count) + ".zip");
    WriteZip(path, items, ZipNames::Raw, ZipData::Stored);
    return path;
}

TEST(FreeReserve, ReserveAboveFreeSpaceStopsExtraction) {
    TempDir dir("reserve");
    ReserveVariable reserve(FreeBytes(dir.path()) + (1ull << 30));
    std::string archive = std::string(AUTOUNPACK_TEST_DATA) + "/zip/nested.zip";
    std::string report = ExtractWith(ArchiverModule::SevenZip, archive, dir / "out");
    EXPECT_TRUE(report.starts_with("Error: ")) << report;
    EXPECT_NE(report.find("reserve"), std::string::npos) << report;
    for (const auto& [path, what] : HashTree(dir / "out")) {
        EXPECT_EQ(what, "dir") << "a file was written: " << path;
    }
}

// The declared size of the next file counts before it is written; the margins
// are wide so that other writers on the machine do not matter.
TEST(FreeReserve, GuardWeighsDeclaredSizes) {
    TempDir dir("reserve");
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::uint64_t free = FreeBytes(dir.path());
    ASSERT_GT(free, 2ull << 30) << "the test needs 2 GiB of free space";
    FreeSpaceGuard guard(fd, free - (1ull << 30), 0);
    EXPECT_TRUE(guard.Fits(1 << 20, 1));
    EXPECT_FALSE(guard.Fits(4ull << 30, 1));
    EXPECT_FALSE(guard.InodesRanShort());
    guard.Taken(1ull << 30, 0); // as if written: the estimate runs out
    EXPECT_TRUE(guard.Fits(1 << 20, 1)) << "asks the file system again before refusing";
    close(fd);
}

// Tiny files take whole blocks and empty ones take inodes: neither slips
// under its reserve, on a disk far too small for the archive. Their number
// alone tells, so the archive is refused before a file is written.
TEST(FreeReserve, TinyAndEmptyFilesStopAtTheReserve) {
    struct Case {
        const char* what;
        const char* mountOptions;
        int files;
        const char* content;
        std::uint64_t reserveBytes;
        std::uint64_t reserveInodes;
        const char* says;
    };
    const Case cases[] = {
        {"30,000 one-byte files", "size=16m,nr_inodes=100000", 30000, "x", 8u << 20, 1000,
         "less than the reserve of 8 MiB free"},
        {"5,000 empty files", "size=64m,nr_inodes=3000", 5000, "", 1u << 20, 1000,
         "fewer than the reserve of 1000 free inodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk disk(c.mountOptions);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
        }
        TempDir dir("reserve");
        const std::string archive = ManyFilesZip(dir, c.files, c.content);
        ScopedVariable bytes(unpack_protocol::kFreeReserveVariable, c.reserveBytes);
        ScopedVariable inodes(unpack_protocol::kFreeInodesVariable, c.reserveInodes);
        const std::string report =
            ExtractWith(ArchiverModule::SevenZip, archive, disk.Root() + "/out");
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        const FreeCounts left = FreeOn(disk.Root());
        EXPECT_GE(left.bytes, c.reserveBytes);
        EXPECT_GE(left.inodes, c.reserveInodes);
        EXPECT_NE(report.find("the archive declares " + std::to_string(c.files) + " entries"),
                  std::string::npos)
            << report;
        EXPECT_TRUE(HashTree(disk.Root() + "/out").empty());
        for (const auto& entry : fs::directory_iterator(disk.Root())) {
            EXPECT_EQ(entry.path().filename(), "out");
        }
    }
}

// Without a setting the reserve is the smaller of 256 MiB and 5 % of the
// disk, said in units people read.
TEST(FreeReserve, WithoutASettingTheReserveScalesToTheDisk) {
    struct Case {
        std::uint64_t diskBytes;
        std::uint64_t diskInodes;
        std::uint64_t reserveBytes;
        std::uint64_t reserveInodes;
        const char* said;
    };
    const Case cases[] = {
        {1ull << 40, 0, 256ull << 20, 16384, "256 MiB"},      // a large disk: the cap
        {1ull << 40, 100000, 256ull << 20, 5000, "256 MiB"},  // few inodes: 5 % of them
        {4ull << 30, 1048576, 214748360, 13107, "204.8 MiB"}, // a 4 GiB stick
        {64ull << 20, 0, 3355440, 204, "3.2 MiB"},            // a small tmpfs
        {100 * 1024, 0, 5120, 0, "5 KiB"},
        {1000, 0, 50, 0, "50 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diskBytes);
        const std::uint64_t bytes = free_reserve::BytesOn(free_reserve::kScaled, c.diskBytes);
        EXPECT_EQ(bytes, c.reserveBytes);
        EXPECT_EQ(free_reserve::InodesOn(free_reserve::kScaled, bytes, c.diskInodes),
                  c.reserveInodes);
        EXPECT_EQ(free_reserve::HumanBytes(bytes), c.said);
    }
    EXPECT_EQ(free_reserve::BytesOn(7, 1ull << 40), 7u) << "a setting is taken as it is";
    EXPECT_EQ(free_reserve::InodesOn(9, 1ull << 30, 10), 9u);
    EXPECT_EQ(free_reserve::HumanBytes(1), "1 byte");
    EXPECT_EQ(free_reserve::HumanBytes(1023), "1023 bytes");
    EXPECT_EQ(free_reserve::HumanBytes((1ull << 20) - 1), "1 MiB");
    EXPECT_EQ(free_reserve::HumanBytes(3ull << 40), "3 TiB");

    // On a 64 MiB disk with 50 MiB free a small archive comes apart (a fixed
    // 256 MiB reserve refused it), and 60 MiB of zeros is refused at once,
    // naming the reserve of that disk.
    SmallDisk disk("size=64m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
    }
    ASSERT_EQ(unsetenv(unpack_protocol::kFreeReserveVariable), 0);
    ASSERT_EQ(Shell("head -c 14680064 /dev/urandom > " + ShellQuote(disk.Root() + "/filler")), 0);
    TempDir dir("scaled");
    const std::string small = dir / "small.zip";
    WriteZip(small, {{"readme.txt", ZipItem::Kind::File, "read me"}}, ZipNames::Raw,
             ZipData::Stored);
    EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, small, disk.Root() + "/small"),
              "1 file, 0 folders, 7 bytes written.\r\n");
    EXPECT_EQ(ReadTextFile(disk.Root() + "/small/readme.txt"), "read me");

    fs::create_directories(dir / "src");
    Shell("head -c 62914560 /dev/zero > " + ShellQuote(dir / "src/zeros.bin"));
    ASSERT_EQ(Shell("cd " + ShellQuote(dir / "src") + " && zip -q ../zeros.zip zeros.bin"), 0);
    const std::string report =
        ExtractWith(ArchiverModule::SevenZip, dir / "zeros.zip", disk.Root() + "/zeros");
    EXPECT_EQ(report, "Error: the archive declares 1 entry of 62914560 bytes, which would leave "
                      "less than the reserve of 3.2 MiB free on the destination.\r\n");
}

TEST(FreeReserve, EntryLimit) {
    TempDir dir("reserve");
    ScopedVariable limit(unpack_protocol::kEntryLimitVariable, 50);
    const std::pair<int, const char*> cases[] = {
        {50, "50 files, 1 folder, 50 bytes written.\r\n"},
        {51, "Error: d00/00050: stopped: the archive holds more than 50 entries, the most one "
             "unpacking writes.\r\n"},
    };
    for (const auto& [files, report] : cases) {
        SCOPED_TRACE(files);
        const std::string archive = ManyFilesZip(dir, files, "x");
        EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, archive, dir / std::to_string(files)),
                  report);
    }
}

// What an archive declares is weighed before anything is decoded: one that
// cannot fit on the disk it is unpacked to, or on its own disk where its files
// end, is refused at once and nothing is written. 24 MiB of zeros packs small.
TEST(FreeReserve, DeclaredSizesThatCannotFitAreRefusedBeforeDecoding) {
    SmallDisk disk("size=8m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
    }
    TempDir dir("declared");
    fs::create_directories(dir / "src");
    Shell("head -c 25165824 /dev/zero > " + ShellQuote(dir / "src/zeros.bin"));
    struct Kind {
        ArchiverModule module;
        const char* name;
        const char* make; // run in src, writes ../name
    };
    const Kind kinds[] = {
        {ArchiverModule::SevenZip, "zeros.zip", "zip -q ../zeros.zip zeros.bin"},
        {ArchiverModule::Unlha, "zeros.lzh", "jlha ao5q ../zeros.lzh zeros.bin"},
        {ArchiverModule::Cab, "zeros.cab", "gcab -c -z ../zeros.cab zeros.bin"},
    };
    ScopedVariable reserve(unpack_protocol::kFreeReserveVariable, 1u << 20);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_EQ(Shell("cd " + ShellQuote(dir / "src") + " && " + kind.make), 0);
        const std::string onBigDisk = dir / kind.name;
        const std::string onSmallDisk = disk.Root() + "/" + kind.name;
        fs::copy_file(onBigDisk, onSmallDisk, fs::copy_options::overwrite_existing);
        struct Case {
            const char* what;
            std::string archive;
            std::string destination;
            const char* says;
        };
        const Case cases[] = {
            {"onto a small disk", onBigDisk, disk.Root() + "/out", "on the destination"},
            {"from a small disk", onSmallDisk, dir / "out", "on the archive's disk"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string report = ExtractWith(kind.module, c.archive, c.destination);
            EXPECT_TRUE(report.starts_with("Error: the archive declares 1 entry of 25165824 "
                                           "bytes, which would leave less than the reserve of "
                                           "1 MiB free "))
                << report;
            EXPECT_NE(report.find(c.says), std::string::npos) << report;
            EXPECT_TRUE(HashTree(c.destination).empty()) << "something was decoded";
            fs::remove_all(c.destination);
        }
        fs::remove(onSmallDisk);
    }
}

} // namespace
