/*
 * Decodes a single cabinet's folders directly from the file, with libmspack supplying only the
 * listing. ReadCabFolderLayout parses the folder table, refuses whatever disagrees with that
 * listing, and sorts the files into their folders. A CabFolderReader, built with the layout's
 * blockReserve, then needs Start for a folder before Read, whose offsets may only move forward.
 * Read pulls blocks through NextBlock, which takes its input from Fetch's read-ahead buffer and
 * leaves the output where Read hands it to the writer.
 */
#include "CabFolderData.h"

#include <algorithm>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <map>

namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kFolderSize = 8;
constexpr std::size_t kBlockHeaderSize = 8;
constexpr std::size_t kMostBlockInput = 0xFFFF;
// Blocks are read ahead in pieces of this size: small blocks cost no call each.
constexpr std::size_t kReadAhead = 256 * 1024;
// MSZIP keeps a 32 KiB window; a block holds at most 32 KiB.
constexpr std::size_t kHistory = 32768;
constexpr std::size_t kMostBlockOutput = 32768;
constexpr unsigned kFlagPrevious = 0x0001;
constexpr unsigned kFlagNext = 0x0002;
constexpr unsigned kFlagReserve = 0x0004;

const char* const kCut = "the cabinet ends inside its data.";
const char* const kBadChecksum = "checksum error in the compressed data.";
const char* const kDamaged = "the compressed data is damaged.";

