// Archives made by MacLHA store each file behind a MacBinary header: both LZH
// decoders (libarchive for a bare archive, liblhasa for one behind a script)
// write the data fork alone, as lhasa does, and still check the CRC over all
// the data the archive stores. Entries that only look alike are written whole.

#include "MacBinary.h"
#include "ModuleCall.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char* const kLevel1 = "lhasa-maclha-l1_lh5.lzh";    // gpl-2, lh5
const char* const kLevel2 = "lhasa-maclha-l2_subdir.lzh"; // subdir/subdir2/hello.txt, lh0

std::string Fixture(const std::string& name) {
    return ReadTextFile(FixturePath("lzh", name));
}

// The same archive read by each decoder: bare or behind an "MZ" program it
// goes to libarchive, behind a script to liblhasa, which finds it there.
struct Wrapping {
    const char* name;
    std::string prefix;
};
const Wrapping kWrappings[] = {{"libarchive", ""},
                               {"libarchive-sfx", "MZ" + std::string(3000, '\0')},
                               {"liblhasa", "#!/bin/sh\nexit 0\n"}};

std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::Unlha, archive, destination);
}

TEST(LzhMacLha, MacBinaryHeaderIsRemovedAsLhasaDoes) {
    struct Case {
        const char* fixture;
        const char* file;
        std::uintmax_t size;
    };
    const Case cases[] = {{kLevel1, "gpl-2", 18092}, {kLevel2, "subdir/subdir2/hello.txt", 11}};
    for (const Case& c : cases) {
        TempDir dir("maclha");
        fs::create_directories(dir / "lhasa");
        Shell("cd " + ShellQuote(dir / "lhasa") + " && lhasa xq " +
              ShellQuote(FixturePath("lzh", c.fixture)) + " >/dev/null 2>&1");
        ASSERT_EQ(fs::file_size(dir / "lhasa/" + c.file), c.size);
        for (const Wrapping& w : kWrappings) {
            SCOPED_TRACE(std::string(c.fixture) + " through " + w.name);
            const std::string out = dir / w.name;
            WriteTextFile(dir / "a.lzh", w.prefix + Fixture(c.fixture));
            std::string report = Extract(dir / "a.lzh", out);
            ASSERT_FALSE(SaysError(report)) << report;
            EXPECT_EQ(fs::file_size(out + "/" + c.file), c.size);
            EXPECT_EQ(HashTree(out), HashTree(dir / "lhasa"));
            EXPECT_NE(report.find(std::to_string(c.size) + " bytes"), std::string::npos) << report;
        }
    }
}

// The last stored byte is padding after the data fork: never written, still
// covered by the CRC.
TEST(LzhMacLha, DamageInTheRemovedPartIsStillACrcError) {
    std::string archive = Fixture(kLevel2);
    ASSERT_EQ(archive.size(), 318u); // 61 header, 256 data, the end marker
    archive[316] ^= 0x01;
    for (const Wrapping& w : kWrappings) {
        SCOPED_TRACE(w.name);
        TempDir dir("maclha");
        WriteTextFile(dir / "a.lzh", w.prefix + archive);
        std::string report = Extract(dir / "a.lzh", dir / "out");
        EXPECT_TRUE(SaysError(report)) << report;
        EXPECT_NE(report.find("CRC"), std::string::npos) << report;
        EXPECT_FALSE(fs::exists(dir / "out/subdir/subdir2/hello.txt"));
    }
}

// The same entry marked as written on Unix ('U', header checksum mended) is
// written whole, MacBinary header and padding included.
TEST(LzhMacLha, OnlyMacLhaEntriesLoseTheirHeader) {
    std::string archive = Fixture(kLevel1);
    const std::size_t osId = 24 + static_cast<unsigned char>(archive[21]);
    ASSERT_EQ(archive[osId], 'm');
    archive[osId] = 'U';
    archive[1] = static_cast<char>(archive[1] + ('U' - 'm'));
    for (const Wrapping& w : kWrappings) {
        SCOPED_TRACE(w.name);
        TempDir dir("maclha");
        WriteTextFile(dir / "a.lzh", w.prefix + archive);
        std::string report = Extract(dir / "a.lzh", dir / "out");
        ASSERT_FALSE(SaysError(report)) << report;
        EXPECT_EQ(fs::file_size(dir / "out/gpl-2"), 18304u);
    }
}

// The header is recognised only when every field agrees with the LZH entry.
TEST(LzhMacLha, HeaderMustAgreeWithTheEntry) {
    const std::string stored = Fixture(kLevel2).substr(61, kMacBinaryHeaderSize);
    std::array<std::uint8_t, kMacBinaryHeaderSize> original{};
    std::copy(stored.begin(), stored.end(), original.begin());
    const MacLhaEntry entry{"hello.txt", 256, 0x4f9054fa}; // the LZH header's values
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::optional<std::uint64_t> kept;
    };
    const Case cases[] = {
        {"as stored", 0, 0x00, 11},
        {"old version byte set", 0x00, 0x01, std::nullopt},
        {"another name", 0x02, 'j', std::nullopt},
        {"bytes after the name", 0x0c, 'x', std::nullopt},
        {"zero byte 74 set", 0x4a, 0x01, std::nullopt},
        {"zero byte 82 set", 0x52, 0x01, std::nullopt},
        {"forks longer than the entry", 0x55, 0x01, std::nullopt},
        {"a comment length", 0x64, 0x01, std::nullopt},
        {"a MacBinary II field", 0x7a, 0x01, std::nullopt},
        {"modified a day away", 0x60, 0x10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = original;
        header[c.at] = c.value;
        EXPECT_EQ(MacBinaryContentLength(header, entry), c.kept);
    }
    // No data fork: the resource fork is kept.
    auto resourceOnly = original;
    std::swap(resourceOnly[0x56], resourceOnly[0x5a]);
    EXPECT_EQ(MacBinaryContentLength(resourceOnly, entry), 11u);
    MacLhaEntry elsewhere = entry;
    elsewhere.fileName = "hello.txt.bin";
    EXPECT_EQ(MacBinaryContentLength(original, elsewhere), std::nullopt);
}

} // namespace
