// The inflate candidates on the deflated entries of one zip archive, in one
// run: zlib (streaming), ISA-L (streaming) and libdeflate (whole buffer),
// each with the CRC-32 the helper checks. Prints MB/s of output and each
// one's time against zlib's. Usage: bench_inflate <archive.zip>
#include "ZipCentralDirectory.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Output buffer of the streaming decoders. They overwrite it on each round, so the output is
// checked but never kept.
constexpr std::size_t kBlock = 256 << 10;

// One entry's compressed bytes, with the size and CRC-32 that its decoded output must have.
struct Deflated {
    std::vector<unsigned char> data;
    std::uint64_t size;
    std::uint32_t crc;
};

bool Zlib(const Deflated& entry, std::vector<unsigned char>& out) {
    z_stream stream{};
    // Negative window bits select raw deflate data, as zip entries have no zlib header or trailer.
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<unsigned char*>(entry.data.data());
    stream.avail_in = static_cast<uInt>(entry.data.size());
    uLong crc = crc32(0, nullptr, 0);
    int rc = Z_OK;
    // Each round decodes into the same buffer. The loop ends at Z_STREAM_END or at an error; input
    // that stops early ends it with Z_BUF_ERROR, which the return below reports as a failure.
    while (rc == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        // Only the bytes written in this round count, the buffer's size less what inflate left
        // free. The last round is usually a partial one.
        crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END && crc == entry.crc;
}

bool Isal(const Deflated& entry, std::vector<unsigned char>& out) {
    // Allocated once and reset by isal_inflate_init for each entry, so that allocation does not
    // weigh on every entry's time.
    static auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // The input is raw deflate without a gzip header, but the CRC-32 is still kept in state->crc.
    state->crc_flag = ISAL_GZIP_NO_HDR;
    state->next_in = const_cast<unsigned char*>(entry.data.data());
    state->avail_in = static_cast<std::uint32_t>(entry.data.size());
    while (state->block_state != ISAL_BLOCK_FINISH) {
        state->next_out = out.data();
        state->avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(state.get()) < 0) {
            return false;
        }
    }
    return state->crc == entry.crc;
}

bool Libdeflate(const Deflated& entry, std::vector<unsigned char>& whole) {
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    // The whole output must fit at once, so the buffer takes the entry's size. The vector keeps
    // its capacity between entries, and growing it is part of the time measured.
    whole.resize(entry.size);
    std::size_t got = 0;
    // Because got is passed, a stream that decodes to fewer bytes still counts as a success, hence
    // the separate comparison with entry.size.
    return libdeflate_deflate_decompress(decompressor, entry.data.data(), entry.data.size(),
                                         whole.data(), whole.size(), &got) == LIBDEFLATE_SUCCESS &&
           got == entry.size && libdeflate_crc32(0, whole.data(), got) == entry.crc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_inflate <archive.zip>\n");
        return 2;
    }
    const ArchiveBytes archive(argv[1]);
    std::vector<ZipDataEntry> entries;
    if (!ReadZipCentralDirectory(archive, entries)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Deflated> deflated;
    std::uint64_t total = 0;
    for (const ZipDataEntry& entry : entries) {
        std::uint64_t offset = 0;
        // Method 8 is deflate. Entries stored in another way, or whose data cannot be located, are
        // left out of both the runs and the total.
        if (entry.method != 8 || !ZipDataOffset(archive, entry, offset)) {
            continue;
        }
        Deflated d{std::vector<unsigned char>(entry.compressedSize), entry.size, entry.crc};
        // All compressed data is read into memory before any clock starts, so the times hold no
        // disk reads.
        if (!archive.ReadFully(offset, d.data.data(), d.data.size())) {
            return 1;
        }
        total += entry.size;
        deflated.push_back(std::move(d));
    }
    std::printf("%zu deflated entries, %.1f MB out\n", deflated.size(), total / 1e6);
    struct Candidate {
        const char* name;
        std::function<bool(const Deflated&, std::vector<unsigned char>&)> run;
    };
    // zlib must stay first: its best time becomes the divisor for the ratios of all rows.
    Candidate candidates[] = {{"zlib (streaming)", Zlib},
                              {"ISA-L (streaming)", Isal},
                              {"libdeflate (whole buffer)", Libdeflate}};
    double zlibSeconds = 0;
    for (const Candidate& candidate : candidates) {
        // Every candidate starts with a fresh buffer of kBlock bytes, since Libdeflate resizes the
        // one it gets.
        std::vector<unsigned char> out(kBlock);
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            auto start = std::chrono::steady_clock::now();
            for (const Deflated& d : deflated) {
                if (!candidate.run(d, out)) {
                    std::fprintf(stderr, "%s failed\n", candidate.name);
                    return 1;
                }
            }
            // The fastest of the five runs is kept, as it is the one least disturbed by other work
            // on the machine.
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        if (zlibSeconds == 0) {
            zlibSeconds = best;
        }
        // With 200 MB in total, a best of 0.25 s against zlib's 0.5 s prints 800 MB/s and a ratio
        // of 0.50.
        std::printf("%-26s %8.3f s %8.0f MB/s %6.2f\n", candidate.name, best, total / 1e6 / best,
                    best / zlibSeconds);
    }
    return 0;
}