// Takes the last byte first, so the bytes 34 12 give 0x1234; the result has room for at most four
// bytes.
std::uint32_t Little(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// ReadAt may return fewer bytes than asked, hence the loop; reaching the end of the file early
// counts as failure, just as an error does.
bool ReadFully(NativeHandle fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = ReadAt(fd, into + done, size - done, offset + done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The cabinet checksum: 32-bit words XORed, the last one to three bytes
// taken high byte first.
std::uint32_t Checksum(const unsigned char* data, std::size_t size, std::uint32_t sum) {
    std::size_t words = size / 4;
    for (; words > 0; --words, data += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, data, 4);
        sum ^= word;
    }
    // Seven bytes make one word and a tail of three, a b c, taken as a << 16 | b << 8 | c; with no
    // bytes left the tail is 0 and changes nothing.
    std::uint32_t tail = 0;
    for (std::size_t i = 0; i < size % 4; ++i) {
        tail = (tail << 8) | data[i];
    }
    return sum ^ tail;
}

} // namespace

bool ReadCabFolderLayout(NativeHandle fd, std::uint64_t fileSize, const mscabd_folder* folders,
                         const std::vector<const mscabd_file*>& files, CabFolderLayout& layout) {
    // The four extra bytes are where the reserve sizes lie when kFlagReserve is set. They are read
    // in either case, so a file under 40 bytes is refused.
    unsigned char header[kHeaderSize + 4];
    if (fileSize < sizeof header || !ReadFully(fd, 0, header, sizeof header) ||
        std::memcmp(header, "MSCF", 4) != 0) {
        return false;
    }
    const unsigned flags = Little(header + 30, 2);
    if ((flags & (kFlagPrevious | kFlagNext)) != 0) {
        return false;
    }
    std::uint64_t at = kHeaderSize;
    unsigned folderReserve = 0;
    layout.blockReserve = 0;
    if ((flags & kFlagReserve) != 0) {
        // The header's own reserve lies between the size fields and the folder table: with 20
        // bytes reserved, the table starts at 36 + 4 + 20 = 60.
        at += 4 + Little(header + 36, 2);
        folderReserve = header[38];
        layout.blockReserve = header[39];
    }
    const unsigned folderCount = Little(header + 26, 2);
    std::vector<unsigned char> table(folderCount * (kFolderSize + folderReserve));
    if (at + table.size() > fileSize || !ReadFully(fd, at, table.data(), table.size())) {
        return false;
    }
    layout.folders.clear();
    std::map<const mscabd_folder*, std::size_t> index;
    const mscabd_folder* listed = folders;
    // The table and libmspack's list are walked in step. The null test has to come first, as the
    // list may be the shorter one; a list that is longer is caught after the loop.
    for (unsigned i = 0; i < folderCount; ++i, listed = listed->next) {
        const unsigned char* entry = table.data() + i * (kFolderSize + folderReserve);
        CabFolderLayout::Folder folder;
        folder.offset = Little(entry, 4);
        folder.blocks = Little(entry + 4, 2);
        const unsigned type = Little(entry + 6, 2);
        folder.method = type & 0x000F;
        if (listed == nullptr || static_cast<unsigned>(listed->comp_type) != type ||
            listed->num_blocks != folder.blocks ||
            (folder.method != MSCAB_COMP_NONE && folder.method != MSCAB_COMP_MSZIP) ||
            folder.offset > fileSize) {
            return false;
        }
        index[listed] = i;
        layout.folders.push_back(std::move(folder));
    }
    if (listed != nullptr) {
        return false;
    }
    // Where the last file accepted in each folder ends. After a file at 0 of length 100, one at 80
    // is refused and one at 100 or later accepted, which gives Read the ascending offsets it
    // needs.
    std::vector<std::uint64_t> ends(layout.folders.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto found = index.find(files[i]->folder);
        if (found == index.end() || files[i]->offset < ends[found->second]) {
            return false;
        }
        // Widened before the addition, so that offset plus length cannot wrap in 32 bits and let
        // an overlap through.
        ends[found->second] = std::uint64_t{files[i]->offset} + files[i]->length;
        layout.folders[found->second].files.push_back(i);
    }
    return true;
}

// The input buffer takes the largest possible block with its header and reserve, so Fetch never
// refuses a block for its size; the window takes a full history and a full block after it.
CabFolderReader::CabFolderReader(NativeHandle fd, std::uint64_t fileSize, unsigned blockReserve)
    : fd_(fd), fileSize_(fileSize), blockReserve_(blockReserve),
      input_(std::max(kReadAhead, kBlockHeaderSize + blockReserve + kMostBlockInput)),
      window_(kHistory + kMostBlockOutput), state_(std::make_unique<inflate_state>()) {}

// Defined here because the header only declares inflate_state, and the unique_ptr needs the
// complete type to delete it.
CabFolderReader::~CabFolderReader() = default;

// Resets everything that belongs to the folder before. The read-ahead stays, since it is keyed by
// file offset and may already hold this folder's first blocks.
void CabFolderReader::Start(const CabFolderLayout::Folder& folder) {
    method_ = folder.method;
    next_ = folder.offset;
    blocksLeft_ = folder.blocks;
    history_ = 0;
    blockSize_ = 0;
    used_ = 0;
    position_ = 0;
    block_ = nullptr;
}

// The returned pointer holds only until the next call, which may move or overwrite the buffer. The
// offset is tested first so that the subtraction from fileSize_ cannot wrap.
const unsigned char* CabFolderReader::Fetch(std::uint64_t offset, std::size_t size) {
    if (offset > fileSize_ || size > fileSize_ - offset || size > input_.size()) {
        return nullptr;
    }
    if (offset >= inputStart_ && offset + size <= inputStart_ + inputLength_) {
        return input_.data() + (offset - inputStart_);
    }
    // What was read ahead from offset on is kept; the rest is read after it.
    std::size_t kept = 0;
    if (offset >= inputStart_ && offset < inputStart_ + inputLength_) {
        kept = static_cast<std::size_t>(inputStart_ + inputLength_ - offset);
        std::memmove(input_.data(), input_.data() + (offset - inputStart_), kept);
    }
    inputStart_ = offset;
    inputLength_ = kept;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), fileSize_ - offset));
    if (!ReadFully(fd_, offset + kept, input_.data() + kept, want - kept)) {
        // The buffer's contents are now uncertain, so nothing in it may serve a later call.
        inputLength_ = 0;
        return nullptr;
    }
    inputLength_ = want;
    return input_.data();
}

