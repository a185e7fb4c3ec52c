#include "CabLayoutCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kFolderSize = 8;
constexpr std::size_t kFileSize = 16;
constexpr std::size_t kBlockHeaderSize = 8;
constexpr std::uint64_t kBlockOutput = 32768;
// libmspack reads names of up to 1,024 bytes with their end.
constexpr std::size_t kMostName = 1024;
constexpr std::size_t kReadSize = 64 * 1024;
// Tables and block headers are read this much at a time: many small blocks
// cost few calls, and large ones do not have their data read for the header.
constexpr std::size_t kReadAhead = 4096;
constexpr unsigned kFlagPrevious = 0x0001;
constexpr unsigned kFlagNext = 0x0002;
constexpr unsigned kFlagReserve = 0x0004;
constexpr unsigned kFromPrevious = 0xFFFD;
constexpr unsigned kToNext = 0xFFFE;
constexpr unsigned kPreviousAndNext = 0xFFFF;
constexpr unsigned kStored = 0;
// A signed cabinet's header reserve: this tag, then where its signature
// lies past the cabinet and how long it is.
constexpr std::size_t kSignatureReserve = 20;
constexpr std::uint32_t kSignatureTag = 0x00100000;

std::uint64_t Little(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

std::string Contradiction(const char* what) {
    return std::string("the cabinet's fields contradict each other: ") + what + ".";
}

// Bytes of the file before end, read ahead: the tables and the block
// headers are read in order, a few bytes at a time.
class Bytes {
public:
    Bytes(NativeHandle fd, std::uint64_t end) : fd_(fd), end_(end), buffer_(kReadSize) {}

    // The size bytes at offset, or nullptr when they do not all lie before the end.
    const unsigned char* At(std::uint64_t offset, std::size_t size) {
        if (offset > end_ || size > end_ - offset || size > buffer_.size()) {
            return nullptr;
        }
        if (offset >= start_ && offset + size <= start_ + length_) {
            return buffer_.data() + (offset - start_);
        }
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(size, kReadAhead), end_ - offset));
        start_ = offset;
        length_ = 0;
        while (length_ < want) {
            const std::int64_t n =
                ReadAt(fd_, buffer_.data() + length_, want - length_, offset + length_);
            if (n <= 0) {
                length_ = 0;
                return nullptr;
            }
            length_ += static_cast<std::size_t>(n);
        }
        return buffer_.data();
    }

    // Moves at past a name and its end; false when it has none in reach.
    bool SkipName(std::uint64_t& at) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMostName, end_ - std::min(at, end_)));
        const unsigned char* name = At(at, size);
        const void* nul = name != nullptr ? std::memchr(name, 0, size) : nullptr;
        if (nul == nullptr) {
            return false;
        }
        at += static_cast<const unsigned char*>(nul) - name + 1;
        return true;
    }

private:
    NativeHandle fd_;
    std::uint64_t end_;
    std::vector<unsigned char> buffer_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// Where another reader would find an archive: a cabinet, a zip's records,
// an LZH header's method.
bool HoldsArchiveMark(const unsigned char* p, std::size_t size) {
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (p[i] == 'M' && std::memcmp(p + i, "MSCF", 4) == 0) {
            return true;
        }
        if (p[i] == 'P' && p[i + 1] == 'K' &&
            ((p[i + 2] == 3 && p[i + 3] == 4) || (p[i + 2] == 5 && p[i + 3] == 6) ||
             (p[i + 2] == 6 && (p[i + 3] == 6 || p[i + 3] == 7)))) {
            return true;
        }
        if (p[i] == '-' && p[i + 1] == 'l' && (p[i + 2] == 'h' || p[i + 2] == 'z') &&
            i + 5 <= size && p[i + 4] == '-') {
            return true;
        }
    }
    return false;
}

// With zeros, whether [from, to) holds only zeros; else whether it holds no archive mark.
bool Scan(Bytes& file, std::uint64_t from, std::uint64_t to, bool zeros) {
    // Pieces overlap by a mark's length less one, so none is split unseen.
    constexpr std::size_t kOverlap = 4;
    while (from < to) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, to - from));
        const unsigned char* p = file.At(from, size);
        if (p == nullptr) {
            return false;
        }
        if (zeros ? std::any_of(p, p + size, [](unsigned char b) { return b != 0; })
                  : HoldsArchiveMark(p, size)) {
            return false;
        }
        from += size < kReadSize || from + size >= to ? size : size - kOverlap;
    }
    return true;
}

