#include "ZipEntryData.h"

#include "Crc32.h"
#include "WriteBehind.h"

#include <algorithm>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t kBlock = 256 << 10;
// Entries at least this large are written behind their decoding, on a
// thread of their own, through this many blocks.
constexpr std::uint64_t kWriteBehindFrom = 16 << 20;
constexpr std::size_t kWriteBehindBlocks = 4;

bool WritesBehind(std::uint64_t size) {
    return size >= kWriteBehindFrom && std::thread::hardware_concurrency() > 1;
}

// One piece for the writer.
bool WriteOne(const ZipEntryData::Writer& write, const unsigned char* data, std::size_t size) {
    const iovec piece{const_cast<unsigned char*>(data), size};
    return write(&piece, 1);
}

// How far back a deflate stream's copies reach.
constexpr std::size_t kHistory = 32 << 10;
// Stored bytes in runs shorter than this are gathered into a block first: a
// stream of tiny stored blocks would otherwise cost a write each.
constexpr std::size_t kPassFrom = 4 << 10;

const char* const kCut = "the archive ends inside its data.";
const char* const kDamagedData = "the compressed data is damaged.";
const char* const kEndsEarly = "the compressed data ends too early.";
const char* const kBadChecksum = "the data does not match its checksum (CRC-32).";
const char* const kBadSize = "the data does not have the size the archive gives.";
// Bytes left over inside an entry: a reader going by local headers may read
// another entry there.
const char* const kEndsBeforeSize =
    "the compressed data ends before the compressed size the archive gives.";

// What walking through a stream's stored blocks came to.
enum class Walk {
    Ended,   // the stream's final block was stored, and is passed
    Coded,   // the cursor is at a block that is not stored
    Damaged, // why says how
    Stopped, // emit said stop
};

// Walks the stored blocks at the cursor, handing each one's bytes to emit
// (false: stop) and marking where blocks begin. Such a block ends on a byte
// boundary, so the next one begins on one; its header bits sit in the first
// byte, then come its length and that length's complement.
template <typename Cursor, typename Fetch, typename Emit>
Walk WalkStored(Cursor& c, Fetch&& fetch, Emit&& emit, const char*& why) {
    unsigned char header[5];
    std::size_t have = 0; // header bytes read, when not inside a block
    std::size_t body = 0; // bytes of the block still to pass
    bool inBlock = false;
    bool final = false;
    for (;;) {
        if (inBlock && body == 0) {
            if (final) {
                return Walk::Ended;
            }
            inBlock = false;
        }
        if (c.p == c.end) {
            if (c.left == 0) {
                why = kEndsEarly;
                return Walk::Damaged;
            }
            if (!fetch(c)) {
                why = kCut;
                return Walk::Damaged;
            }
            continue;
        }
        const auto available = static_cast<std::size_t>(c.end - c.p);
        if (!inBlock) {
            if (have == 0) {
                if (((c.p[0] >> 1) & 3) != 0) {
                    return Walk::Coded;
                }
                c.MarkBlock();
            }
            const std::size_t take = std::min(sizeof header - have, available);
            std::memcpy(header + have, c.p, take);
            have += take;
            c.Advance(take);
            if (have < sizeof header) {
                continue;
            }
            const unsigned length = header[1] | header[2] << 8;
            const unsigned complement = header[3] | header[4] << 8;
            if ((length ^ complement) != 0xFFFF) {
                why = kDamagedData;
                return Walk::Damaged;
            }
            final = (header[0] & 1) != 0;
            body = length;
            inBlock = true;
            have = 0;
            continue;
        }
        const std::size_t take = std::min(body, available);
        if (!emit(c.p, take)) {
            return Walk::Stopped;
        }
        c.Advance(take);
        body -= take;
    }
}

} // namespace

// Where a walk through a stream's stored blocks stands.
struct ZipEntryData::Cursor {
    struct BlockStart {
        std::uint64_t at = 0;       // where a stored block begins
        std::uint64_t produced = 0; // the output before it
    };

    const unsigned char* p = nullptr; // the window's bytes not yet taken
    const unsigned char* end = nullptr;
    std::uint64_t at = 0;   // where p lies in the archive
    std::uint64_t left = 0; // compressed bytes from at on, the window's among them
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool ended = false; // the stream ended with a stored block
    // The history is read again from the newest block start at least its
    // length before the output's end, or the one before that: both lie
    // within a few blocks, however long the stream.
    BlockStart newer;
    BlockStart older;

