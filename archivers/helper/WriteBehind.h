#pragma once

#include "../os/IoSlice.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Writes on a thread of its own the blocks a decoder fills, so that decoding
// one block overlaps writing the last: for one large entry, reading and
// decoding on one core and the copy into the file on another. The decoder
// takes a free block, fills it and hands it over; it waits only when every
// block is still to be written. Bytes that stay where they are until the
// writer is done (a mapped archive's) are handed over as they lie, with no
// copy into a block. Writes keep their order, one at a time; what waits is
// written at once.
class WriteBehind {
public:
    using Writer = std::function<bool(const iovec* pieces, std::size_t count)>;

    WriteBehind(const Writer& write, std::size_t blockSize, std::size_t blocks);
    // Waits for the thread; blocks not yet written when the decoder stopped
    // are dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // The block to fill next, of blockSize bytes; nullptr once a write failed.
    unsigned char* Free();
    // Hands over the block Free gave, holding size bytes (none: it stays free).
    void Filled(std::size_t size);
    // Hands over size bytes at data, which must stay valid until Finish or
    // the destructor; waits while as many bytes as the blocks hold are still
    // to be written. False once a write failed.
    bool Pass(const unsigned char* data, std::size_t size);
    // Waits until every block handed over is written; false when a write failed.
    bool Finish();

private:
    struct Piece {
        iovec bytes;
        bool block; // one of blocks_, free again once written
    };

    void Push(const Piece& piece);
    // Bytes handed over the decoder may run ahead of the writes by.
    std::size_t MostAhead() const;
    void Run();

    const Writer& write_;
    std::vector<std::vector<unsigned char>> blocks_;
    std::size_t nextBlock_ = 0;  // the block the decoder fills
    std::size_t blocksBusy_ = 0; // blocks handed over, not yet written
    // Handed over, not yet written, oldest first: a ring as long as the
    // blocks plus the pieces that many bytes can be passed in.
    std::vector<Piece> pieces_;
    std::size_t oldest_ = 0;
    std::size_t waiting_ = 0;
    std::size_t passedBytes_ = 0; // of pieces passed, not yet written
    // The pieces the thread writes at once: taken here, so that the thread
    // allocates nothing (an allocator arena of its own would reserve 64 MiB
    // of the helper's address space).
    std::vector<iovec> writing_;
    bool ended_ = false; // nothing more comes
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable written_;
    std::thread thread_;
};
