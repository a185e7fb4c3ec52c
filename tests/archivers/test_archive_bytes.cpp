// Zip entries read from an archive held whole in memory and read from the
// file give the same data, outcomes and reasons, sound or damaged; an archive
// cut after it was opened still reads as ending early.

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "ZipCentralDirectory.h"
#include "ZipEntryData.h"
#include "ZipWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct EntryResult {
    std::string name;
    ZipEntryData::Outcome outcome;
    std::string reason;
    std::string data;

    bool operator==(const EntryResult&) const = default;
};

// Every entry of the archive decoded through archive, in directory order.
std::vector<EntryResult> DecodeAll(const ArchiveBytes& archive,
                                   const std::vector<ZipDataEntry>& entries) {
    ZipEntryData reader(archive);
    std::vector<EntryResult> results;
    for (const ZipDataEntry& entry : entries) {
        EntryResult result{entry.name, {}, {}, {}};
        result.outcome = reader.Decode(
            entry,
            [&](const void* data, std::size_t size) {
                result.data.append(static_cast<const char*>(data), size);
                return true;
            },
            result.reason);
        results.push_back(std::move(result));
    }
    return results;
}

// Stored and deflated entries, one larger than a read block.
std::vector<ZipItem> Items() {
    std::string large;
    for (int line = 0; line < 40000; ++line) {
        large += "line " + std::to_string(line) + " of a file larger than one read\n";
    }
    return {{"a.txt", ZipItem::Kind::File, "first\n"},
            {"folder/", ZipItem::Kind::Folder, ""},
            {"folder/large.txt", ZipItem::Kind::File, large},
            {"folder/empty.txt", ZipItem::Kind::File, ""},
            {"last.txt", ZipItem::Kind::File, "last\n"}};
}

// Flips a byte in the middle of the data of the entry named name.
void FlipDataOf(const std::string& archive, const std::string& name) {
    std::vector<ZipDataEntry> entries;
    ASSERT_TRUE(ReadZipCentralDirectory(ArchiveBytes(archive), entries));
    for (const ZipDataEntry& entry : entries) {
        std::uint64_t offset = 0;
        if (entry.name == name && ZipDataOffset(ArchiveBytes(archive), entry, offset)) {
            std::string bytes = ReadTextFile(archive);
            bytes[offset + entry.compressedSize / 2] ^= 0x55;
            WriteTextFile(archive, bytes);
            return;
        }
    }
    FAIL() << name << " not found";
}

bool AnyDamaged(const std::vector<EntryResult>& results, const std::string& reason) {
    for (const EntryResult& result : results) {
        if (result.outcome == ZipEntryData::Outcome::Damaged &&
            result.reason.find(reason) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ZipArchiveBytes, MemoryAndFileReadAlike) {
    TempDir dir("bytes");
    struct Case {
        const char* name;
        ZipData data;
        bool flip; // a byte of the large entry's data
    };
    const Case cases[] = {
        {"deflated.zip", ZipData::Deflated, false},
        {"stored.zip", ZipData::Stored, false},
        {"flipped-deflated.zip", ZipData::Deflated, true},
        {"flipped-stored.zip", ZipData::Stored, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = dir / c.name;
        WriteZip(archive, Items(), ZipNames::Raw, c.data);
        if (c.flip) {
            FlipDataOf(archive, "folder/large.txt");
        }
        ArchiveBytes fromFile(archive);
        ArchiveBytes inMemory(archive);
        fromFile.ReadWholeIfSmall(0);
        inMemory.ReadWholeIfSmall();
        ASSERT_FALSE(fromFile.InMemory());
        ASSERT_TRUE(inMemory.InMemory());
        std::vector<ZipDataEntry> entries;
        ASSERT_TRUE(ReadZipCentralDirectory(inMemory, entries));
        std::string reason;
        EXPECT_TRUE(ZipLocalHeadersAgree(inMemory, entries, reason)) << reason;
        const auto expected = DecodeAll(fromFile, entries);
        EXPECT_EQ(DecodeAll(inMemory, entries), expected);
        // And through the copies the decoding threads take.
        EXPECT_EQ(DecodeAll(inMemory.ForAnotherThread(), entries), expected);
        EXPECT_EQ(DecodeAll(fromFile.ForAnotherThread(), entries), expected);
        EXPECT_EQ(AnyDamaged(expected, ""), c.flip);
    }
}

// The file shrinks between its directory being read and its data: it is read
// from the file then, and the entries past the cut end early.
TEST(ZipArchiveBytes, ArchiveCutAfterOpeningEndsEarly) {
    TempDir dir("bytes");
    const std::string archive = dir / "cut.zip";
    WriteZip(archive, Items(), ZipNames::Raw, ZipData::Stored);
    ArchiveBytes bytes(archive);
    std::vector<ZipDataEntry> entries;
    ASSERT_TRUE(ReadZipCentralDirectory(bytes, entries));
    fs::resize_file(archive, fs::file_size(archive) / 2);
    bytes.ReadWholeIfSmall();
    EXPECT_FALSE(bytes.InMemory());
    const auto results = DecodeAll(bytes, entries);
    EXPECT_EQ(results.front().outcome, ZipEntryData::Outcome::Whole);
    EXPECT_TRUE(AnyDamaged(results, "ends inside its data"));
    EXPECT_TRUE(AnyDamaged(results, "local header is missing"));
}

} // namespace
