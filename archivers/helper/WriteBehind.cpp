/*
 * Passes data from one decoding thread to one writing thread through a ring of pieces under one
 * mutex. Free and Filled, called in that order, hand over the class's own blocks; Pass queues the
 * caller's memory without copying it. Run takes the oldest pieces, writes them with the lock
 * released, then counts them off and wakes the decoder. A failed write ends the thread and makes
 * later calls of Free, Pass and Finish report it.
 */
#include "WriteBehind.h"

namespace {

// Pieces passed as they lie that may wait at once, besides the blocks.
constexpr std::size_t kPassedPieces = 64;

} // namespace

// thread_ is the last member, so Run starts with the others already built.
WriteBehind::WriteBehind(const Writer& write, std::size_t blockSize, std::size_t blocks)
    : write_(write), blocks_(blocks, std::vector<unsigned char>(blockSize)),
      pieces_(blocks + kPassedPieces), writing_(pieces_.size()), thread_([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        // Drops what is queued, yet join still waits for a write already under way.
        waiting_ = 0;
    }
    filled_.notify_one();
    thread_.join();
}

unsigned char* WriteBehind::Free() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] {
        return failed_ || (blocksBusy_ < blocks_.size() && waiting_ < pieces_.size());
    });
    return failed_ ? nullptr : blocks_[nextBlock_].data();
}

void WriteBehind::Filled(std::size_t size) {
    if (size == 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // No wait is needed here: Free has already waited for room in the ring.
        Push({{blocks_[nextBlock_].data(), size}, true});
        nextBlock_ = (nextBlock_ + 1) % blocks_.size();
        ++blocksBusy_;
    }
    filled_.notify_one();
}

bool WriteBehind::Pass(const unsigned char* data, std::size_t size) {
    {
        std::unique_lock lock(mutex_);
        // With no passed bytes outstanding, a piece of any size is let in; otherwise one larger
        // than MostAhead would wait forever.
        written_.wait(lock, [&] {
            return failed_ || (waiting_ < pieces_.size() &&
                               (passedBytes_ == 0 || passedBytes_ + size <= MostAhead()));
        });
        if (failed_) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        Push({{const_cast<unsigned char*>(data), size}, false});
        passedBytes_ += size;
    }
    filled_.notify_one();
    return true;
}

bool WriteBehind::Finish() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return failed_ || waiting_ == 0; });
    return !failed_;
}

void WriteBehind::Push(const Piece& piece) {
    pieces_[(oldest_ + waiting_) % pieces_.size()] = piece;
    ++waiting_;
}

std::size_t WriteBehind::MostAhead() const {
    return blocks_.size() * blocks_.front().size();
}

void WriteBehind::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        filled_.wait(lock, [&] { return ended_ || waiting_ > 0; });
        if (waiting_ == 0) {
            return;
        }
        // What waits, in one write: as many bytes as the decoder may run ahead.
        std::size_t count = 0;
        // The total is tested before a piece is added, so one larger than MostAhead still goes
        // out, whole.
        for (std::size_t bytes = 0; count < waiting_ && bytes < MostAhead(); ++count) {
            writing_[count] = pieces_[(oldest_ + count) % pieces_.size()].bytes;
            bytes += writing_[count].iov_len;
        }
        lock.unlock();
        // Only this thread touches a handed-over piece until it is counted written.
        const bool written = write_(writing_.data(), count);
        lock.lock();
        if (!written) {
            failed_ = true;
            waiting_ = 0;
            written_.notify_one();
            return;
        }
        // The destructor may have set waiting_ to 0 during the write, so it is tested again here.
        for (std::size_t i = 0; i < count && waiting_ > 0; ++i) {
            const Piece& piece = pieces_[oldest_];
            if (piece.block) {
                --blocksBusy_;
            } else {
                passedBytes_ -= piece.bytes.iov_len;
            }
            oldest_ = (oldest_ + 1) % pieces_.size();
            --waiting_;
        }
        written_.notify_one();
    }
}
