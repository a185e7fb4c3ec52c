// LZH archives that readers (lhasa, jlha, bsdtar) would unpack differently
// fail, with the same report on one thread and on eight; archives every
// reader unpacks alike still unpack. The fixtures come from
// crafted_lzh_readers.py. Also: libarchive's path compares the length
// written with the header's, and our decoder reads Huffman tables as liblhasa
// does, compared stream by stream with liblhasa itself.

#include "ArchiveBytes.h"
#include "LzhEntryDecode.h"
#include "LzhLibarchiveDecode.h"
#include "LzhWriter.h"
#include "MacBinary.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <lhasa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <vector>

namespace {

bool WriteCrafted(const std::string& recipe, const std::string& path) {
    return Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_LZH) + " " + recipe + " " +
                 ShellQuote(path)) == 0;
}

std::string ExtractOnThreads(const std::string& archive, const std::string& destination,
                             const char* threads) {
    setenv(unpack_protocol::kThreadsVariable, threads, 1);
    std::string report = ExtractWith(ArchiverModule::Unlha, archive, destination);
    unsetenv(unpack_protocol::kThreadsVariable);
    return report;
}

struct ReadersCase {
    const char* recipe;
    const char* error; // a part of the Error report, or null: unpacked as `files`
    Tree files;
};

std::string As(const std::string& content) {
    return Sha256(content);
}

// What lhasa, jlha and bsdtar make of each is in the comments of the recipes.
const ReadersCase kCases[] = {
    // lhasa and jlha: the folder, data dropped; bsdtar refuses the header.
    {"folder-with-data", "a folder entry holds data", {}},
    // lhasa and jlha: a.txt and b.txt; bsdtar: b.txt only (the first one's data lost).
    {"utf16-name-differs", "stores the name twice", {}},
    // lhasa and bsdtar: b.txt "second"; jlha: b.txt "first".
    {"level1-name-override", "stores the name twice", {}},
    // lhasa and bsdtar: "second"; jlha "first".
    {"name-two-levels", "stored twice with different data", {}},
    // lhasa and bsdtar: CRC error; jlha skips the second copy.
    {"damaged-earlier-copy", "stored twice with different data", {}},
    // lhasa, jlha: a.txt; bsdtar and unzip: the zip's z.txt.
    {"then-zip", "another archive follows", {}},
    {"then-lzh", "another archive follows", {}},
    // lhasa and bsdtar: damaged; jlha: 150 bytes.
    {"lh5-temp-21", "damaged", {}},
    // lhasa: 150 bytes (it reads 14, 16, 17 lengths and goes on); bsdtar: damaged.
    {"lh5-offsets-15", "damaged", {}},
    {"lh6-offsets-17", "damaged", {}},
    {"lh7-offsets-18", "damaged", {}},
    // Every reader alike.
    {"utf16-name-agrees", nullptr, {{"a.txt", As("first\n")}}},
    {"same-twice", nullptr, {{"a.txt", As("same\n")}}},
    {"then-padding", nullptr, {{"a.txt", As("one\n")}}},
    {"then-text", nullptr, {{"a.txt", As("one\n")}}},
    {"file-with-folder-mode", nullptr, {{"d", As("hello\n")}}},
    {"lh5-tables-fit", nullptr, {{"a.txt", As(std::string(150, 'A'))}}},
};

void PrintTo(const ReadersCase& c, std::ostream* out) {
    *out << c.recipe;
}

class LzhReaders : public ::testing::TestWithParam<ReadersCase> {};

TEST_P(LzhReaders, DisagreementFailsAgreementUnpacksOnEveryThreadCount) {
    const ReadersCase& c = GetParam();
    TempDir dir("lzh-readers");
    const std::string archive = dir / "a.lzh";
    ASSERT_TRUE(WriteCrafted(c.recipe, archive));
    const std::string one = ExtractOnThreads(archive, dir / "out1", "1");
    if (c.error != nullptr) {
        EXPECT_TRUE(SaysError(one)) << one;
        EXPECT_NE(one.find(c.error), std::string::npos) << one;
    } else {
        EXPECT_FALSE(SaysError(one)) << one;
        EXPECT_EQ(HashTree(dir / "out1"), c.files);
    }
    const std::string eight = ExtractOnThreads(archive, dir / "out8", "8");
    EXPECT_EQ(eight, one);
    EXPECT_EQ(HashTree(dir / "out8"), HashTree(dir / "out1"));
}

