#pragma once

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
// block is still to be written. Writes keep their order, one at a time.
class WriteBehind {
public:
    using Writer = std::function<bool(const void* data, std::size_t size)>;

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
    // Waits until every block handed over is written; false when a write failed.
    bool Finish();

private:
    void Run();

    const Writer& write_;
    std::vector<std::vector<unsigned char>> blocks_;
    std::vector<std::size_t> sizes_;
    std::size_t next_ = 0;    // the block the decoder fills
    std::size_t oldest_ = 0;  // the block the thread writes
    std::size_t waiting_ = 0; // blocks filled, not yet written
    bool ended_ = false;      // nothing more comes
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable written_;
    std::thread thread_;
};
