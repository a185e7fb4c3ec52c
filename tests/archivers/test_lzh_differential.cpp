// Our LZH data decoder against liblhasa's, on every LZH fixture and on
// mutated copies of them (fixed seed): each file entry our listing takes
// must come out of both as the same bytes, or fail in both (liblhasa's
// verdict: the declared length and CRC-16 are met). liblhasa is run on the
// same compressed bytes through its own decoder, so a difference is the
// decoders', not the headers'.
//
// AUTOUNPACK_KEEP_DIFFERENCES=<folder> keeps each archive that differs there.

#include "ArchiveBytes.h"
#include "LzhEntryList.h"
#include "LzhWriter.h"
#include "Mutation.h"
#include "TempDir.h"

#include <lhasa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;
// An entry's bytes, or nullopt when the decoder says it is damaged.
using Verdict = std::optional<Bytes>;

struct Source {
    const Bytes* archive;
    std::size_t at;
    std::size_t end;
};

size_t ReadSource(void* buffer, size_t size, void* data) {
    auto& source = *static_cast<Source*>(data);
    const std::size_t n = std::min(size, source.end - source.at);
    std::memcpy(buffer, source.archive->data() + source.at, n);
    source.at += n;
    return n;
}

// liblhasa's decoder on the entry's bytes.
Verdict Reference(const Bytes& archive, const LzhDataEntry& entry) {
    std::string method(entry.Method());
    LHADecoderType* type = lha_decoder_for_name(method.data());
    if (type == nullptr) {
        return std::nullopt;
    }
    const std::size_t at = std::min<std::size_t>(entry.offset, archive.size());
    Source source{&archive, at,
                  static_cast<std::size_t>(std::min<std::uint64_t>(
                      entry.offset + entry.compressedLength, archive.size()))};
    std::unique_ptr<LHADecoder, void (*)(LHADecoder*)> decoder(
        lha_decoder_new(type, ReadSource, &source, entry.length), lha_decoder_free);
    if (!decoder) {
        return std::nullopt;
    }
    Bytes out;
    std::uint8_t buffer[65536];
    while (const size_t n = lha_decoder_read(decoder.get(), buffer, sizeof buffer)) {
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    if (out.size() != entry.length || lha_decoder_get_crc(decoder.get()) != entry.crc) {
        return std::nullopt;
    }
    return out;
}

Verdict Ours(LzhEntryDecoder& decoder, const LzhDataEntry& entry) {
    Bytes out;
    std::string reason;
    auto write = [&](const void* data, std::size_t size) {
        out.append(static_cast<const char*>(data), size);
        return true;
    };
    if (decoder.Decode(entry, write, reason) != LzhEntryDecoder::Outcome::Whole) {
        return std::nullopt;
    }
    return out;
}

std::string Describe(const Verdict& verdict) {
    if (!verdict) {
        return "damaged";
    }
    std::ostringstream text;
    text << verdict->size() << " bytes, CRC " << std::hex << LzhCrc16(*verdict);
    return text.str();
}

struct Tally {
    int archives = 0;
    int listed = 0;  // archives our listing takes (the others go to liblhasa whole)
    int entries = 0; // file entries compared
    int failedBoth = 0;
    std::vector<std::string> differences;
};

// Compares every file entry our listing gives for the archive at path.
void Compare(const std::string& path, const std::string& label, Tally& tally) {
    ++tally.archives;
    const Bytes archive = ReadTextFile(path);
    ArchiveBytes file(path);
    std::vector<LzhListedEntry> entries;
    std::string reason;
    if (!file.IsOpen() || ListLzhEntries(file, 100000, entries, reason) != LzhListing::Listed) {
        return;
    }
    ++tally.listed;
    LzhEntryDecoder decoder(file);
    for (const LzhListedEntry& entry : entries) {
        if (entry.Kind() != EntryKind::File) {
            continue;
        }
        ++tally.entries;
        const Verdict ours = Ours(decoder, entry.data);
        const Verdict theirs = Reference(archive, entry.data);
        if (!ours && !theirs) {
            ++tally.failedBoth;
        }
        if (ours != theirs) {
            tally.differences.push_back(label + ", " + entry.rawName + " (" +
                                        std::string(entry.data.Method()) + "): ours " +
                                        Describe(ours) + ", liblhasa " + Describe(theirs));
            if (const char* keep = std::getenv("AUTOUNPACK_KEEP_DIFFERENCES")) {
                fs::create_directories(keep);
                fs::copy_file(path, fs::path(keep) / fs::path(label).filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
}

std::string Report(const Tally& tally) {
    std::ostringstream text;
    text << tally.differences.size() << " differences in " << tally.entries << " entries of "
         << tally.listed << " of " << tally.archives << " archives (" << tally.failedBoth
         << " damaged in both):";
    for (std::size_t i = 0; i < std::min<std::size_t>(tally.differences.size(), 30); ++i) {
        text << "\n  " << tally.differences[i];
    }
    return text.str();
}

TEST(LzhDifferential, EveryFixtureDecodesAsLiblhasaDecodesIt) {
    Tally tally;
    for (const std::string& path : TestArchives("lzh", ".lzh")) {
        Compare(path, fs::path(path).filename().string(), tally);
    }
    EXPECT_TRUE(tally.differences.empty()) << Report(tally);
    // The listing must take most fixtures, or nothing was compared.
    EXPECT_GE(tally.listed, 20) << Report(tally);
}

TEST(LzhDifferential, MutatedFixturesDecodeAsLiblhasaDecodesThemOrFailInBoth) {
    TempDir dir("lzh-differential");
    std::mt19937 random(33);
    Tally tally;
    constexpr int kPerFixture = 20;
    for (const std::string& path : TestArchives("lzh", ".lzh")) {
        const Bytes content = ReadTextFile(path);
        const std::string name = fs::path(path).stem().string();
        for (int i = 0; i < kPerFixture && content.size() > 64; ++i) {
            const std::string label = name + "-mutant-" + std::to_string(i) + ".lzh";
            WriteTextFile(dir / label, Mutated(content, random, 64, false));
            Compare(dir / label, label, tally);
        }
    }
    EXPECT_TRUE(tally.differences.empty()) << Report(tally);
    EXPECT_GE(tally.entries, 200) << Report(tally);
    std::cout << Report(tally) << "\n";
}

} // namespace
