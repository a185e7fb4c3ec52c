#pragma once

#include "Main/PlacedStep.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How a placed step ended once it was made lasting.
struct CommittedStep {
    std::string fileName;
    TargetState state; // tsDone or tsFailed
    std::string output;
    std::vector<std::string> otherParts;
};

// Makes placed steps lasting off the worker's path (group commit): it flushes
// each file system once for every step placed since its last flush, then
// marks each committed and deletes its archive, which its claim keeps locked
// until then. Meanwhile the worker goes on with the next archive.
class PlacementCommitter {
public:
    // finished is called on the committer's own thread after outcomes were
    // added, so the worker can come and take them.
    explicit PlacementCommitter(std::function<void()> finished);
    // Ends every step handed over before it returns.
    ~PlacementCommitter();
    PlacementCommitter(const PlacementCommitter&) = delete;
    PlacementCommitter& operator=(const PlacementCommitter&) = delete;

    void Add(std::unique_ptr<PlacedStep> step);
    // The outcomes that ended since the last call, in the order they ended.
    std::vector<CommittedStep> TakeEnded();
    // Waits until every step handed over has ended.
    void WaitUntilAllEnded();

private:
    void Run();
    void CommitBatch(std::vector<std::unique_ptr<PlacedStep>>& batch);

    std::function<void()> finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<PlacedStep>> queued_;
    std::vector<CommittedStep> ended_;
    std::size_t inProgress_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
