// The LZH decoders on one archive's entries, output dropped: libarchive's
// reader, liblhasa's and the helper's own. Best of 5 runs each, one core.
// Run: bench_lzh_decode <archive.lzh>

#include "ArchiveBytes.h"
#include "LzhEntryDecode.h"
#include "LzhEntryList.h"

#include <archive.h>
#include <archive_entry.h>
#include <lhasa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of the fastest of five runs, and the bytes one run decoded.
double Best(const std::function<std::uint64_t()>& run, std::uint64_t& bytes) {
    // Starts above any real time, so the first run always replaces it.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        // Assigned rather than added up, so the count stays that of one run and matches the single
        // best time. Opening the archive and reading its headers happen inside run and are timed
        // too.
        bytes = run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::uint64_t WithLibarchive(const char* path) {
    archive* a = archive_read_new();
    // Only the LHA format is enabled, so no other format's reader takes part in recognising the
    // archive.
    archive_read_support_format_lha(a);
    std::uint64_t total = 0;
    if (archive_read_open_filename(a, path, 256 << 10) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Hands out pointers to the library's own blocks, so nothing is copied here. Any
            // result other than ARCHIVE_OK ends the entry, be it the end of its data or an error.
            while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) {
                total += size;
            }
        }
    }
    archive_read_free(a);
    return total;
}

std::uint64_t WithLhasa(const char* path) {
    std::uint64_t total = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    LHAInputStream* stream = lha_input_stream_from_FILE(file);
    LHAReader* reader = lha_reader_new(stream);
    std::vector<unsigned char> buffer(256 << 10);
    while (lha_reader_next_file(reader) != nullptr) {
        // A read of 0 bytes ends the entry, and the outer loop moves on to the next header.
        while (size_t n = lha_reader_read(reader, buffer.data(), buffer.size())) {
            total += n;
        }
    }
    // Released in reverse order, as the reader uses the stream and the stream uses the file.
    // Freeing a stream made from a FILE does not close that file, so fclose is still needed.
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    std::fclose(file);
    return total;
}

std::uint64_t WithOurs(const char* path) {
    ArchiveBytes file(path);
    std::vector<LzhListedEntry> entries;
    std::string reason;
    if (ListLzhEntries(file, 1'000'000, entries, reason) != LzhListing::Listed) {
        return 0;
    }
    // One decoder serves all entries of a run, so its construction is paid for once per run.
    LzhEntryDecoder decoder(file);
    std::uint64_t total = 0;
    // Adds up the sizes and ignores the bytes, which is how the output gets dropped.
    auto count = [&](const void*, std::size_t size) {
        total += size;
        return true;
    };
    for (const LzhListedEntry& entry : entries) {
        // Entries of other kinds, such as folders, are passed over. A file that does not decode
        // whole makes the entire run return 0, so its row shows 0.0 MB/s instead of a partial
        // figure.
        if (entry.Kind() == EntryKind::File &&
            decoder.Decode(entry.data, count, reason) != LzhEntryDecoder::Outcome::Whole) {
            std::fprintf(stderr, "ours: %s\n", reason.c_str());
            return 0;
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_lzh_decode <archive.lzh>\n");
        return 2;
    }
    struct Candidate {
        const char* name;
        std::uint64_t (*run)(const char*);
    };
    const Candidate candidates[] = {
        {"libarchive", WithLibarchive}, {"liblhasa", WithLhasa}, {"ours", WithOurs}};
    double reference = 0;
    std::printf("%-12s %10s %10s %8s\n", "decoder", "seconds", "MB/s", "ratio");
    for (const Candidate& c : candidates) {
        std::uint64_t bytes = 0;
        const double seconds = Best([&] { return c.run(argv[1]); }, bytes);
        // The first row, libarchive, sets the reference, so the order of candidates matters. If it
        // takes 0.5 s and another decoder 0.25 s, that one's ratio is 0.50.
        if (reference == 0) {
            reference = seconds;
        }
        std::printf("%-12s %10.3f %10.1f %8.2f\n", c.name, seconds, bytes / seconds / 1e6,
                    seconds / reference);
    }
    return 0;
}
