// Zip entries read from an archive held whole in memory, mapped and read
// from the file give the same data, outcomes and reasons, sound or damaged;
// deflate streams shaped by hand, whose stored blocks pass as they lie, come
// out as their source through each, or fail for the same reason; an archive
// cut after it was opened still reads as ending early.

#include "ArchiveBytes.h"
#include "CraftedArchives.h"
#include "TempDir.h"
#include "ZipAgreement.h"
#include "ZipCentralDirectory.h"
#include "ZipEntryData.h"
#include "ZipWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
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
            [&](const iovec* pieces, std::size_t count) {
                for (std::size_t i = 0; i < count; ++i) {
                    result.data.append(static_cast<const char*>(pieces[i].iov_base),
                                       pieces[i].iov_len);
                }
                return true;
            },
            result.reason);
        results.push_back(std::move(result));
    }
    return results;
}

// 17 MiB: large enough to be written behind its decoding, on a thread of its own.
std::string Huge() {
    std::string huge;
    for (int line = 0; huge.size() < (17u << 20); ++line) {
        huge += "line " + std::to_string(line) + " of a file written behind its decoding\n";
    }
    return huge;
}

// Stored and deflated entries, one larger than a read block, one written behind.
std::vector<ZipItem> Items() {
    std::string large;
    for (int line = 0; line < 40000; ++line) {
        large += "line " + std::to_string(line) + " of a file larger than one read\n";
    }
    return {{"a.txt", ZipItem::Kind::File, "first\n"},
            {"folder/", ZipItem::Kind::Folder, ""},
            {"folder/large.txt", ZipItem::Kind::File, large},
            {"folder/huge.txt", ZipItem::Kind::File, Huge()},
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
        const char* flip; // the entry a byte of whose data is flipped, if any
    };
    const Case cases[] = {
        {"deflated.zip", ZipData::Deflated, nullptr},
        {"stored.zip", ZipData::Stored, nullptr},
        {"flipped-deflated.zip", ZipData::Deflated, "folder/large.txt"},
        {"flipped-stored.zip", ZipData::Stored, "folder/large.txt"},
        {"flipped-huge-deflated.zip", ZipData::Deflated, "folder/huge.txt"},
        {"flipped-huge-stored.zip", ZipData::Stored, "folder/huge.txt"},
    };
    const std::vector<ZipItem> items = Items();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = dir / c.name;
        WriteZip(archive, items, ZipNames::Raw, c.data);
        if (c.flip != nullptr) {
            FlipDataOf(archive, c.flip);
        }
        ArchiveBytes fromFile(archive);
        ArchiveBytes inMemory(archive);
        ArchiveBytes mapped(archive);
        fromFile.ReadWholeIfSmall(0);
        inMemory.ReadWholeIfSmall();
        mapped.MapIfFits();
        ASSERT_FALSE(fromFile.InMemory());
        ASSERT_TRUE(inMemory.InMemory());
        ASSERT_FALSE(inMemory.Mapped());
        ASSERT_TRUE(mapped.Mapped());
        std::vector<ZipDataEntry> entries;
        ZipLayout layout;
        ASSERT_TRUE(ReadZipCentralDirectory(inMemory, entries, layout));
        std::string reason;
        EXPECT_TRUE(ZipReadersAgree(inMemory, entries, layout, reason)) << reason;
        const auto expected = DecodeAll(fromFile, entries);
        EXPECT_EQ(DecodeAll(inMemory, entries), expected);
        EXPECT_EQ(DecodeAll(mapped, entries), expected);
        // And through the copies the decoding threads take.
        EXPECT_EQ(DecodeAll(inMemory.ForAnotherThread(), entries), expected);
        EXPECT_EQ(DecodeAll(fromFile.ForAnotherThread(), entries), expected);
        EXPECT_EQ(DecodeAll(mapped.ForAnotherThread(), entries), expected);
        EXPECT_EQ(AnyDamaged(expected, ""), c.flip != nullptr);
        if (c.flip == nullptr) {
            ASSERT_EQ(expected.size(), items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(expected[i].data, items[i].content) << items[i].name;
            }
        }
    }
}