// What follows the declared end may be zeros (padding), after a signature
// where the header's reserve places it, which holds nothing another reader
// takes for an archive. Anything else could be read as more entries.
bool TrailingTolerated(NativeHandle fd, std::uint64_t fileSize, std::uint64_t declared,
                       const unsigned char* reserve, std::size_t reserveSize) {
    Bytes file(fd, fileSize);
    std::uint64_t zerosFrom = declared;
    if (reserve != nullptr && reserveSize >= kSignatureReserve &&
        Little(reserve, 4) == kSignatureTag && Little(reserve + 4, 4) == declared) {
        const std::uint64_t length = Little(reserve + 8, 4);
        const unsigned char* first = file.At(declared, 1);
        if (length == 0 || length > fileSize - declared || first == nullptr || first[0] != 0x30 ||
            !Scan(file, declared, declared + length, false)) {
            return false;
        }
        zerosFrom = declared + length;
    }
    return Scan(file, zerosFrom, fileSize, true);
}

struct FolderSpan {
    std::uint64_t start = 0;
    unsigned blocks = 0;
    unsigned method = 0;
    bool spans = false; // continues in the cabinet before or after
    std::uint64_t output = 0;
};

struct FileSpan {
    unsigned folder = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
};

// Walks one folder's block headers, never past bound (where the next
// folder's data or the cabinet's end is): work in proportion to the bytes.
std::string WalkFolder(Bytes& cabinet, FolderSpan& folder, unsigned blockReserve,
                       std::uint64_t bound, std::uint64_t declared) {
    std::uint64_t at = folder.start;
    for (unsigned block = 0; block < folder.blocks; ++block) {
        const unsigned char* header = cabinet.At(at, kBlockHeaderSize + blockReserve);
        const std::uint64_t inSize = header != nullptr ? Little(header + 4, 2) : 0;
        const std::uint64_t outSize = header != nullptr ? Little(header + 6, 2) : 0;
        at += kBlockHeaderSize + blockReserve + inSize;
        if (header == nullptr || at > bound) {
            return bound < declared ? "the cabinet's folders share their data."
                                    : Contradiction("a folder's data runs past the cabinet's end");
        }
        folder.output += outSize;
        if (folder.spans) {
            continue; // a block may be split between the cabinets
        }
        if (inSize == 0 || outSize > kBlockOutput ||
            (folder.method == kStored && inSize != outSize)) {
            return Contradiction("a data block's sizes are impossible");
        }
        // Readers keep different history before a short block; libarchive refuses one.
        if (block + 1 < folder.blocks && outSize != kBlockOutput) {
            return Contradiction("a data block before a folder's last holds less than 32 KiB");
        }
    }
    return {};
}

} // namespace

