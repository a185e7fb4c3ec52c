// Unpacking cabinets through cab32's entry: stored, MSZIP and LZX folders
// come out as cabextract and bsdtar unpack them, with the stored times; a cabinet set is
// read whole from whichever part is given, its other parts found beside it;
// names are UTF-8 when flagged, else CP932; a damaged or foreign cabinet is an
// Error and leaves no damaged file behind.

#include "ModuleCall.h"
#include "TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
    return FixturePath("cab", name);
}

std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::Cab, archive, destination);
}

void CabextractExtract(const std::string& archive, const std::string& destination) {
    fs::create_directories(destination);
    Shell("LC_ALL=C.UTF-8 cabextract -q -d " + ShellQuote(destination) + " " + ShellQuote(archive) +
          " >/dev/null 2>&1");
}

void CopyAs(const std::string& fixture, const std::string& path) {
    WriteTextFile(path, ReadTextFile(Fixture(fixture)));
}

TEST(CabExtract, MatchesCabextractAndBsdtar) {
    struct ReferenceCase {
        const char* fixture;
        // A DOS date of zero means none: the file keeps the time it is
        // written at, where cabextract makes it 1979-11-30.
        bool dated;
        // bsdtar (libarchive 3.6.2) fails on this LZX variant and reads no
        // cabinet sets.
        bool bsdtarReads;
    };
    const ReferenceCase cases[] = {
        {"test_read_format_cab_1.cab", true, true},          // stored
        {"test_read_format_cab_2.cab", true, true},          // MSZIP
        {"test_read_format_cab_3.cab", true, true},          // LZX
        {"test_read_format_cab_lzx_e8.cab", true, true},     // LZX with E8 translation
        {"test_read_format_cab_lzx_16bit.cab", true, false}, // LZX
        {"test_read_format_cab_lzx_literal_control.cab", false, true},
        {"gcab-stored.cab", true, true}, // made here: nested folders, UTF-8 names
        {"gcab-mszip.cab", true, true},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir("cab");
        std::string report = Extract(Fixture(c.fixture), dir / "ours");
        EXPECT_FALSE(SaysError(report)) << report;
        CabextractExtract(Fixture(c.fixture), dir / "cabextract");
        Tree ours = HashTree(dir / "ours");
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours, HashTree(dir / "cabextract"));
        if (c.dated) {
            EXPECT_EQ(FileTimes(dir / "ours"), FileTimes(dir / "cabextract"));
        }
        if (c.bsdtarReads) {
            BsdtarExtract(Fixture(c.fixture), dir / "bsdtar");
            EXPECT_EQ(ours, HashTree(dir / "bsdtar"));
        }
    }
}

// 表 ends in the byte of '\'. cabextract and bsdtar split the stored bytes
// there and write CP932 names, so the names are given here.
TEST(CabExtract, Cp932NamesBecomeUtf8) {
    TempDir dir("cab");
    std::string report = Extract(Fixture("test_read_format_cab_filename_cp932.cab"), dir / "out");
    EXPECT_FALSE(SaysError(report)) << report;
    EXPECT_EQ(HashTree(dir / "out"), (Tree{{"表だよ", "dir"},
                                           {"表だよ/一覧表.txt", Sha256("Hello")},
                                           {"表だよ/漢字.txt", Sha256("kanji")}}));
}

TEST(CabSet, MissingPartIsNamed) {
    struct Alone {
        const char* part;
        const char* missing;
    };
    const Alone cases[] = {
        {"test_read_format_cab_multi.p1.cab", "test_read_format_cab_multi.p2.cab"},
        {"test_read_format_cab_multi.p2.cab", "test_read_format_cab_multi.p1.cab"},
    };
    for (const Alone& c : cases) {
        SCOPED_TRACE(c.part);
        TempDir dir("cab");
        CopyAs(c.part, dir / "in/part.cab");
        std::string report = Extract(dir / "in/part.cab", dir / "out");
        EXPECT_TRUE(SaysError(report)) << report;
        EXPECT_NE(report.find(c.missing), std::string::npos) << report;
        EXPECT_TRUE(HashTree(dir / "out").empty());
    }
}

