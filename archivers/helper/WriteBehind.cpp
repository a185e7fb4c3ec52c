#include "WriteBehind.h"

WriteBehind::WriteBehind(const Writer& write, std::size_t blockSize, std::size_t blocks)
    : write_(write), blocks_(blocks, std::vector<unsigned char>(blockSize)), sizes_(blocks),
      thread_([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        waiting_ = 0;
    }
    filled_.notify_one();
    thread_.join();
}

unsigned char* WriteBehind::Free() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return failed_ || waiting_ < blocks_.size(); });
    return failed_ ? nullptr : blocks_[next_].data();
}

void WriteBehind::Filled(std::size_t size) {
    if (size == 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        sizes_[next_] = size;
        next_ = (next_ + 1) % blocks_.size();
        ++waiting_;
    }
    filled_.notify_one();
}

bool WriteBehind::Finish() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return failed_ || waiting_ == 0; });
    return !failed_;
}

void WriteBehind::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        filled_.wait(lock, [&] { return ended_ || waiting_ > 0; });
        if (waiting_ == 0) {
            return;
        }
        const std::size_t block = oldest_;
        lock.unlock();
        // Only this thread touches a handed-over block until it is counted written.
        const bool written = write_(blocks_[block].data(), sizes_[block]);
        lock.lock();
        if (!written) {
            failed_ = true;
            waiting_ = 0;
            written_.notify_one();
            return;
        }
        oldest_ = (oldest_ + 1) % blocks_.size();
        if (waiting_ > 0) {
            --waiting_;
        }
        written_.notify_one();
    }
}
