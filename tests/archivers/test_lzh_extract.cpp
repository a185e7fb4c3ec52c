// Unpacking LZH archives through UNLHA32's entry: every method and header
// level the fixtures hold comes out as bsdtar and lhasa unpack it (links
// aside: never made, each is a file holding its target), with the stored
// times, CP932 and UTF-16 names come out as UTF-8, and the methods only
// liblhasa decodes are read in full.

#include "ModuleCall.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
    return FixturePath("lzh", name);
}

std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::Unlha, archive, destination);
}

// The reference tools make the links an archive holds; we write their targets.
void BsdtarWithoutLinks(const std::string& archive, const std::string& destination) {
    BsdtarExtract(archive, destination);
    LinksToTargetFiles(destination);
}

// lhasa unpacks into the current folder.
void LhasaWithoutLinks(const std::string& archive, const std::string& destination) {
    fs::create_directories(destination);
    Shell("cd " + ShellQuote(destination) + " && lhasa xq " + ShellQuote(archive) +
          " >/dev/null 2>&1");
    LinksToTargetFiles(destination);
}

struct ReferenceCase {
    const char* fixture;
    bool lhasaAgrees; // false where lhasa differs on purpose, see below
};

TEST(LzhExtract, MatchesBsdtarAndLhasa) {
    const ReferenceCase cases[] = {
        {"test_read_format_lha_header0.lzh", true},
        {"test_read_format_lha_header1.lzh", true},
        {"test_read_format_lha_header2.lzh", true},
        {"test_read_format_lha_header3.lzh", true},
        {"test_read_format_lha_lh0.lzh", true},
        {"test_read_format_lha_lh6.lzh", true},
        {"test_read_format_lha_lh7.lzh", true},
        {"test_read_format_lha_bugfix_0.lzh", true},
        {"test_read_format_lha_withjunk.lzh", true},
        {"lhasa-multiple.lzh", true},
        {"lhasa-dir.lzh", true},
        // lhasa turns MS-DOS all-capital names into lower case.
        {"lhasa-unixsep.lzh", false},
        // lhasa writes the stored CP932 bytes as they are.
        {"test_read_format_lha_filename_cp932.lzh", false},
        // lhasa ignores the UTF-16 names and takes the CP932 stand-ins.
        {"test_read_format_lha_filename_utf16.lzh", false},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir("lzh");
        std::string report = Extract(Fixture(c.fixture), dir / "ours");
        EXPECT_FALSE(SaysError(report)) << report;
        BsdtarWithoutLinks(Fixture(c.fixture), dir / "bsdtar");
        Tree ours = HashTree(dir / "ours");
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours, HashTree(dir / "bsdtar"));
        EXPECT_EQ(FileTimes(dir / "ours"), FileTimes(dir / "bsdtar"));
        if (c.lhasaAgrees) {
            LhasaWithoutLinks(Fixture(c.fixture), dir / "lhasa");
            EXPECT_EQ(ours, HashTree(dir / "lhasa"));
        }
    }
}

