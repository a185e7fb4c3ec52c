// The libraries cross-built by scripts/windows/deps.sh, run where the
// Windows programs run: each decodes real archives and agrees with what made
// them, and each is the version its headers describe.
#include <archive.h>
#include <archive_entry.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <lhasa.h>
#include <mspack.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;

// The build has to define AUTOUNPACK_TEST_DATA as the folder that holds the fixtures.
std::string dataPath(const std::string& relative) {
    return std::string(AUTOUNPACK_TEST_DATA) + "/" + relative;
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode matters on Windows, where text mode would turn "\r\n" into "\n" and spoil a byte
    // comparison. A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines first, first + step, ... up to last, as seq(1) prints them.
std::string seq(int first, int step, int last) {
    std::string text;
    // The last number need not be reached: seq(1, 4, 24000) ends with 23997. The step must be
    // positive, or the loop would not come to its end.
    for (int n = first; n <= last; n += step) {
        text += std::to_string(n) + "\n";
    }
    return text;
}

std::string repeatLine(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += line + "\n";
    }
    return text;
}

// Hands each line to change without its line feed and puts the line feed back afterwards. Text
// after the last line feed is dropped, so the input has to end with one, as seq's does.
std::string mapLines(const std::string& text, std::string (*change)(std::string)) {
    std::string out, line;
    for (char c : text) {
        if (c == '\n') {
            out += change(line) + "\n";
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

// Maps 0 to 9 onto a to j, so "106" becomes "bag".
std::string digitsToLetters(std::string line) {
    std::transform(line.begin(), line.end(), line.begin(),
                   [](char c) { return c >= '0' && c <= '9' ? char('a' + (c - '0')) : c; });
    return line;
}

// Zeros at the end move to the front and stay: "100" becomes "001".
std::string reversed(std::string line) {
    std::reverse(line.begin(), line.end());
    return line;
}

// Lets names stored with backslashes match the expected names, which are written with forward
// slashes.
std::string slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// --- libarchive ---------------------------------------------------------------

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

std::string utf8(const wchar_t* wide) {
    // A length of -1 makes the call count the terminating NUL, so size is one more than the text
    // needs. On failure it is 0 and the result stays empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size - 1 : 0), '\0');
    // Writes size bytes, the last being the NUL, which falls on the string's own terminator.
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Every entry by its name: a file's data, or "<dir>" for a folder. Under
// msvcrt's C locale the narrow and the UTF-8 name of a non-ASCII entry are
// NULL; only the wide one is always there.
Files readWithLibarchive(const std::string& path) {
    ArchiveReader reader(archive_read_new());
    // All formats and filters are enabled, so the same reader serves the zip and cabinet fixtures
    // alike.
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), path.c_str(), 16384), ARCHIVE_OK)
        << archive_error_string(reader.get());
    Files files;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const wchar_t* wide = archive_entry_pathname_w(entry);
        EXPECT_NE(wide, nullptr);
        if (wide == nullptr) {
            // The next header call skips this entry's unread data, so the remaining entries are
            // still read.
            continue;
        }
        const std::string name = utf8(wide);
        std::string data;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            data = "<dir>";
        } else {
            char buffer[8192];
            la_ssize_t got;
            while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) {
                data.append(buffer, size_t(got));
            }
            // The loop ends on 0 at the end of the data but also on a negative error code; this
            // tells the two apart.
            EXPECT_EQ(got, 0) << name << ": " << archive_error_string(reader.get());
        }
        files[slashes(name)] = data;
    }
    // Any status but ARCHIVE_OK ends the loop, a mere warning included, so an archive that wasn't
    // read to its end fails here.
    EXPECT_EQ(status, ARCHIVE_EOF) << archive_error_string(reader.get());
    return files;
}