    Cursor(std::uint64_t offset, std::uint64_t size)
        : at(offset), left(size), newer{offset, 0}, older{offset, 0} {}

    void Advance(std::size_t size) {
        p += size;
        at += size;
        left -= size;
    }
    void MarkBlock() {
        if (produced - newer.produced >= kHistory) {
            older = newer;
            newer = {at, produced};
        }
    }
};

// Where an entry's output goes, in order: to the writer, or to the thread
// writing behind. Bytes are passed where they lie when they last (a held
// archive's do; the read block's, without a thread, until the next read)
// and are not too short, else gathered into a block first. Without a
// thread, pieces wait for a block's worth to be written at once: a write
// for each stored block would cost more than the copy it saves.
class ZipEntryData::Output {
public:
    Output(const Writer& write, WriteBehind* behind, RawBytes& block, bool lasting)
        : write_(write), behind_(behind), block_(block), lasting_(lasting) {}

    // False: stop.
    bool Put(const unsigned char* data, std::size_t size) {
        if (size >= kPassFrom && behind_ == nullptr) {
            Add(data, size);
            return !Full() || Flush();
        }
        if (size >= kPassFrom && lasting_) {
            return Flush() && behind_->Pass(data, size);
        }
        while (size > 0) {
            if (gathered_ == nullptr) {
                gathered_ = behind_ != nullptr ? behind_->Free() : block_.data();
                if (gathered_ == nullptr) {
                    return false;
                }
            }
            const std::size_t take = std::min(size, block_.size() - used_);
            std::memcpy(gathered_ + used_, data, take);
            if (behind_ == nullptr) {
                Add(gathered_ + used_, take);
            }
            used_ += take;
            data += take;
            size -= take;
            if ((used_ == block_.size() || Full()) && !Flush()) {
                return false;
            }
        }
        return true;
    }

    // Writes or hands over everything put. False: stop.
    bool Flush() {
        const std::size_t used = std::exchange(used_, 0);
        gathered_ = nullptr;
        if (behind_ != nullptr) {
            behind_->Filled(used);
            return true;
        }
        const bool written = pieces_.empty() || write_(pieces_.data(), pieces_.size());
        pieces_.clear();
        waiting_ = 0;
        return written;
    }

private:
    static constexpr std::size_t kMostPieces = 64;

    // The next piece to write, joined to the last when it follows on.
    void Add(const unsigned char* data, std::size_t size) {
        iovec* last = pieces_.empty() ? nullptr : &pieces_.back();
        if (last != nullptr &&
            static_cast<unsigned char*>(last->iov_base) + last->iov_len == data) {
            last->iov_len += size;
        } else {
            pieces_.push_back({const_cast<unsigned char*>(data), size});
        }
        waiting_ += size;
    }
    bool Full() const { return waiting_ >= block_.size() || pieces_.size() == kMostPieces; }

    const Writer& write_;
    WriteBehind* behind_;
    // Gathered into without a thread; with one, the size of its blocks.
    RawBytes& block_;
    bool lasting_;
    unsigned char* gathered_ = nullptr;
    std::size_t used_ = 0;
    std::vector<iovec> pieces_; // without a thread: waiting to be written
    std::size_t waiting_ = 0;
};

ZipEntryData::ZipEntryData(const ArchiveBytes& archive)
    : archive_(archive), in_(archive.InMemory() ? 0 : kBlock), out_(kBlock),
      state_(std::make_unique<inflate_state>()) {}

ZipEntryData::~ZipEntryData() = default;

const unsigned char* ZipEntryData::Read(std::uint64_t offset, std::uint64_t left, std::size_t& size,
                                        unsigned char* into) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
    if (archive_.InMemory()) {
        return archive_.View(offset, size);
    }
    into = into != nullptr ? into : in_.data();
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = archive_.ReadAt(offset + got, into + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    size = got;
    return into;
}

ZipEntryData::Outcome ZipEntryData::Decode(const ZipDataEntry& entry, const Writer& write,
                                           std::string& reason) {
    std::uint64_t offset = 0;
    if (!ZipDataOffset(archive_, entry, offset)) {
        reason = "its local header is missing or damaged.";
        return Outcome::Damaged;
    }
    return entry.method == 0 ? Stored(entry, offset, write, reason)
                             : Deflated(entry, offset, write, reason);
}