// The part names come from the cabinet: control characters never reach the report.
TEST(CabSet, MissingPartNameIsCleaned) {
    TempDir dir("cab");
    std::string part = ReadTextFile(FixturePath("cab", "test_read_format_cab_multi.p1.cab"));
    const std::size_t at = part.find("multi.p2");
    ASSERT_NE(at, std::string::npos);
    part.replace(at + 5, 1, "\x1b"); // "multi<ESC>p2"
    WriteTextFile(dir / "in/part.cab", part);
    const std::string report = Extract(dir / "in/part.cab", dir / "out");
    EXPECT_TRUE(report.starts_with("Error: ")) << report;
    EXPECT_NE(report.find("test_read_format_cab_multi_p2.cab"), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

// A set is read from exactly the parts handed over, in the set's order: the
// helper looks no part up by the names the headers give (here the second
// part's name is another file's, which stays unread).
TEST(CabSet, IsReadFromThePartsHandedOverInOrder) {
    TempDir dir("cab");
    CopyAs("test_read_format_cab_multi.p1.cab", dir / "in/first.cab");
    CopyAs("test_read_format_cab_multi.p2.cab", dir / "in/second.cab");
    WriteTextFile(dir / "in/test_read_format_cab_multi.p2.cab", "not a cabinet");
    const auto extractSet = [&](const std::vector<std::string>& parts, const std::string& out) {
        std::string line = "-x";
        for (const std::string& part : parts) {
            line += " " + Quote(dir / ("in/" + part));
        }
        return CallEntry(ArchiverModule::Cab, line + " " + Quote(dir / out + "/"));
    };
    std::string report = extractSet({"first.cab", "second.cab"}, "out");
    EXPECT_FALSE(SaysError(report)) << report;
    CabextractExtract(Fixture("test_read_format_cab_multi.p1.cab"), dir / "cabextract");
    EXPECT_EQ(HashTree(dir / "out"), HashTree(dir / "cabextract"));

    struct Wrong {
        std::vector<std::string> parts;
        const char* says;
    };
    const Wrong cases[] = {
        {{"first.cab"}, "a part of the cabinet set is missing: test_read_format_cab_multi.p2.cab"},
        {{"second.cab", "first.cab"}, "a part of the cabinet set is missing"},
        {{"first.cab", "second.cab", "first.cab"}, "a part that its cabinets do not name"},
    };
    for (const Wrong& c : cases) {
        SCOPED_TRACE(c.parts.size());
        report = extractSet(c.parts, "wrong");
        EXPECT_TRUE(SaysError(report)) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_TRUE(HashTree(dir / "wrong").empty());
    }
}

struct DamagedCase {
    const char* what;
    std::function<void(const std::string& archive)> make;
    std::vector<std::string> absent; // the damaged entries: never left behind
};

TEST(CabDamaged, IsErrorAndLeavesNoDamagedFile) {
    auto flipped = [](const char* fixture, std::size_t fromEnd) {
        return [=](const std::string& archive) {
            std::string content = ReadTextFile(Fixture(fixture));
            content[content.size() - fromEnd] ^= 0x10;
            WriteTextFile(archive, content);
        };
    };
    // The checksum of the first data block (its offset is the first folder's
    // field at byte 36): the data itself is sound.
    auto badChecksum = [](const char* fixture) {
        return [=](const std::string& archive) {
            std::string content = ReadTextFile(Fixture(fixture));
            std::size_t block = 0;
            for (int i = 3; i >= 0; --i) {
                block = (block << 8) | static_cast<unsigned char>(content[36 + i]);
            }
            content[block] ^= 0x01;
            WriteTextFile(archive, content);
        };
    };
    const DamagedCase cases[] = {
        // libarchive 3.6.2 aborts or crashes on the first two and hands out
        // uninitialised bytes for the third.
        {"LZX reading out of bounds",
         [](const std::string& a) { CopyAs("test_read_format_cab_lzx_oob.cab", a); },
         {}},
        {"malformed folder",
         [](const std::string& a) { CopyAs("test_read_format_cab_skip_malformed.cab", a); },
         {}},
        {"LZX with an invalid history",
         [](const std::string& a) { CopyAs("test_read_format_cab_lzx_invalid_history.cab", a); },
         {"x"}},
        {"MSZIP data checksum", flipped("test_read_format_cab_2.cab", 100), {"zero"}},
        {"LZX data checksum", flipped("test_read_format_cab_3.cab", 100), {"zero"}},
        {"stored block checksum", badChecksum("test_read_format_cab_1.cab"), {"dir2/file2"}},
        {"MSZIP block checksum", badChecksum("gcab-mszip.cab"), {"フォルダ/サブ/数字.txt"}},
        {"LZX block checksum", badChecksum("test_read_format_cab_3.cab"), {}},
        {"cut short",
         [](const std::string& a) {
             std::string content = ReadTextFile(Fixture("gcab-mszip.cab"));
             WriteTextFile(a, content.substr(0, content.size() * 2 / 3));
         },
         {"フォルダ/サブ/数字.txt"}},
        {"not a cabinet", [](const std::string& a) { WriteTextFile(a, "MSCF? no.\n"); }, {}},
        {"empty file", [](const std::string& a) { WriteTextFile(a, ""); }, {}},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("cab");
        c.make(dir / "a.cab");
        std::string report = Extract(dir / "a.cab", dir / "out");
        EXPECT_TRUE(SaysError(report)) << report;
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(fs::exists(dir / ("out/" + path))) << path;
        }
    }
}

} // namespace