TEST(LzhExtract, NamesComeOutAsUtf8) {
    TempDir dir("lzh");
    ASSERT_FALSE(
        SaysError(Extract(Fixture("test_read_format_lha_filename_cp932.lzh"), dir / "cp932")));
    EXPECT_TRUE(fs::is_regular_file(dir / "cp932/漢字.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "cp932/表.txt"));

    ASSERT_FALSE(
        SaysError(Extract(Fixture("test_read_format_lha_filename_utf16.lzh"), dir / "utf16")));
    EXPECT_EQ(ReadTextFile(dir / "utf16/ÜÖÄüöä/テスト.txt").size(), 25u);
    EXPECT_TRUE(fs::is_regular_file(dir / "utf16/テスト/äöüÄÖÜ.txt"));
}

// Self-extractors put a program before the archive. libarchive looks for the
// archive behind an "MZ" program only; behind anything else liblhasa reads
// it, names taken from the raw headers: both give what the bare archive gives.
TEST(LzhExtract, ArchiveBehindOtherBytes) {
    const char* fixtures[] = {"test_read_format_lha_header2.lzh",
                              "test_read_format_lha_filename_cp932.lzh",
                              "test_read_format_lha_filename_utf16.lzh"};
    const std::string stubs[] = {"MZ" + std::string(3000, '\0'),
                                 "#!/bin/sh\nexit 0\n" + std::string(3000, '\0')};
    for (const char* fixture : fixtures) {
        TempDir dir("lzh");
        ASSERT_FALSE(SaysError(Extract(Fixture(fixture), dir / "bare")));
        for (const std::string& stub : stubs) {
            SCOPED_TRACE(std::string(fixture) + " behind " + stub.substr(0, 2));
            WriteTextFile(dir / "sfx.lzh", stub + ReadTextFile(Fixture(fixture)));
            TempDir out("lzh");
            std::string report = Extract(dir / "sfx.lzh", out / "out");
            EXPECT_FALSE(SaysError(report)) << report;
            EXPECT_EQ(HashTree(out / "out"), HashTree(dir / "bare"));
        }
    }
}

// Unix modes and times as stored, read by libarchive (bare) and by liblhasa
// (behind a script, which libarchive does not look past).
TEST(LzhExtract, StoredModesAndTimesAreKept) {
    struct UmaskScope {
        mode_t previous = umask(022);
        ~UmaskScope() { umask(previous); }
    } umaskScope;
    TempDir dir("lzh");
    const std::string archive = ReadTextFile(Fixture("test_read_format_lha_header2.lzh"));
    WriteTextFile(dir / "bare.lzh", archive);
    WriteTextFile(dir / "behind.lzh", "#!/bin/sh\nexit 0\n" + archive);
    for (const char* name : {"bare", "behind"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / (std::string(name) + "-out");
        ASSERT_FALSE(SaysError(Extract(dir / (std::string(name) + ".lzh"), out)));
        struct Expected {
            const char* path;
            mode_t mode;
        };
        for (Expected e : {Expected{"dir", 0750}, Expected{"dir2", 0755}, Expected{"file1", 0644},
                           Expected{"file2", 0644}}) {
            struct stat status {};
            ASSERT_EQ(stat((out + "/" + e.path).c_str(), &status), 0) << e.path;
            EXPECT_EQ(status.st_mode & 07777, e.mode) << e.path;
            EXPECT_EQ(status.st_mtime, 86401) << e.path; // 1970-01-02 00:00:01 UTC
        }
    }
}

// Archives made here, all of the same tree, whose folder names end their
// first character in the byte of '\' (表 and ソ in CP932): jlha's lh5, lh6
// and lh7, which libarchive reads, and the jLHA library's lh1, lh4, lzs and
// lz5, which only liblhasa reads. lhasa itself splits and lower-cases such
// names, so the tree is compared with what was packed.
TEST(LzhExtract, ArchivesMadeHereComeBackWhole) {
    struct MadeHere {
        const char* fixture;
        bool unixTimes; // header level 2 stores UTC; levels 0 and 1 local time
    };
    const MadeHere cases[] = {
        {"jlha-lh5-level0.lzh", false},    {"jlha-lh6-level1.lzh", false},
        {"jlha-lh7-level2.lzh", true},     {"jlhalib-lh1-level0.lzh", false},
        {"jlhalib-lh4-level1.lzh", false}, {"jlhalib-lz5-level0.lzh", false},
        {"jlhalib-lzs-level2.lzh", true},
    };
    std::string numbers;
    for (int i = 1; i <= 1000; ++i) {
        numbers += std::to_string(i) + "\n";
    }
    const Tree packed = {{"表", "dir"},
                         {"表/a.txt", Sha256("hi\n")},
                         {"表/ソース", "dir"},
                         {"表/ソース/数字.txt", Sha256(numbers)}};
    for (const MadeHere& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir("lzh");
        std::string report = Extract(Fixture(c.fixture), dir / "out");
        EXPECT_FALSE(SaysError(report)) << report;
        EXPECT_EQ(HashTree(dir / "out"), packed);
        if (c.unixTimes) {
            EXPECT_EQ(FileTimes(dir / "out")["表/a.txt"], 1262347200); // 2010-01-01 12:00 UTC
        }
    }
}

} // namespace
