// Our cabinet reader (folder table, data blocks, MSZIP through ISA-L)
// against libmspack's extraction, on every cabinet fixture and on mutated
// copies of them (fixed seed): each file of a cabinet our reader takes must
// come out of both as the same bytes, or fail in both.
//
// One difference is libmspack's: its MSZIP input reads ahead into the block
// after a file's last one, and fails the file when that block's checksum
// does not match. Where every damaged byte lies past the blocks a file
// needs (or in other folders), the file's right answer is its bytes in the
// undamaged cabinet: ours must give them, whatever libmspack says.
//
// AUTOUNPACK_KEEP_DIFFERENCES=<folder> keeps each cabinet that differs there.

#include "CabFolderData.h"
#include "Mutation.h"
#include "TempDir.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;
// A file's bytes, or nullopt when the reader says it is damaged.
using Verdict = std::optional<Bytes>;

struct DecompressorDeleter {
    void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

struct Tally {
    int cabinets = 0;
    int taken = 0; // cabinets our reader takes (the others go to libmspack)
    int files = 0;
    int failedBoth = 0;
    int readAhead = 0; // libmspack failed on a block the file does not need
    std::vector<std::string> differences;
};

std::string Describe(const Verdict& verdict) {
    if (!verdict) {
        return "damaged";
    }
    return std::to_string(verdict->size()) + " bytes";
}

// Our reader over every folder, each folder's files in order, as the helper
// reads them; after a damaged file the folder starts again for the next.
std::vector<Verdict> Ours(int fd, std::uint64_t size, const CabFolderLayout& layout,
                          const std::vector<const mscabd_file*>& files) {
    std::vector<Verdict> verdicts(files.size());
    CabFolderReader reader(fd, size, layout.blockReserve);
    for (const CabFolderLayout::Folder& folder : layout.folders) {
        reader.Start(folder);
        for (std::size_t index : folder.files) {
            Bytes out;
            auto write = [&](const void* data, std::size_t n) {
                out.append(static_cast<const char*>(data), n);
                return true;
            };
            std::string reason;
            if (reader.Read(files[index]->offset, files[index]->length, write, reason) ==
                CabFolderReader::Outcome::Whole) {
                verdicts[index] = std::move(out);
            } else {
                reader.Start(folder);
            }
        }
    }
    return verdicts;
}

Verdict Reference(mscab_decompressor* d, mscabd_file* file, const std::string& out) {
    fs::remove(out);
    if (d->extract(d, file, const_cast<char*>(out.c_str())) != MSPACK_ERR_OK) {
        return std::nullopt;
    }
    return ReadTextFile(out);
}

// A fixture before it was damaged: its bytes, its layout, its files' bytes
// as libmspack extracts them.
struct Original {
    Bytes content;
    CabFolderLayout layout;
    std::vector<Verdict> files;
};

// The file offset where the last block the folder needs for its first
// upTo bytes ends.
std::uint64_t NeededEnd(const Bytes& cab, const CabFolderLayout::Folder& folder, unsigned reserve,
                        std::uint64_t upTo) {
    auto byte = [&](std::uint64_t i) -> unsigned {
        return i < cab.size() ? static_cast<unsigned char>(cab[i]) : 0;
    };
    std::uint64_t at = folder.offset;
    std::uint64_t out = 0;
    for (unsigned block = 0; block < folder.blocks && out < upTo; ++block) {
        out += byte(at + 6) | byte(at + 7) << 8;
        at += 8 + reserve + (byte(at + 4) | byte(at + 5) << 8);
    }
    return at;
}

// True when file index of the mutant is untouched by the damage: no byte
// changed in the header and tables nor in its folder's blocks it needs.
bool Untouched(const Original& original, const Bytes& mutant, std::size_t index,
               const mscabd_file& file) {
    const CabFolderLayout::Folder* folder = nullptr;
    std::uint64_t tablesEnd = UINT64_MAX;
    for (const CabFolderLayout::Folder& each : original.layout.folders) {
        tablesEnd = std::min(tablesEnd, each.offset);
        if (std::find(each.files.begin(), each.files.end(), index) != each.files.end()) {
            folder = &each;
        }
    }
    if (folder == nullptr) {
        return false;
    }
    const std::uint64_t needed = NeededEnd(original.content, *folder, original.layout.blockReserve,
                                           std::uint64_t{file.offset} + file.length);
    for (std::size_t i = 0; i < std::max(original.content.size(), mutant.size()); ++i) {
        const bool changed =
            i >= original.content.size() || i >= mutant.size() || original.content[i] != mutant[i];
        if (changed && (i < tablesEnd || (i >= folder->offset && i < needed))) {
            return false;
        }
    }
    return true;
}

// Compares every file of the cabinet at path, when our reader takes it;
// original, for a mutant, is what it was made from. Gives the cabinet's
// layout and libmspack's verdicts when asked.
void Compare(const std::string& path, const std::string& label, const std::string& scratch,
             Tally& tally, const Original* original = nullptr, Original* loaded = nullptr) {
    ++tally.cabinets;
    Decompressor d(mspack_create_cab_decompressor(nullptr));
    ASSERT_TRUE(d);
    mscabd_cabinet* cabinet = d->open(d.get(), const_cast<char*>(path.c_str()));
    if (cabinet == nullptr) {
        return;
    }
    std::vector<const mscabd_file*> files;
    for (const mscabd_file* f = cabinet->files; f != nullptr; f = f->next) {
        files.push_back(f);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::uint64_t>(fs::file_size(path));
    CabFolderLayout layout;
    // The helper's reader takes single cabinets only, as here.
    if (fd >= 0 && !files.empty() &&
        (cabinet->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB)) == 0 &&
        ReadCabFolderLayout(fd, size, cabinet->folders, files, layout)) {
        ++tally.taken;
        const Bytes content = ReadTextFile(path);
        const std::vector<Verdict> ours = Ours(fd, size, layout, files);
        std::vector<Verdict> theirs(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            ++tally.files;
            theirs[i] = Reference(d.get(), const_cast<mscabd_file*>(files[i]), scratch + "/out");
            if (!ours[i] && !theirs[i]) {
                ++tally.failedBoth;
            }
            if (ours[i] == theirs[i]) {
                continue;
            }
            if (original != nullptr && ours[i] && !theirs[i] &&
                original->files.size() == files.size() && original->files[i] == ours[i] &&
                Untouched(*original, content, i, *files[i])) {
                ++tally.readAhead;
                continue;
            }
            tally.differences.push_back(label + ", " + files[i]->filename + ": ours " +
                                        Describe(ours[i]) + ", libmspack " + Describe(theirs[i]));
            if (const char* keep = std::getenv("AUTOUNPACK_KEEP_DIFFERENCES")) {
                fs::create_directories(keep);
                fs::copy_file(path, fs::path(keep) / label, fs::copy_options::overwrite_existing);
            }
        }
        if (loaded != nullptr) {
            *loaded = Original{content, layout, theirs};
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    d->close(d.get(), cabinet);
}

std::string Report(const Tally& tally) {
    std::ostringstream text;
    text << tally.differences.size() << " differences in " << tally.files << " files of "
         << tally.taken << " of " << tally.cabinets << " cabinets (" << tally.failedBoth
         << " damaged in both; " << tally.readAhead
         << " whole here and failed by libmspack's read-ahead):";
    for (std::size_t i = 0; i < std::min<std::size_t>(tally.differences.size(), 30); ++i) {
        text << "\n  " << tally.differences[i];
    }
    return text.str();
}

TEST(CabDifferential, EveryFixtureReadsAsLibmspackExtractsIt) {
    TempDir dir("cab-differential");
    Tally tally;
    for (const std::string& path : TestArchives("cab", ".cab")) {
        Compare(path, fs::path(path).filename().string(), dir.path(), tally);
    }
    EXPECT_TRUE(tally.differences.empty()) << Report(tally);
    EXPECT_GE(tally.taken, 4) << Report(tally);
}

TEST(CabDifferential, MutatedFixturesReadAsLibmspackExtractsThemOrFailInBoth) {
    TempDir dir("cab-differential");
    std::mt19937 random(33);
    Tally tally;
    constexpr int kPerFixture = 40;
    for (const std::string& path : TestArchives("cab", ".cab")) {
        const Bytes content = ReadTextFile(path);
        const std::string name = fs::path(path).stem().string();
        Tally unmutated;
        Original original;
        Compare(path, name, dir.path(), unmutated, nullptr, &original);
        original.content = content;
        for (int i = 0; i < kPerFixture && content.size() > 36; ++i) {
            const std::string label = name + "-mutant-" + std::to_string(i) + ".cab";
            WriteTextFile(dir / label, Mutated(content, random, 36, true));
            Compare(dir / label, label, dir.path(), tally, &original);
        }
    }
    EXPECT_TRUE(tally.differences.empty()) << Report(tally);
    EXPECT_GE(tally.files, 200) << Report(tally);
    std::cout << Report(tally) << "\n";
}

} // namespace
