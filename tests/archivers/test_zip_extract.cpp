// Unpacking zip archives through 7-zip32's entry: what lands below the
// destination matches what bsdtar unpacks from the same archive, names come
// out as UTF-8, and a damaged or foreign archive is an Error, never a success.

#include "CraftedArchives.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "ZipWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace {

// The archives here are shared by the tests and only read. A test that needs a changed one works
// on a string read from it or on a copy in its own TempDir.
std::string Fixture(const std::string& name) {
    return std::string(AUTOUNPACK_TEST_DATA) + "/zip/" + name;
}

// Returns the module's report as text, which is all the tests have to tell success from failure
// besides the files on disk.
std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::SevenZip, archive, destination);
}

struct Counts {
    std::size_t files = 0;
    std::size_t folders = 0;
};

// HashTree marks a folder with the value "dir", and any other value counts as a file. A tree of
// one folder with a file in it and another file beside it gives files 2, folders 1.
Counts CountTree(const std::map<std::string, std::string>& tree) {
    Counts counts;
    for (const auto& [path, what] : tree) {
        (what == "dir" ? counts.folders : counts.files)++;
    }
    return counts;
}

TEST(ZipExtract, MatchesBsdtar) {
    const char* fixtures[] = {"nested.zip", "folders.zip", "attributes.zip", "japanese-utf8.zip",
                              "stored.zip"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        TempDir dir("zip");
        std::string report = Extract(Fixture(name), dir / "ours");
        // Asserted, since a reference that was only partly unpacked would make the comparison
        // below meaningless.
        ASSERT_EQ(BsdtarExtract(Fixture(name), dir / "theirs"), 0);
        auto ours = HashTree(dir / "ours");
        // Comparing whole maps catches a missing entry, an extra one and changed content alike.
        EXPECT_EQ(ours, HashTree(dir / "theirs"));
        EXPECT_FALSE(SaysError(report)) << report;
        Counts counts = CountTree(ours);
        // The stem without the plural "s" fits both "1 file" and "5 files".
        EXPECT_TRUE(report.starts_with(std::to_string(counts.files) + " file")) << report;
        EXPECT_NE(report.find(std::to_string(counts.folders) + " folder"), std::string::npos)
            << report;
    }
}

// An archive too large to hold whole is mapped and read where it lies: deflate
// streams of stored blocks, and of stored blocks then others that copy from
// them, come out as their source, on every thread, one written behind.
TEST(ZipExtract, MappedArchiveMatchesItsSource) {
    TempDir dir("zip");
    const std::string archive = dir / "large.zip";
    ASSERT_TRUE(WriteCraftedArchive("deflate-streams-large", archive));
    // 64u << 20 is 67108864 bytes. The recipe has to stay above that, or the test would no longer
    // be about a large archive.
    ASSERT_GT(fs::file_size(archive), 64u << 20);
    std::uintmax_t bytes = 0;
    // Not recursive: the recipe's expected files lie flat in one folder, which is also why the
    // report below says 0 folders.
    for (const auto& file : fs::directory_iterator(archive + ".expected")) {
        bytes += file.file_size();
    }
    EXPECT_EQ(Extract(archive, dir / "out"),
              "6 files, 0 folders, " + std::to_string(bytes) + " bytes written.\r\n");
    EXPECT_EQ(HashTree(dir / "out"), HashTree(archive + ".expected"));
}

TEST(ZipExtract, EmptyArchiveIsSuccessWithNoFiles) {
    TempDir dir("zip");
    std::string report = Extract(Fixture("empty.zip"), dir / "out");
    // A zip without entries is sound, unlike the file of zero bytes in
    // DamagedOrForeignArchiveIsError, which is no zip at all.
    EXPECT_EQ(report, "0 files, 0 folders, 0 bytes written.\r\n");
    EXPECT_TRUE(HashTree(dir / "out").empty());
}