// A writer that says stop halfway through an entry written behind stops its
// decoding there, whether the data is read from the file or where it lies in
// a mapping.
TEST(ZipArchiveBytes, AWriterThatStopsStopsAnEntryWrittenBehind) {
    TempDir dir("bytes");
    for (const ZipData data : {ZipData::Deflated, ZipData::Stored}) {
        for (const bool map : {false, true}) {
            SCOPED_TRACE(map ? "mapped" : "from the file");
            const std::string archive = dir / "huge.zip";
            WriteZip(archive, {{"huge.txt", ZipItem::Kind::File, Huge()}}, ZipNames::Raw, data);
            ArchiveBytes fromFile(archive);
            if (map) {
                fromFile.MapIfFits();
                ASSERT_TRUE(fromFile.Mapped());
            }
            std::vector<ZipDataEntry> entries;
            ASSERT_TRUE(ReadZipCentralDirectory(fromFile, entries));
            ASSERT_EQ(entries.size(), 1u);
            std::size_t written = 0;
            std::string reason;
            ZipEntryData reader(fromFile);
            EXPECT_EQ(reader.Decode(
                          entries[0],
                          [&](const iovec* pieces, std::size_t count) {
                              for (std::size_t i = 0; i < count; ++i) {
                                  written += pieces[i].iov_len;
                              }
                              return written < (8u << 20);
                          },
                          reason),
                      ZipEntryData::Outcome::Stopped);
            EXPECT_GE(written, 8u << 20);
            EXPECT_LT(written, 10u << 20) << "it wrote on after the stop";
        }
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

// The archives crafted_archives.py shapes by hand: deflate streams that begin
// with stored blocks, sound or damaged, each entry's data written beside.
TEST(ZipArchiveBytes, StoredBlocksPassAsTheyLie) {
    using Outcome = ZipEntryData::Outcome;
    struct Expected {
        Outcome outcome;
        const char* reason;
    };
    const std::map<std::string, Expected> cases = {
        // An empty block among them and as the last; a header and a block
        // straddling the ends of read blocks.
        {"stored-blocks.bin", {Outcome::Whole, ""}},
        // Then blocks whose copies reach back into the stored bytes: the last
        // 32 KiB of them, all of them when they are fewer, and 32 KiB back.
        {"stored-then-coded.bin", {Outcome::Whole, ""}},
        {"short-stored-then-coded.bin", {Outcome::Whole, ""}},
        {"stored-then-far-copy.bin", {Outcome::Whole, ""}},
        // 17 MiB, written behind its decoding.
        {"large-stored-then-coded.bin", {Outcome::Whole, ""}},
        {"zeros.bin", {Outcome::Whole, ""}},
        {"bad-complement.bin", {Outcome::Damaged, "the compressed data is damaged."}},
        {"cut-inside-block.bin", {Outcome::Damaged, "the compressed data ends too early."}},
        {"longer-than-declared.bin",
         {Outcome::Damaged, "the data does not have the size the archive gives."}},
    };
    TempDir dir("bytes");
    std::size_t checked = 0;
    for (const char* recipe : {"deflate-streams", "deflate-streams-large"}) {
        SCOPED_TRACE(recipe);
        const std::string archive = dir / (std::string(recipe) + ".zip");
        ASSERT_TRUE(WriteCraftedArchive(recipe, archive));
        ArchiveBytes fromFile(archive);
        ArchiveBytes inMemory(archive);
        ArchiveBytes mapped(archive);
        // The large one too, past the size the helper holds whole.
        inMemory.ReadWholeIfSmall(128u << 20);
        mapped.MapIfFits();
        ASSERT_TRUE(inMemory.InMemory());
        ASSERT_TRUE(mapped.Mapped());
        std::vector<ZipDataEntry> entries;
        ASSERT_TRUE(ReadZipCentralDirectory(fromFile, entries));
        for (const ArchiveBytes* bytes : {&fromFile, &inMemory, &mapped}) {
            SCOPED_TRACE(bytes->Mapped() ? "mapped" : bytes->InMemory() ? "in memory" : "file");
            for (const EntryResult& result : DecodeAll(*bytes, entries)) {
                SCOPED_TRACE(result.name);
                const auto expected = cases.find(result.name);
                ASSERT_NE(expected, cases.end());
                EXPECT_EQ(result.outcome, expected->second.outcome);
                EXPECT_EQ(result.reason, expected->second.reason);
                // Byte for byte the source; a damaged entry's, as far as it went.
                const std::string source = ReadTextFile(archive + ".expected/" + result.name);
                if (result.outcome == Outcome::Whole) {
                    EXPECT_TRUE(result.data == source);
                } else {
                    EXPECT_TRUE(source.starts_with(result.data));
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 3 * 13u);
}

} // namespace