bool CabFolderReader::NextBlock(std::string& reason) {
    // The block just inflated becomes the end of the history; stored blocks need none.
    if (method_ != MSCAB_COMP_NONE) {
        // With 32768 bytes of history and a block of 32768, the second half of the window moves to
        // the front; after a first block of 1000 bytes, those 1000 are kept. This must run before
        // blockSize_ is cleared.
        const std::size_t kept = std::min(kHistory, history_ + blockSize_);
        std::memmove(window_.data(), window_.data() + history_ + blockSize_ - kept, kept);
        history_ = kept;
    }
    blockSize_ = 0;
    used_ = 0;
    if (blocksLeft_ == 0) {
        reason = "the folder's data ends before its files do.";
        return false;
    }
    --blocksLeft_;
    const std::size_t headerSize = kBlockHeaderSize + blockReserve_;
    const unsigned char* header = Fetch(next_, headerSize);
    if (header == nullptr) {
        reason = kCut;
        return false;
    }
    const std::uint32_t stored = Little(header, 4);
    const std::size_t inSize = Little(header + 4, 2);
    const std::size_t outSize = Little(header + 6, 2);
    // The block's length is known only from its header, so the whole block is fetched in a second
    // step. That may shift the buffer, which is why header is taken anew.
    header = Fetch(next_, headerSize + inSize);
    if (header == nullptr) {
        reason = kCut;
        return false;
    }
    const unsigned char* data = header + headerSize;
    next_ += headerSize + inSize;
    // The sum runs over the data first and then, seeded with that result, over the four bytes of
    // the two size fields. A stored checksum of 0 means that none is checked.
    if (stored != 0 && Checksum(header + 4, 4, Checksum(data, inSize, 0)) != stored) {
        reason = kBadChecksum;
        return false;
    }
    if (outSize > kMostBlockOutput) {
        reason = kDamaged;
        return false;
    }
    const unsigned char* out = window_.data() + history_;
    if (method_ == MSCAB_COMP_NONE) {
        if (inSize != outSize) {
            reason = kDamaged;
            return false;
        }
        out = data;
    } else {
        // Each block is a whole deflate stream after "CK", its history the
        // blocks before it.
        if (inSize < 2 || data[0] != 'C' || data[1] != 'K') {
            reason = kDamaged;
            return false;
        }
        inflate_state& state = *state_;
        // Each block ends its own deflate stream, so the state starts afresh and the earlier
        // output reaches it only as a dictionary.
        isal_inflate_init(&state);
        if (history_ > 0 && isal_inflate_set_dict(&state, window_.data(),
                                                  static_cast<std::uint32_t>(history_)) != 0) {
            reason = kDamaged;
            return false;
        }
        state.next_in = const_cast<unsigned char*>(data + 2);
        state.avail_in = static_cast<std::uint32_t>(inSize - 2);
        state.next_out = window_.data() + history_;
        // The limit is a block's maximum, not outSize, so a stream that yields more than its
        // header declares shows up as a mismatch below. It cannot overrun the window, as history_
        // is at most kHistory.
        state.avail_out = static_cast<std::uint32_t>(kMostBlockOutput);
        const int result = isal_inflate(&state);
        if (result != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH ||
            kMostBlockOutput - state.avail_out != outSize) {
            reason = kDamaged;
            return false;
        }
    }
    // Set only once the block has passed its checks; after a failure blockSize_ is still 0 and
    // Read has nothing to hand over.
    block_ = out;
    blockSize_ = outSize;
    return true;
}

// With position_ at 100, a call for 20 bytes at 150 drops 50 and writes 20, leaving position_ at
// 170. A length of 0 at the current position returns Whole without decoding a block.
CabFolderReader::Outcome CabFolderReader::Read(std::uint64_t at, std::uint64_t length,
                                               const Writer& write, std::string& reason) {
    if (at < position_) {
        reason = "the cabinet's files overlap.";
        return Outcome::Damaged;
    }
    std::uint64_t skip = at - position_;
    while (skip > 0 || length > 0) {
        // A block that declares no output passes through here again for the next one; blocksLeft_
        // falls each time, so the loop ends.
        if (used_ == blockSize_ && !NextBlock(reason)) {
            return Outcome::Damaged;
        }
        const unsigned char* from = block_ + used_;
        const std::size_t available = blockSize_ - used_;
        if (skip > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, available));
            used_ += n;
            position_ += n;
            skip -= n;
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, available));
        // A writer that returns false ends the read as Stopped, which tells its refusal apart from
        // damage; the refused piece is not counted in position_.
        if (n > 0 && !write(from, n)) {
            return Outcome::Stopped;
        }
        used_ += n;
        position_ += n;
        length -= n;
    }
    return Outcome::Whole;
}