// In CP932 the second byte of 表, ソ and 予 is 0x5c, the same value as '\'. Names must therefore be
// decoded before they are split at separators: split by bytes, the first name would break inside 表
// and ソ instead of only after 示.
TEST(ZipExtract, Cp932NamesWithoutFlagBecomeUtf8) {
    TempDir dir("zip");
    std::string archive = dir / "sjis.zip";
    // 表示\ソ.txt and 予定.txt, written by Japanese Windows: CP932 with '\'.
    WriteZip(archive, {{"\x95\x5c\x8e\xa6\\\x83\x5c.txt", ZipItem::Kind::File, "so\n"},
                       {"\x97\x5c\x92\xe8.txt", ZipItem::Kind::File, "yotei\n"}});
    std::string report = Extract(archive, dir / "out");
    // 3 bytes of "so\n" and 6 of "yotei\n" make 9. The folder has no entry of its own and is
    // counted because a file's path needs it.
    EXPECT_EQ(report, "2 files, 1 folder, 9 bytes written.\r\n");
    EXPECT_EQ(ReadTextFile(dir / "out/表示/ソ.txt"), "so\n");
    EXPECT_EQ(ReadTextFile(dir / "out/予定.txt"), "yotei\n");
}

TEST(ZipExtract, ModesAndTimes) {
    TempDir dir("zip");
    ASSERT_FALSE(SaysError(Extract(Fixture("attributes.zip"), dir / "out")));
    // The umask can only be read by setting another, so it is put back at once. It is needed
    // because the expected modes depend on whoever runs the tests.
    mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat((dir / "out/readonly.txt").c_str(), &info), 0);
    // Stored 0444; the owner must be able to move it away.
    EXPECT_EQ(info.st_mode & 0777, (0444u & ~mask) | 0600u);
    ASSERT_EQ(stat((dir / "out/script.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0100, 0100u);
    ASSERT_EQ(BsdtarExtract(Fixture("attributes.zip"), dir / "theirs"), 0);
    struct stat theirs {};
    ASSERT_EQ(stat((dir / "theirs/script.sh").c_str(), &theirs), 0);
    EXPECT_EQ(info.st_mtime, theirs.st_mtime);

    // Set-user-id, set-group-id and sticky are never set; folders stay owner-writable.
    std::string archive = dir / "modes.zip";
    // The folder's stored mode denies writing even to its owner, yet two files must still be
    // created below it.
    WriteZip(archive, {{"locked/", ZipItem::Kind::Folder, "", 0555},
                       {"locked/suid", ZipItem::Kind::File, "x", 07755},
                       {"locked/none", ZipItem::Kind::File, "y", 0000}});
    ASSERT_FALSE(SaysError(Extract(archive, dir / "modes")));
    ASSERT_EQ(stat((dir / "modes/locked/suid").c_str(), &info), 0);
    // 07755 carries all three special bits, so each of them is seen to be dropped.
    EXPECT_EQ(info.st_mode & 07000, 0u);
    EXPECT_EQ(info.st_mtime, 1700000000);
    ASSERT_EQ(stat((dir / "modes/locked/none").c_str(), &info), 0);
    // Stored as 0000, the file still gets read and write for its owner, but no execute bit.
    EXPECT_EQ(info.st_mode & 0700, 0600u);
    ASSERT_EQ(stat((dir / "modes/locked").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0700, 0700u);
    // Creating files in a folder updates its modification time, so the stored time survives only
    // if it is set after the folder's content is written.
    EXPECT_EQ(info.st_mtime, 1700000000);
}

// A destination that hands a default ACL down still gets the stored modes,
// as the umask gives them, not as the list would.
TEST(ZipExtract, ModesHoldUnderDefaultAcl) {
    TempDir dir("zip");
    const std::string destination = dir / "out";
    fs::create_directories(destination);
    // user::rwx, group::rwx, other::--- (version 2; tag, permissions, no id).
    const unsigned char acl[] = {2,    0, 0, 0,                         //
                                 0x01, 0, 7, 0, 0xff, 0xff, 0xff, 0xff, //
                                 0x04, 0, 7, 0, 0xff, 0xff, 0xff, 0xff, //
                                 0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    // The list is 28 bytes: 4 of version, then three entries of 8. It must be set before
    // unpacking, since a default ACL is inherited only by what is created afterwards. Where the
    // file system refuses it, there is nothing to test.
    if (setxattr(destination.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) != 0) {
        GTEST_SKIP() << "no ACLs here";
    }
    const std::string archive = dir / "modes.zip";
    WriteZip(archive, {{"folder/", ZipItem::Kind::Folder, "", 0755},
                       {"folder/shared.txt", ZipItem::Kind::File, "x", 0644},
                       {"open.txt", ZipItem::Kind::File, "y", 0666}});
    ASSERT_FALSE(SaysError(Extract(archive, destination)));
    mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat((destination + "/folder/shared.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, (0644u & ~mask) | 0600u);
    ASSERT_EQ(stat((destination + "/open.txt").c_str(), &info), 0);
    // With a umask of 022 this is 0644. A file created under the list ignores the umask and would
    // come out as 0660 when asked for as 0666.
    EXPECT_EQ(info.st_mode & 0777, (0666u & ~mask) | 0600u);
}

TEST(ZipExtract, DamagedOrForeignArchiveIsError) {
    TempDir dir("zip");
    std::string nested = ReadTextFile(Fixture("nested.zip"));
    // The field says is text that the report must contain besides its "Error: " start.
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    };
    std::string flipped = ReadTextFile(Fixture("stored.zip"));
    // Turns the first T of the marker into U. The length and the zip structure stay as they were,
    // so the checksum is what gives the damage away. This needs an entry stored uncompressed,
    // where the marker is readable in the archive.
    flipped[flipped.find("CONTENT-MARKER") + 3] ^= 0x01;
    std::string tar =
        ShellOutput("cd " + ShellQuote(AUTOUNPACK_TEST_DATA) + " && bsdtar -cf - README.md");
    // The first case leaves the directory intact, so the error names the entry; the others fail as
    // a whole. Cutting 30 bytes removes the end record, which takes 22 bytes without a comment,
    // and the tail of the directory before it.
    const Case cases[] = {
        {"flipped.zip", flipped, "marker.txt: "},
        {"cut.zip", nested.substr(0, nested.size() - 30), "cannot be read"},
        {"half.zip", nested.substr(0, nested.size() / 2), "cannot be read"},
        {"text.zip", "just some text\n", "cannot be read"},
        {"tar.zip", tar, "cannot be read"},
        {"nothing.zip", "", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(dir / c.name, c.content);
        std::string out = dir / (std::string(c.name) + ".out");
        std::string report = Extract(dir / c.name, out);
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_FALSE(fs::exists(out + "/marker.txt")) << "a damaged file is never left behind";
    }
}

// A missing archive is an Error and leaves no empty destination behind, whichever module.
TEST(ZipExtract, MissingArchiveMakesNoFolder) {
    for (ArchiverModule module :
         {ArchiverModule::SevenZip, ArchiverModule::Unlha, ArchiverModule::Cab}) {
        SCOPED_TRACE(ModuleFile(module));
        TempDir dir("zip");
        // The name ends in .zip for the other modules too, as opening fails before the format can
        // matter.
        const std::string report = ExtractWith(module, dir / "gone.zip", dir / "out");
        EXPECT_EQ(report, "Error: the archive cannot be opened: No such file or directory.\r\n");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(ZipExtract, UnsupportedEntryIsErrorNotEmptyFile) {
    TempDir dir("zip");
    std::string archive = dir / "secret.zip";
    WriteTextFile(dir / "plain.txt", "secret\n");
    // The zip command runs inside the folder so that the entry is stored as plain "plain.txt", the
    // name the error must give.
    ASSERT_EQ(Shell("cd " + ShellQuote(dir.path()) + " && zip -q -P pass secret.zip plain.txt"), 0);
    std::string report = Extract(archive, dir / "out");
    EXPECT_TRUE(report.starts_with("Error: plain.txt: ")) << report;
    // The source plain.txt lies one level up, so it cannot be mistaken for an unpacked one.
    EXPECT_FALSE(fs::exists(dir / "out/plain.txt"));
}

// Paths with blanks, quotes, ';' and non-ASCII reach the module intact.
TEST(ZipExtract, AwkwardPathsThroughTheCommandLine) {
    TempDir dir("zip");
    std::string folder = dir / "in \"quoted\"; ü 日本";
    fs::create_directories(folder);
    std::string archive = folder + "/a \"b\"; c.zip";
    fs::copy_file(Fixture("nested.zip"), archive);
    std::string destination = dir / "out; \"x\" é";
    std::string report = Extract(archive, destination);
    EXPECT_FALSE(SaysError(report)) << report;
    // This file can be read here only if both the archive's path and the destination's came
    // through unchanged.
    EXPECT_EQ(ReadTextFile(destination + "/top/mid/deep/c.txt"), "deep\n");
}

} // namespace