ZipEntryData::Outcome ZipEntryData::Stored(const ZipDataEntry& entry, std::uint64_t offset,
                                           const Writer& write, std::string& reason) {
    if (entry.compressedSize != entry.size) {
        reason = kBadSize;
        return Outcome::Damaged;
    }
    // Read whole into memory, it is written from where it lies, with nothing
    // to overlap. Mapped, it is passed where it lies too, and the pages it
    // faults in while its CRC is taken overlap the writing.
    std::optional<WriteBehind> behind;
    const bool held = archive_.InMemory();
    if (WritesBehind(entry.size) && (!held || archive_.Mapped())) {
        behind.emplace(write, kBlock, kWriteBehindBlocks);
    }
    std::uint32_t crc = 0;
    for (std::uint64_t left = entry.size; left > 0;) {
        unsigned char* block = behind && !held ? behind->Free() : nullptr;
        if (behind && !held && block == nullptr) {
            return Outcome::Stopped;
        }
        std::size_t n = 0;
        const unsigned char* data = Read(offset, left, n, block);
        if (n == 0) {
            reason = kCut;
            return Outcome::Damaged;
        }
        crc = Crc32(crc, data, n);
        if (behind && held) {
            if (!behind->Pass(data, n)) {
                return Outcome::Stopped;
            }
        } else if (behind) {
            behind->Filled(n);
        } else if (!WriteOne(write, data, n)) {
            return Outcome::Stopped;
        }
        offset += n;
        left -= n;
    }
    if (behind && !behind->Finish()) {
        return Outcome::Stopped;
    }
    if (crc != entry.crc) {
        reason = kBadChecksum;
        return Outcome::Damaged;
    }
    return Outcome::Whole;
}

bool ZipEntryData::Fetch(Cursor& cursor, unsigned char* into) {
    std::size_t n = 0;
    cursor.p = Read(cursor.at, cursor.left, n, into);
    cursor.end = cursor.p + n;
    return n > 0;
}

bool ZipEntryData::PassStoredBlocks(const ZipDataEntry& entry, Cursor& cursor, Output& out,
                                    Outcome& outcome, std::string& reason) {
    bool tooLong = false;
    auto emit = [&](const unsigned char* data, std::size_t size) {
        if (size > entry.size - cursor.produced) {
            tooLong = true;
            return false;
        }
        cursor.crc = Crc32(cursor.crc, data, size);
        cursor.produced += size;
        return out.Put(data, size);
    };
    // Pieces passed from the read block are written before it is read into again.
    bool stopped = false;
    auto fetch = [&](Cursor& c) {
        stopped = !archive_.InMemory() && !out.Flush();
        return !stopped && Fetch(c);
    };
    const char* why = nullptr;
    switch (WalkStored(cursor, fetch, emit, why)) {
    case Walk::Ended:
        cursor.ended = true;
        return true;
    case Walk::Coded:
        return true;
    case Walk::Damaged:
        outcome = stopped ? Outcome::Stopped : Outcome::Damaged;
        if (!stopped) {
            reason = why;
        }
        return false;
    case Walk::Stopped:
        outcome = tooLong ? Outcome::Damaged : Outcome::Stopped;
        if (tooLong) {
            reason = kBadSize;
        }
        return false;
    }
    return false;
}

long ZipEntryData::ReadHistory(const Cursor& cursor) {
    const Cursor::BlockStart from =
        cursor.produced - cursor.newer.produced >= kHistory ? cursor.newer : cursor.older;
    const std::uint64_t walk = cursor.produced - from.produced;
    const std::size_t length = std::min<std::uint64_t>(cursor.produced, kHistory);
    const std::uint64_t skip = walk - length;
    history_.resize(kHistory);
    // Up to the first byte of the block that is not stored, into the output
    // block: the input block still holds the cursor's window.
    Cursor again(from.at, cursor.at - from.at + 1);
    std::uint64_t walked = 0;
    auto keep = [&](const unsigned char* data, std::size_t size) {
        const std::uint64_t first = std::max(walked, skip);
        const std::uint64_t last = std::min(walked + size, walk);
        if (first < last) {
            std::memcpy(history_.data() + (first - skip), data + (first - walked), last - first);
        }
        walked += size;
        return walked <= walk;
    };
    const char* why = nullptr;
    auto fetch = [&](Cursor& c) { return Fetch(c, out_.data()); };
    if (WalkStored(again, fetch, keep, why) != Walk::Coded || again.at != cursor.at ||
        walked != walk) {
        return -1;
    }
    return static_cast<long>(length);
}

