/*
 * Writes a set of cabinet files whose data runs on from one part to the next, as input for tests.
 * WriteCabinetSet cuts the files into blocks, deals these out to the parts with one block split at
 * each boundary, builds each part's file entries, and only then puts the bytes together. Entries
 * come after the dealing because they need to know in which parts a file begins and ends. Offsets
 * not yet known are written as zero and filled in by Set32 once the bytes before their target are
 * in place.
 */
#include "CabinetSetWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>

namespace {

constexpr std::size_t BlockSize = 32768;
constexpr std::uint16_t PreviousCabinet = 0x0001;
constexpr std::uint16_t NextCabinet = 0x0002;
constexpr std::uint16_t ReservePresent = 0x0004;
// These three stand in a file entry's folder field in place of an index.
constexpr std::uint16_t ContinuedFromPrevious = 0xFFFD;
constexpr std::uint16_t ContinuedToNext = 0xFFFE;
constexpr std::uint16_t ContinuedBoth = 0xFFFF;
// 2020-01-02 03:04:06 as DOS date and time.
constexpr std::uint16_t DosDate = ((2020 - 1980) << 9) | (1 << 5) | 2;
// Seconds are kept in steps of two, so 6 is stored as 3 and an odd second could not be kept.
constexpr std::uint16_t DosTime = (3 << 11) | (4 << 5) | (6 / 2);

// Low byte first, and anything above 16 bits is dropped: 0x12345 is written as 45 23.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Overwrites four bytes already there, so the length and all offsets taken before stay right.
void Set32(std::string& out, std::size_t at, std::uint32_t value) {
    std::string bytes;
    Put32(bytes, value);
    out.replace(at, 4, bytes);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// One MSZIP block: its signature and a deflate stream of its own.
std::string Mszip(const std::string& block) {
    // Negative window bits make a raw deflate stream, without zlib's header and checksum.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Sized by deflateBound so that the single deflate call below can finish the stream.
    std::string out(deflateBound(&stream, block.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return "CK" + out;
}

// A data block as stored, or the piece of one split between two parts (a
// first piece says no uncompressed size: it goes on in the next part).
struct Piece {
    // Index into the caller's files.
    std::size_t file;
    std::string data;
    std::size_t uncompressed;
};

// The folders and files of one part.
struct Part {
    std::vector<std::vector<Piece>> folders;
    std::string files;
    std::uint16_t fileCount = 0;
};

} // namespace

// Needs at least one path, as the part count is a divisor, and storedNames either empty or with a
// name for each part. A failed ASSERT only returns from here, so a caller that goes on may find
// parts missing.
void WriteCabinetSet(const std::vector<std::string>& partPaths,
                     const std::vector<CabinetSetFile>& files, const CabinetSetLayout& layout) {
    // Every block of every file, in order.
    std::vector<Piece> blocks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_FALSE(files[i].content.empty()) << "every file needs a block";
        // 70000 bytes give blocks of 32768, 32768 and 4464.
        for (std::size_t at = 0; at < files[i].content.size(); at += BlockSize) {
            const std::string block = files[i].content.substr(at, BlockSize);
            blocks.push_back({i, layout.mszip ? Mszip(block) : block, block.size()});
        }
    }
    const std::size_t count = partPaths.size();
    ASSERT_GT(blocks.size(), count) << "too little data for a split block per boundary";

    // Part k ends inside block k * blocks / count, which is split in two.
    std::vector<Part> parts(count);
    std::size_t part = 0;
    // With 7 blocks and 3 parts the cuts fall in blocks 2 and 4. More blocks than parts keeps the
    // cuts rising; two in one block would leave the second unmatched and later parts empty.
    std::size_t nextCut = blocks.size() / count;
    // Starts past the last part, so that the first min below always takes the real one.
    std::vector<std::size_t> firstPart(files.size(), count);
    std::vector<std::size_t> lastPart(files.size(), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Piece piece = blocks[b];
        auto add = [&](Piece p) {
            auto& folders = parts[part].folders;
            // A folder holds one file's pieces only, and a file carried into a new part opens a
            // new folder there.
            if (folders.empty() || folders.back().back().file != p.file) {
                folders.emplace_back();
            }
            firstPart[p.file] = std::min(firstPart[p.file], part);
            lastPart[p.file] = part;
            folders.back().push_back(std::move(p));
        };
        if (part + 1 < count && b == nextCut) {
            const std::size_t half = piece.data.size() / 2;
            // The cut goes through the block as stored, so with MSZIP only the first half carries
            // the signature. This half must be added before part moves on, since add reads part by
            // reference.
            add({piece.file, piece.data.substr(0, half), 0});
            ++part;
            nextCut = (part + 1) * blocks.size() / count;
            add({piece.file, piece.data.substr(half), piece.uncompressed});
        } else {
            add(std::move(piece));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file is listed in each part it touches: one spanning parts 0 to 2 is marked
        // ContinuedToNext, ContinuedBoth, then ContinuedFromPrevious.
        for (std::size_t k = firstPart[i]; k <= lastPart[i]; ++k) {
            const bool before = k > firstPart[i];
            const bool after = k < lastPart[i];
            std::uint16_t folder = before && after ? ContinuedBoth
                                   : before        ? ContinuedFromPrevious
                                   : after         ? ContinuedToNext
                                                   : 0;
            // The file lies wholly in this part, so its entry needs the real index of its folder.
            if (folder == 0) {
                for (std::size_t f = 0; f < parts[k].folders.size(); ++f) {
                    if (parts[k].folders[f].front().file == i) {
                        folder = static_cast<std::uint16_t>(f);
                    }
                }
            }
            std::string& out = parts[k].files;
            // The whole file's size, even where this part holds just a piece of it.
            Put32(out, static_cast<std::uint32_t>(files[i].content.size()));
            Put32(out, 0); // each file begins its folder
            Put16(out, folder);
            Put16(out, DosDate);
            Put16(out, DosTime);
            Put16(out, 0x20);
            out += files[i].name;
            out += '\0';
            ++parts[k].fileCount;
        }
    }

    auto stored = [&](std::size_t k) {
        return layout.storedNames.empty() ? BaseName(partPaths[k]) : layout.storedNames[k];
    };
    for (std::size_t k = 0; k < count; ++k) {
        std::uint16_t flags = 0;
        std::string names;
        if (k > 0) {
            flags |= PreviousCabinet;
            // Disk labels count from 1: part 1 names "disk1" before it and "disk3" after it. The
            // previous part's names must come first.
            names += stored(k - 1) + '\0' + "disk" + std::to_string(k) + '\0';
        }
        if (k + 1 < count) {
            flags |= NextCabinet;
            names += stored(k + 1) + '\0' + "disk" + std::to_string(k + 2) + '\0';
        }
        if (layout.headerReserve > 0) {
            flags |= ReservePresent;
        }
        std::string cab = "MSCF";
        Put32(cab, 0);
        const std::size_t sizeAt = cab.size();
        Put32(cab, 0); // the cabinet's size, set below
        Put32(cab, 0);
        const std::size_t filesAt = cab.size();
        Put32(cab, 0); // where the file entries begin, set below
        Put32(cab, 0);
        cab += '\x03';
        cab += '\x01';
        Put16(cab, static_cast<std::uint32_t>(parts[k].folders.size()));
        Put16(cab, parts[k].fileCount);
        Put16(cab, flags);
        Put16(cab, layout.setId);
        Put16(cab, static_cast<std::uint32_t>(k));
        // These fields may be present only when ReservePresent is set, or a reader would misplace
        // all that follows.
        if (layout.headerReserve > 0) {
            Put16(cab, static_cast<std::uint32_t>(layout.headerReserve));
            cab += '\0'; // no folder reserve
            cab += '\0'; // no data reserve
            cab += std::string(layout.headerReserve, '\x5A');
        }
        cab += names;
        std::vector<std::size_t> folderAt;
        for (const auto& folder : parts[k].folders) {
            folderAt.push_back(cab.size());
            Put32(cab, 0); // where its data blocks begin, set below
            Put16(cab, static_cast<std::uint32_t>(folder.size()));
            Put16(cab, layout.mszip ? 1 : 0);
        }
        Set32(cab, filesAt, static_cast<std::uint32_t>(cab.size()));
        cab += parts[k].files;
        for (std::size_t f = 0; f < parts[k].folders.size(); ++f) {
            Set32(cab, folderAt[f], static_cast<std::uint32_t>(cab.size()));
            for (const Piece& piece : parts[k].folders[f]) {
                Put32(cab, 0);
                Put16(cab, static_cast<std::uint32_t>(piece.data.size()));
                // Fits 16 bits because a block is at most 32768 bytes.
                Put16(cab, static_cast<std::uint32_t>(piece.uncompressed));
                cab += piece.data;
            }
        }
        // Set last, when nothing more is appended.
        Set32(cab, sizeAt, static_cast<std::uint32_t>(cab.size()));

        std::ofstream out(partPaths[k], std::ios::binary | std::ios::trunc);
        out.write(cab.data(), static_cast<std::streamsize>(cab.size()));
        ASSERT_TRUE(out.good()) << partPaths[k];
    }
}