INSTANTIATE_TEST_SUITE_P(Recipes, LzhReaders, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.recipe;
    for (char& ch : name) {
        ch = ch == '-' ? '_' : ch;
    }
    return name;
});

// Records what a decoder hands over.
class RecordingSink : public DecodeSink {
public:
    bool BeginEntry(const EntryInfo& entry) override {
        names.push_back(entry.rawName);
        return entry.kind == EntryKind::File;
    }
    bool WriteData(const void*, std::size_t size) override {
        written += size;
        return true;
    }
    bool EndEntry() override { return true; }
    void Fail(const std::string& message) override { failure = message; }
    bool Failed() const override { return !failure.empty(); }

    std::vector<std::string> names;
    std::uint64_t written = 0;
    std::string failure;
};

// libarchive reads a stored entry to the end of its data and checks the CRC
// of what it read: one byte, where the header declares 3 MB.
TEST(LzhLibarchivePath, DataShorterThanDeclaredFails) {
    TempDir dir("lzh-readers");
    const std::string archive = dir / "a.lzh";
    ASSERT_TRUE(WriteCrafted("short-data", archive));
    RecordingSink sink;
    MacBinarySink mac(sink);
    EXPECT_FALSE(DecodeLzhWithLibarchive(archive, mac));
    EXPECT_NE(sink.failure.find("declares 3000000"), std::string::npos) << sink.failure;
    EXPECT_EQ(sink.written, 1u);
}

