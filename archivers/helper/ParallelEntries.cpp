#include "ParallelEntries.h"

#include "../UnpackProtocol.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Below both, a plan's files go on one thread (see ParallelEntryPlan).
constexpr std::size_t kFilesWorthThreads = 16;
constexpr std::uint64_t kBytesWorthThreads = 1u << 20;

class PlanRun {
public:
    PlanRun(const std::function<std::unique_ptr<EntryWriter>()>& makeWriter, DecodeSink& sink)
        : makeWriter_(makeWriter), main_(sink) {}

    void Run(const std::vector<std::vector<std::size_t>>& units, unsigned threads) {
        if (units.empty()) {
            return;
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] { Work(units, next); };
        if (threads <= 1) {
            work();
            return;
        }
        std::vector<std::thread> pool;
        try {
            for (unsigned i = 0; i < threads; ++i) {
                pool.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for still write every unit.
            if (pool.empty()) {
                work();
            }
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }

    bool Stopped() const { return stop_; }

    // Every thread's sink folded into the caller's, the first failure first.
    bool Finish() {
        if (sinkLost_ && failures_.empty()) {
            main_.Fail("the destination cannot be written from several threads.");
        }
        std::sort(failures_.begin(), failures_.end(),
                  [](const Failure& a, const Failure& b) { return a.index < b.index; });
        for (Failure& failure : failures_) {
            main_.Absorb(*failure.sink);
        }
        for (auto& part : finished_) {
            main_.Absorb(*part);
        }
        return !main_.Failed();
    }

private:
    struct Failure {
        std::size_t index;
        std::unique_ptr<DecodeSink> sink;
    };

    void Work(const std::vector<std::vector<std::size_t>>& units, std::atomic<std::size_t>& next) {
        std::unique_ptr<EntryWriter> writer = makeWriter_();
        std::unique_ptr<DecodeSink> sink = main_.ForAnotherThread();
        while (sink && writer && !stop_) {
            const std::size_t at = next++;
            if (at >= units.size()) {
                break;
            }
            for (std::size_t index : units[at]) {
                const EntryStep step = writer->Write(index, *sink);
                if (step == EntryStep::Done) {
                    continue;
                }
                std::lock_guard lock(mutex_);
                failures_.push_back({index, std::move(sink)});
                if (step == EntryStep::SinkFailed) {
                    stop_ = true;
                } else {
                    sink = main_.ForAnotherThread();
                }
                break;
            }
        }
        std::lock_guard lock(mutex_);
        if (!sink || !writer) {
            // A thread that could not start must not pass for a success.
            stop_ = true;
            sinkLost_ = sinkLost_ || failures_.empty();
            return;
        }
        finished_.push_back(std::move(sink));
    }

    const std::function<std::unique_ptr<EntryWriter>()>& makeWriter_;
    DecodeSink& main_;
    std::atomic<bool> stop_{false};
    bool sinkLost_ = false;
    std::mutex mutex_;
    std::vector<Failure> failures_;
    std::vector<std::unique_ptr<DecodeSink>> finished_;
};

} // namespace

void ParallelEntryPlan::Declare(const EntryInfo& info) {
    const std::uint64_t size =
        info.size < 0 ? UINT64_MAX / 4 : static_cast<std::uint64_t>(info.size);
    declaredBytes = std::min(declaredBytes + size, UINT64_MAX / 2);
}

bool WriteEntriesInParallel(const ParallelEntryPlan& plan,
                            const std::function<std::unique_ptr<EntryWriter>()>& makeWriter,
                            DecodeSink& sink, unsigned threads) {
    PlanRun run(makeWriter, sink);
    // One unit each: a damaged entry among them does not stop the next.
    std::vector<std::vector<std::size_t>> first;
    for (std::size_t index : plan.inOrder) {
        first.push_back({index});
    }
    run.Run(first, 1);
    std::size_t files = 0;
    for (const std::vector<std::size_t>& unit : plan.units) {
        files += unit.size();
    }
    namespace up = unpack_protocol;
    if (files < kFilesWorthThreads && plan.declaredBytes < kBytesWorthThreads &&
        up::NumberFromEnvironment(up::kThreadsVariable, 0) == 0) {
        threads = 1;
    }
    if (!run.Stopped()) {
        run.Run(plan.units, std::clamp<unsigned>(threads, 1,
                                                 static_cast<unsigned>(
                                                     std::max<std::size_t>(plan.units.size(), 1))));
    }
    return run.Finish();
}
