// Reports always fit the caller's buffer: NUL-terminated, cut on a character
// boundary, never written past the size given.

#include "EntryName.h"
#include "ModuleCall.h"
#include "ReportBuffer.h"
#include "TempDir.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportBuffer, FitsAndCutsOnCharacterBoundary) {
    struct Case {
        std::string report;
        std::uint32_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 10, "abc"}, {"abc", 4, "abc"},   {"abcd", 4, "abc"}, {"abc", 1, ""},
        {"ab日", 4, "ab"}, // "日" is 3 bytes; 3 would fit only its first byte
        {"ab日", 5, "ab"},  {"ab日", 6, "ab日"}, {"é", 2, ""},       {"𝄞x", 5, "𝄞"},
    };
    for (const Case& c : cases) {
        std::string buffer(c.size + 8, '#');
        FitReport(c.report, buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.report << " in " << c.size;
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "written past the end";
    }
    char untouched = '#';
    FitReport("abc", &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

// A failure report names the entry; cut inside its name, the text stays valid
// UTF-8 and nothing is written past the size given.
TEST(ReportBuffer, EntryCutsInsideNameAndWritesNoMoreThanSize) {
    TempDir dir("report");
    std::string archive = dir / "bad.zip";
    WriteZip(archive, {{"日本語.txt", ZipItem::Kind::File, "CONTENT to be damaged"}},
             ZipNames::Flagged, ZipData::Stored);
    FlipByteAt(archive, "CONTENT");
    std::string command = "x -hide " + Quote(archive) + " -o" + Quote(dir / "out/");
    std::string full = CallEntry(ArchiverModule::SevenZip, command);
    ASSERT_TRUE(full.starts_with("Error: 日本語.txt: ")) << full;

    std::vector<std::uint32_t> sizes{0, 1};
    for (std::uint32_t size = 8; size <= 18; ++size) {
        sizes.push_back(size); // every cut through "日本語"
    }
    for (std::uint32_t size : sizes) {
        std::string buffer(size + 16, '#');
        CallModuleRaw(ModulePath("7-zip32.dll"), "SevenZip", command, buffer.data(), size);
        EXPECT_EQ(buffer.substr(size), std::string(16, '#')) << "written past " << size;
        if (size == 0) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        std::string got = buffer.c_str();
        EXPECT_TRUE(full.starts_with(got)) << size;
        EXPECT_TRUE(IsValidUtf8(got)) << size;
        EXPECT_GE(got.size() + 3, static_cast<std::size_t>(size)) << size;
    }
}

} // namespace