std::string CheckCabinetLayout(NativeHandle fd, std::uint64_t fileSize) {
    Bytes file(fd, fileSize);
    const unsigned char* fixed = file.At(0, kHeaderSize);
    if (fixed == nullptr || std::memcmp(fixed, "MSCF", 4) != 0) {
        return {}; // not a cabinet: the readers say so
    }
    unsigned char header[kHeaderSize];
    std::memcpy(header, fixed, kHeaderSize);
    const std::uint64_t declared = Little(header + 8, 4);
    const std::uint64_t filesAt = Little(header + 16, 4);
    const auto folderCount = static_cast<unsigned>(Little(header + 26, 2));
    const auto fileCount = static_cast<unsigned>(Little(header + 28, 2));
    const auto flags = static_cast<unsigned>(Little(header + 30, 2));
    if (declared > fileSize) {
        return "the cabinet is shorter than its header says.";
    }
    Bytes cabinet(fd, declared);
    std::uint64_t at = kHeaderSize;
    unsigned folderReserve = 0;
    unsigned blockReserve = 0;
    std::vector<unsigned char> reserve;
    if ((flags & kFlagReserve) != 0) {
        const unsigned char* sizes = cabinet.At(at, 4);
        if (sizes == nullptr) {
            return Contradiction("its header runs past its end");
        }
        const auto reserveSize = static_cast<std::size_t>(Little(sizes, 2));
        folderReserve = sizes[2];
        blockReserve = sizes[3];
        at += 4;
        const unsigned char* kept =
            cabinet.At(at, std::min<std::size_t>(reserveSize, kSignatureReserve));
        if (kept == nullptr) {
            return Contradiction("its header runs past its end");
        }
        reserve.assign(kept, kept + std::min<std::size_t>(reserveSize, kSignatureReserve));
        at += reserveSize;
    }
    const int names = ((flags & kFlagPrevious) != 0 ? 2 : 0) + ((flags & kFlagNext) != 0 ? 2 : 0);
    for (int i = 0; i < names; ++i) {
        if (!cabinet.SkipName(at)) {
            return Contradiction("its header runs past its end");
        }
    }
    const std::uint64_t foldersAt = at;
    const std::uint64_t folderEntry = kFolderSize + folderReserve;
    if (filesAt < foldersAt + folderEntry * folderCount) {
        return Contradiction("its file table begins inside its folder table");
    }

    std::vector<FileSpan> files;
    files.reserve(fileCount);
    at = filesAt;
    for (unsigned i = 0; i < fileCount; ++i) {
        const unsigned char* entry = cabinet.At(at, kFileSize);
        if (entry == nullptr) {
            return Contradiction("its file table runs past its end");
        }
        const std::uint64_t length = Little(entry, 4);
        const std::uint64_t offset = Little(entry + 4, 4);
        const auto index = static_cast<unsigned>(Little(entry + 8, 2));
        at += kFileSize;
        if (!cabinet.SkipName(at)) {
            return Contradiction("its file table runs past its end");
        }
        const bool fromPrevious = index == kFromPrevious || index == kPreviousAndNext;
        const bool toNext = index == kToNext || index == kPreviousAndNext;
        // Such a file's data lies partly in another cabinet: without it, a
        // reader could only guess where.
        if (fromPrevious && (flags & kFlagPrevious) == 0) {
            return "a file is marked as continued from a cabinet before this one, "
                   "but the cabinet names none.";
        }
        if (toNext && (flags & kFlagNext) == 0) {
            return "a file is marked as continued in a cabinet after this one, "
                   "but the cabinet names none.";
        }
        if (fromPrevious || toNext) {
            continue;
        }
        if (index >= folderCount) {
            return Contradiction("a file names a folder it does not have");
        }
        files.push_back({index, offset, offset + length});
    }
    const std::uint64_t tablesEnd = at;

    std::vector<FolderSpan> folders(folderCount);
    for (unsigned i = 0; i < folderCount; ++i) {
        const unsigned char* entry = cabinet.At(foldersAt + folderEntry * i, kFolderSize);
        if (entry == nullptr) {
            return Contradiction("its folder table runs past its end");
        }
        FolderSpan& folder = folders[i];
        folder.start = Little(entry, 4);
        folder.blocks = static_cast<unsigned>(Little(entry + 4, 2));
        folder.method = static_cast<unsigned>(Little(entry + 6, 2)) & 0x000F;
        folder.spans = (i == 0 && (flags & kFlagPrevious) != 0) ||
                       (i + 1 == folderCount && (flags & kFlagNext) != 0);
        if (folder.blocks > 0 && folder.start < tablesEnd) {
            return Contradiction("a folder's data begins inside its tables");
        }
    }
    // In the order of their data, each folder must end before the next begins.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].blocks > 0) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return folders[a].start < folders[b].start;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint64_t bound = i + 1 < order.size() ? folders[order[i + 1]].start : declared;
        std::string reason = WalkFolder(cabinet, folders[order[i]], blockReserve, bound, declared);
        if (!reason.empty()) {
            return reason;
        }
    }

    std::stable_sort(files.begin(), files.end(), [](const FileSpan& a, const FileSpan& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.offset < b.offset;
    });
    std::uint64_t reached = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileSpan& span = files[i];
        if (i == 0 || files[i - 1].folder != span.folder) {
            reached = 0;
        }
        if (!folders[span.folder].spans && span.end > folders[span.folder].output) {
            return Contradiction("a file runs past its folder's data");
        }
        if (span.end == span.offset) {
            continue;
        }
        // Files sharing bytes would let a small cabinet write without bound.
        if (span.offset < reached) {
            return "the cabinet's files share their data.";
        }
        reached = span.end;
    }

    if (fileSize > declared &&
        !TrailingTolerated(fd, fileSize, declared, reserve.empty() ? nullptr : reserve.data(),
                           reserve.size())) {
        return "data follows the cabinet's end.";
    }
    return {};
}