// An LZH bit stream, most significant bit first.
class BitWriter {
public:
    void Put(std::uint32_t value, unsigned width) {
        for (unsigned i = width; i > 0; --i) {
            bits_.push_back(((value >> (i - 1)) & 1) != 0);
        }
    }
    // A table length: three bits, 7 and more continued in unary.
    void Length(unsigned value) {
        if (value < 7) {
            Put(value, 3);
            return;
        }
        Put(7, 3);
        for (unsigned i = 7; i < value; ++i) {
            Put(1, 1);
        }
        Put(0, 1);
    }
    std::string Bytes() const {
        std::string out((bits_.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) {
                out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
            }
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

constexpr unsigned kLiterals = 150;

// One block of 150 literals 'A' under a code table of one code, after a
// temp table and an offset table of the given counts and lengths, which the
// block never uses: what a reader makes of it depends only on how many
// lengths it reads from each.
std::string TableStream(unsigned offsetBits, const std::vector<unsigned>& temp,
                        const std::vector<unsigned>& offsets) {
    BitWriter bits;
    bits.Put(kLiterals, 16);
    bits.Put(static_cast<std::uint32_t>(temp.size()), 5);
    if (temp.empty()) {
        bits.Put(0, 5);
    }
    for (std::size_t i = 0; i < temp.size(); ++i) {
        bits.Length(temp[i]);
        if (i == 2) {
            bits.Put(0, 2);
        }
    }
    bits.Put(0, 9);
    bits.Put('A', 9);
    bits.Put(static_cast<std::uint32_t>(offsets.size()), offsetBits);
    if (offsets.empty()) {
        bits.Put(0, offsetBits);
    }
    for (unsigned length : offsets) {
        bits.Length(length);
    }
    return bits.Bytes();
}

struct Decoded {
    bool whole = false;
    std::string bytes;
};

struct MemorySource {
    const std::string& data;
    std::size_t at = 0;
    static size_t Read(void* buffer, size_t size, void* self) {
        auto* source = static_cast<MemorySource*>(self);
        const std::size_t n = std::min(size, source->data.size() - source->at);
        std::memcpy(buffer, source->data.data() + source->at, n);
        source->at += n;
        return n;
    }
};

Decoded WithLiblhasa(const char* method, const std::string& stream, std::uint16_t crc) {
    MemorySource source{stream};
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(const_cast<char*>(method)),
                                          &MemorySource::Read, &source, kLiterals);
    Decoded out;
    std::vector<std::uint8_t> buffer(4096);
    while (std::size_t n = lha_decoder_read(decoder, buffer.data(), buffer.size())) {
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    out.whole = lha_decoder_get_length(decoder) == kLiterals && lha_decoder_get_crc(decoder) == crc;
    lha_decoder_free(decoder);
    return out;
}

Decoded WithOurs(LzhEntryDecoder& decoder, const std::string& method, std::uint64_t offset,
                 std::uint64_t size, std::uint16_t crc) {
    LzhDataEntry entry;
    entry.method = {method[0], method[1], method[2], method[3], method[4]};
    entry.offset = offset;
    entry.compressedLength = size;
    entry.length = kLiterals;
    entry.crc = crc;
    Decoded out;
    std::string reason;
    out.whole = decoder.Decode(
                    entry,
                    [&](const void* data, std::size_t n) {
                        out.bytes.append(static_cast<const char*>(data), n);
                        return true;
                    },
                    reason) == LzhEntryDecoder::Outcome::Whole;
    return out;
}

// Every count of temp and offset lengths each method's fields can hold,
// with a sound table and with random lengths: where ours reads a stream
// whole, liblhasa reads the same bytes whole; and every table of a count
// both liblhasa and libarchive read (at most 19 temp lengths, as many offset
// lengths as the window has bits) is read.
TEST(LzhDecoderTables, ReadAsLiblhasaReadsThem) {
    struct Method {
        const char* name;
        unsigned offsetBits;
        unsigned historyBits;
    };
    struct Stream {
        const Method* method;
        unsigned tempCount;
        unsigned offsetCount;
        bool sound;
        std::uint64_t offset;
        std::string bytes;
    };
    const Method methods[] = {{"-lh5-", 4, 14}, {"-lh6-", 5, 16}, {"-lh7-", 5, 17}};
    std::mt19937 random(32);
    std::vector<Stream> streams;
    std::string all;
    for (const Method& method : methods) {
        for (unsigned tempCount = 0; tempCount < 32; ++tempCount) {
            for (unsigned offsetCount = 0; offsetCount < (1u << method.offsetBits); ++offsetCount) {
                for (bool sound : {true, false}) {
                    // Sound: two codes of one bit. Random: lengths of 0 to 9.
                    auto lengths = [&](unsigned count) {
                        std::vector<unsigned> out(count);
                        for (unsigned i = 0; i < count; ++i) {
                            out[i] = sound ? (i < 2 ? 1 : 0) : random() % 10;
                        }
                        return out;
                    };
                    Stream stream{
                        &method,
                        tempCount,
                        offsetCount,
                        sound,
                        all.size(),
                        TableStream(method.offsetBits, lengths(tempCount), lengths(offsetCount))};
                    all += stream.bytes;
                    streams.push_back(std::move(stream));
                }
            }
        }
    }
    TempDir dir("lzh-tables");
    WriteTextFile(dir / "streams", all);
    ArchiveBytes file(dir / "streams");
    LzhEntryDecoder decoder(file);
    const std::uint16_t crc = LzhCrc16(std::string(kLiterals, 'A'));
    unsigned read = 0;
    std::vector<std::string> wrong;
    for (const Stream& stream : streams) {
        const Decoded ours =
            WithOurs(decoder, stream.method->name, stream.offset, stream.bytes.size(), crc);
        const Decoded theirs = WithLiblhasa(stream.method->name, stream.bytes, crc);
        const bool fits =
            stream.tempCount <= 19 && stream.offsetCount <= stream.method->historyBits;
        read += ours.whole ? 1 : 0;
        if ((ours.whole && (!theirs.whole || ours.bytes != theirs.bytes)) ||
            (stream.sound && fits && !ours.whole)) {
            wrong.push_back(std::string(stream.method->name) + " temp " +
                            std::to_string(stream.tempCount) + " offsets " +
                            std::to_string(stream.offsetCount) +
                            (stream.sound ? " sound" : " random") +
                            (ours.whole ? ": read, liblhasa does not" : ": not read"));
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " streams, the first: " << wrong.front();
    EXPECT_GT(read, 100u);
}

} // namespace