// The names are part of the comparison: folders keep their closing slash, and the empty archive
// has to open and end at once without an entry.
TEST(CrossBuiltLibarchive, ListsAndReadsZips) {
    const struct {
        const char* archive;
        Files expected;
    } cases[] = {
        {"zip/nested.zip",
         {{"readme.txt", "read me\n"},
          {"top/", "<dir>"},
          {"top/a.txt", repeatLine("alpha", 50)},
          {"top/empty/", "<dir>"},
          {"top/mid/", "<dir>"},
          {"top/mid/b.txt", seq(1, 1, 2000)},
          {"top/mid/deep/", "<dir>"},
          {"top/mid/deep/c.txt", "deep\n"}}},
        // Names flagged UTF-8, outside the C locale's code page.
        {"zip/japanese-utf8.zip",
         {{"日本語フォルダ/", "<dir>"},
          {"日本語フォルダ/ファイル.txt", "こんにちは\n"},
          {"表.txt", "table\n"}}},
        {"zip/empty.zip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(readWithLibarchive(dataPath(c.archive)), c.expected);
    }
}

// --- liblhasa -----------------------------------------------------------------

// Every file's data, sorted (the names are CP932), and each one's method.
std::vector<std::string> readWithLhasa(const std::string& path, std::vector<std::string>& methods) {
    std::vector<std::string> contents;
    LHAInputStream* stream = lha_input_stream_from(const_cast<char*>(path.c_str()));
    EXPECT_NE(stream, nullptr) << path;
    if (stream == nullptr) {
        return contents;
    }
    // Declared before the reader so that it is destroyed after it: the reader draws on the stream
    // until it is freed.
    std::unique_ptr<LHAInputStream, void (*)(LHAInputStream*)> streamOwner(stream,
                                                                           lha_input_stream_free);
    std::unique_ptr<LHAReader, void (*)(LHAReader*)> reader(lha_reader_new(stream),
                                                            lha_reader_free);
    while (LHAFileHeader* header = lha_reader_next_file(reader.get())) {
        // Folder entries carry a method of their own and no data, so they count in neither list.
        if (std::string(header->compress_method) == LHA_COMPRESS_TYPE_DIR) {
            continue;
        }
        methods.push_back(header->compress_method);
        std::string data;
        char buffer[8192];
        size_t got;
        while ((got = lha_reader_read(reader.get(), buffer, sizeof buffer)) > 0) {
            data.append(buffer, got);
        }
        // lha_reader_read returns an unsigned count and can't report an error as a negative one.
        // Comparing with the length in the header is what reveals data cut short.
        EXPECT_EQ(data.size(), header->length) << header->filename;
        contents.push_back(data);
    }
    // The order in the archive is lost here on purpose, so callers have to sort what they compare
    // with.
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(CrossBuiltLhasa, DecodesEveryMethodOfTheFixtures) {
    // Each holds the same tree: 表/a.txt and 表/ソース/数字.txt.
    const struct {
        const char* archive;
        const char* method;
    } cases[] = {
        {"lzh/jlha-lh5-level0.lzh", "-lh5-"},    {"lzh/jlha-lh6-level1.lzh", "-lh6-"},
        {"lzh/jlha-lh7-level2.lzh", "-lh7-"},    {"lzh/jlhalib-lh1-level0.lzh", "-lh1-"},
        {"lzh/jlhalib-lh4-level1.lzh", "-lh4-"}, {"lzh/jlhalib-lzs-level2.lzh", "-lzs-"},
        {"lzh/jlhalib-lz5-level0.lzh", "-lz5-"},
    };
    std::vector<std::string> expected{"hi\n", seq(1, 1, 1000)};
    std::sort(expected.begin(), expected.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        std::vector<std::string> methods;
        EXPECT_EQ(readWithLhasa(dataPath(c.archive), methods), expected);
        // 表/a.txt is too small to compress, and stored.
        std::sort(methods.begin(), methods.end());
        // "-lh0-" sorts before each method in the table, so the literal pair is already in sorted
        // order.
        EXPECT_EQ(methods, (std::vector<std::string>{"-lh0-", c.method}));
    }
}

// --- libmspack ----------------------------------------------------------------

struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::random_device random;
        // The random number keeps runs that overlap from sharing a folder.
        path = std::filesystem::temp_directory_path() /
               ("autounpack-windows-test-" + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        // With an error code remove_all doesn't throw on failure, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Every file of a cabinet by its name, extracted to disk and read back.
Files extractWithMspack(const std::string& path) {
    Files files;
    // Null selects libmspack's own file and memory routines.
    std::unique_ptr<mscab_decompressor, void (*)(mscab_decompressor*)> cabd(
        mspack_create_cab_decompressor(nullptr), mspack_destroy_cab_decompressor);
    EXPECT_NE(cabd, nullptr);
    if (cabd == nullptr) {
        return files;
    }
    mscabd_cabinet* cabinet = cabd->open(cabd.get(), const_cast<char*>(path.c_str()));
    EXPECT_NE(cabinet, nullptr) << path << ": error " << cabd->last_error(cabd.get());
    if (cabinet == nullptr) {
        return files;
    }
    ScratchFolder scratch;
    int index = 0;
    for (mscabd_file* file = cabinet->files; file != nullptr; file = file->next) {
        // Extracts to 0, 1, 2 and so on, so that folders or non-ASCII letters in a cabinet's names
        // don't matter on disk. The real name serves only as the key.
        const std::string out = (scratch.path / std::to_string(index++)).string();
        EXPECT_EQ(cabd->extract(cabd.get(), file, const_cast<char*>(out.c_str())), MSPACK_ERR_OK)
            << file->filename;
        files[slashes(file->filename)] = readFile(out);
    }
    // The file list belongs to the cabinet, so this must come after the loop, and before the
    // decompressor is destroyed.
    cabd->close(cabd.get(), cabinet);
    return files;
}

TEST(CrossBuiltMspack, ExtractsMszipCabinets) {
    const struct {
        const char* archive;
        Files expected;
    } cases[] = {
        {"cab/gcab-mszip.cab",
         {{"top.txt", "x"},
          {"plain/a.txt", "hello\n"},
          {"フォルダ/サブ/数字.txt", seq(1, 1, 1000)}}},
        // Three folders of several blocks each.
        {"cab/folders-mszip.cab",
         {{"a.txt", seq(1, 4, 24000)},
          {"b.txt", repeatLine("first folder, second file", 3000)},
          {"docs/c.txt", "small\n"},
          {"docs/d.txt", mapLines(seq(1, 5, 30000), digitsToLetters)},
          {"e.txt", repeatLine("repeat line", 4000)},
          {"f.txt", mapLines(seq(100, 3, 15000), reversed)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(extractWithMspack(dataPath(c.archive)), c.expected);
    }
}

// LZX has no known plain text beside it: libmspack and libarchive, two
// independent decoders, must agree byte for byte.
TEST(CrossBuiltMspack, AgreesWithLibarchiveOnLzxCabinets) {
    for (const char* archive : {"cab/test_read_format_cab_3.cab", "cab/test_fuzz.cab",
                                "cab/test_read_format_cab_lzx_e8.cab"}) {
        SCOPED_TRACE(archive);
        Files byLibarchive;
        for (const auto& [name, data] : readWithLibarchive(dataPath(archive))) {
            // extractWithMspack returns files only, so folder entries have to go before the two
            // maps can be equal.
            if (data != "<dir>") {
                byLibarchive[name] = data;
            }
        }
        const Files byMspack = extractWithMspack(dataPath(archive));
        // Without this, two decoders that both found nothing would count as agreeing.
        EXPECT_FALSE(byMspack.empty());
        EXPECT_EQ(byMspack, byLibarchive);
    }
}

// --- ISA-L ----------------------------------------------------------------------

std::string deflateWithZlib(const std::string& data, int level, int windowBits) {
    // Zeroed members make zlib use its default allocator.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for this stream's settings, so a single call with Z_FINISH
    // can complete; anything but Z_STREAM_END would mean that the buffer was too small.
    std::string out(deflateBound(&stream, uLong(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(CrossBuiltIsal, InflatesWhatZlibDeflated) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated. Noise hardly
    // compresses, unlike the number lines.
    std::mt19937 random(35);
    std::string noise(300000, '\0');
    for (char& c : noise) {
        c = char(random());
    }
    const struct {
        const char* what;
        std::string data;
    } inputs[] = {
        {"nothing", ""},
        {"text", seq(1, 1, 200000)},
        {"noise", noise},
    };
    // Pairs zlib's window bits with ISA-L's flag for the same wrapping: negative means raw
    // deflate, 15 the zlib header, and 15 + 16 = 31 gzip. A mismatched pair would make the decoder
    // misread the header.
    const struct {
        const char* format;
        int windowBits;
        uint16_t crcFlag;
    } formats[] = {
        {"raw", -15, ISAL_DEFLATE},
        {"zlib", 15, ISAL_ZLIB},
        {"gzip", 31, ISAL_GZIP},
    };
    for (const auto& input : inputs) {
        for (const auto& format : formats) {
            for (int level : {1, 9}) {
                SCOPED_TRACE(std::string(input.what) + ", " + format.format + ", level " +
                             std::to_string(level));
                std::string packed = deflateWithZlib(input.data, level, format.windowBits);
                inflate_state state;
                isal_inflate_init(&state);
                // Set after the init call, which resets the flag to raw deflate.
                state.crc_flag = format.crcFlag;
                state.next_in = reinterpret_cast<uint8_t*>(packed.data());
                state.avail_in = uint32_t(packed.size());
                // The spare byte gives the empty input a real buffer, and lets output that is one
                // byte too long show up in total_out.
                std::string out(input.data.size() + 1, '\0');
                state.next_out = reinterpret_cast<uint8_t*>(out.data());
                state.avail_out = uint32_t(out.size());
                ASSERT_EQ(isal_inflate(&state), ISAL_DECOMP_OK);
                // ISAL_DECOMP_OK alone can also mean that the input ran out early; the finished
                // state shows that the whole stream was decoded.
                EXPECT_EQ(state.block_state, ISAL_BLOCK_FINISH);
                out.resize(state.total_out);
                // Compared as a bool because EXPECT_EQ would print both strings on failure, and
                // the text input is over a million bytes long.
                EXPECT_TRUE(out == input.data);
                // The assembled CRC agrees with zlib's.
                const auto* bytes = reinterpret_cast<const unsigned char*>(input.data.data());
                EXPECT_EQ(crc32_gzip_refl(0, bytes, input.data.size()),
                          crc32(0, bytes, uInt(input.data.size())));
            }
        }
    }
}

// Damaged data is an error, never a success with wrong bytes.
TEST(CrossBuiltIsal, RefusesACorruptChecksum) {
    const std::string data = seq(1, 1, 5000);
    std::string packed = deflateWithZlib(data, 6, 31);
    // The trailer's last 8 bytes are the CRC and then the length, 4 bytes each, so the sixth from
    // the end lies in the CRC. The compressed data stays intact, and only the checksum comparison
    // can fail.
    packed[packed.size() - 6] ^= 0x01; // inside the gzip trailer's CRC
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;
    state.next_in = reinterpret_cast<uint8_t*>(packed.data());
    state.avail_in = uint32_t(packed.size());
    std::string out(data.size() + 1, '\0');
    state.next_out = reinterpret_cast<uint8_t*>(out.data());
    state.avail_out = uint32_t(out.size());
    EXPECT_EQ(isal_inflate(&state), ISAL_INCORRECT_CHECKSUM);
}

// --- versions -------------------------------------------------------------------

TEST(CrossBuiltLibraries, MatchTheirHeadersAndTheDebianSources) {
    // Compares the number reported by the library at run time with the one compiled in from its
    // header, so a header and library from different builds are noticed.
    EXPECT_EQ(archive_version_number(), ARCHIVE_VERSION_NUMBER);
    EXPECT_EQ(std::string(archive_version_string()),
              "libarchive " + std::string(AUTOUNPACK_EXPECTED_LIBARCHIVE_VERSION));
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
    // The library's off_t is the caller's: its file offsets cross the interface.
    int selftest = -1;
    MSPACK_SYS_SELFTEST(selftest);
    EXPECT_EQ(selftest, MSPACK_ERR_OK);
}

} // namespace