ZipEntryData::Outcome ZipEntryData::Inflate(const ZipDataEntry& entry, Cursor& cursor,
                                            WriteBehind* behind, const Writer& write,
                                            std::string& reason) {
    inflate_state& state = *state_;
    isal_inflate_init(&state);
    // The output's CRC-32 is taken here, where it is still in the cache,
    // with the wider folding ISA-L lacks.
    state.crc_flag = ISAL_DEFLATE;
    if (cursor.produced > 0) {
        // Copies in the blocks to come may reach back into the stored bytes.
        const long history = ReadHistory(cursor);
        if (history < 0 || isal_inflate_set_dict(&state, history_.data(),
                                                 static_cast<std::uint32_t>(history)) != COMP_OK) {
            reason = kDamagedData;
            return Outcome::Damaged;
        }
    }
    std::uint32_t crc = cursor.crc;
    // The decoder only reads its input.
    state.next_in = const_cast<unsigned char*>(cursor.p);
    state.avail_in = static_cast<std::uint32_t>(cursor.end - cursor.p);
    std::uint64_t offset = cursor.at + state.avail_in;
    std::uint64_t left = cursor.left - state.avail_in;
    std::uint64_t produced = cursor.produced;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && left > 0) {
            std::size_t n = 0;
            const unsigned char* data = Read(offset, left, n);
            if (n == 0) {
                reason = kCut;
                return Outcome::Damaged;
            }
            offset += n;
            left -= n;
            state.next_in = const_cast<unsigned char*>(data);
            state.avail_in = static_cast<std::uint32_t>(n);
        }
        std::uint32_t before = state.avail_in;
        unsigned char* out = behind != nullptr ? behind->Free() : out_.data();
        if (out == nullptr) {
            return Outcome::Stopped;
        }
        state.next_out = out;
        state.avail_out = static_cast<std::uint32_t>(out_.size());
        int rc = isal_inflate(&state);
        if (rc < 0) {
            reason = kDamagedData;
            return Outcome::Damaged;
        }
        std::size_t n = out_.size() - state.avail_out;
        if (n > entry.size - produced) {
            reason = kBadSize;
            return Outcome::Damaged;
        }
        crc = Crc32(crc, out, n);
        if (behind != nullptr) {
            behind->Filled(n);
        } else if (n > 0 && !WriteOne(write, out, n)) {
            return Outcome::Stopped;
        }
        produced += n;
        // No progress and nothing more to give it: the stream stops short.
        bool stuck = n == 0 && state.avail_in == before && (before > 0 || left == 0);
        if (stuck && state.block_state != ISAL_BLOCK_FINISH) {
            reason = kEndsEarly;
            return Outcome::Damaged;
        }
    }
    // The decoder may hold whole bytes it has read ahead.
    if (state.avail_in + left + static_cast<std::uint64_t>(state.read_in_length / 8) > 0) {
        reason = kEndsBeforeSize;
        return Outcome::Damaged;
    }
    cursor.produced = produced;
    cursor.crc = crc;
    return Outcome::Whole;
}

ZipEntryData::Outcome ZipEntryData::Deflated(const ZipDataEntry& entry, std::uint64_t offset,
                                             const Writer& write, std::string& reason) {
    std::optional<WriteBehind> behind;
    if (WritesBehind(entry.size)) {
        behind.emplace(write, out_.size(), kWriteBehindBlocks);
    }
    Output output(write, behind ? &*behind : nullptr, out_, archive_.InMemory());
    Cursor cursor(offset, entry.compressedSize);
    Outcome outcome = Outcome::Whole;
    if (!PassStoredBlocks(entry, cursor, output, outcome, reason)) {
        return outcome;
    }
    if (!output.Flush()) {
        return Outcome::Stopped;
    }
    if (!cursor.ended) {
        outcome = Inflate(entry, cursor, behind ? &*behind : nullptr, write, reason);
        if (outcome != Outcome::Whole) {
            return outcome;
        }
    } else if (cursor.left > 0) {
        reason = kEndsBeforeSize;
        return Outcome::Damaged;
    }
    if (behind && !behind->Finish()) {
        return Outcome::Stopped;
    }
    if (cursor.produced != entry.size) {
        reason = kBadSize;
        return Outcome::Damaged;
    }
    if (cursor.crc != entry.crc) {
        reason = kBadChecksum;
        return Outcome::Damaged;
    }
    return Outcome::Whole;
}
