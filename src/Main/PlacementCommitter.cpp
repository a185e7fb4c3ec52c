/*
 * Commits placed steps on a thread of its own, so that several can share one flush of their file
 * system. Add queues a step, Run takes the whole queue as one batch, CommitBatch flushes and
 * finishes it, and TakeEnded hands the outcomes back. mutex_ guards the queue, the outcomes, the
 * progress count and the stop flag.
 */
#include "Main/PlacementCommitter.h"

#include "platform/FileStamp.h"

#include <set>
#include <utility>

// thread_ is declared last in the class, so Run starts only once the mutex and the queues exist.
PlacementCommitter::PlacementCommitter(std::function<void()> finished)
    : finished_(std::move(finished)), thread_([this] { Run(); }) {}

PlacementCommitter::~PlacementCommitter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PlacementCommitter::Add(std::unique_ptr<PlacedStep> step) {
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(step));
    }
    changed_.notify_all();
}

std::vector<CommittedStep> PlacementCommitter::TakeEnded() {
    const std::lock_guard lock(mutex_);
    return std::exchange(ended_, {});
}

void PlacementCommitter::WaitUntilAllEnded() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_.empty() && inProgress_ == 0; });
}

void PlacementCommitter::Run() {
    for (;;) {
        std::vector<std::unique_ptr<PlacedStep>> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            // Stopping counts only once the queue is empty, so the destructor's join waits for
            // every queued step.
            if (queued_.empty()) {
                return; // stopping, with nothing left
            }
            // Everything placed meanwhile shares this round's flush.
            batch = std::exchange(queued_, {});
            // Set under the same lock that empties queued_; otherwise WaitUntilAllEnded could
            // return while a batch is still being committed.
            inProgress_ = batch.size();
        }
        CommitBatch(batch);
        {
            const std::lock_guard lock(mutex_);
            inProgress_ = 0;
        }
        changed_.notify_all();
        // Called with mutex_ released, so finished_ may call TakeEnded.
        if (finished_) {
            finished_();
        }
    }
}

void PlacementCommitter::CommitBatch(std::vector<std::unique_ptr<PlacedStep>>& batch) {
    // One flush per file system; a step whose flush failed tries its own,
    // and takes its files back when that fails too.
    std::set<std::uint64_t> flushed;
    std::vector<CommittedStep> outcomes;
    for (auto& step : batch) {
        const auto trust = platform::TrustOfOpenFile(step->folder->handle());
        const std::uint64_t volume = trust ? trust->stamp.volume : 0;
        bool isFlushed = trust && flushed.count(volume) != 0;
        // Steps on volumes 7, 7 and 9 cost two flushes when both succeed; a step whose volume
        // cannot be read is finished as unflushed.
        if (!isFlushed && trust && step->folder->SyncFileSystem()) {
            flushed.insert(volume);
            isFlushed = true;
        }
        const TargetState state = FinishPlacedStep(*step, isFlushed);
        outcomes.push_back(
            {step->fileName, state, std::move(step->output),
             state == tsDone ? std::move(step->otherParts) : std::vector<std::string>{}});
        step.reset(); // its claims go with it: the archive may be met again
    }
    const std::lock_guard lock(mutex_);
    for (CommittedStep& outcome : outcomes) {
        ended_.push_back(std::move(outcome));
    }
}
